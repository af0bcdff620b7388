#include "platform/posix/serial_link.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/fd_io.h"

namespace stacja {

namespace {

struct Baud {
  int rate;
  speed_t code;
};

constexpr Baud kBauds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800},
};

bool BaudCode(int rate, speed_t* code) {
  for (const Baud& b : kBauds) {
    if (b.rate == rate) {
      *code = b.code;
      return true;
    }
  }
  return false;
}

int BaudRate(speed_t code) {
  for (const Baud& b : kBauds) {
    if (b.code == code) return b.rate;
  }
  return 0;
}

// Character sizes for 5 to 8 data bits.
constexpr tcflag_t kCharSizes[] = {CS5, CS6, CS7, CS8};

// The settings a termios block stands for.
SerialSettings SettingsOf(const termios& t) {
  SerialSettings s;
  s.speed = BaudRate(cfgetospeed(&t));
  for (int bits = 5; bits <= 8; ++bits) {
    if ((t.c_cflag & CSIZE) == kCharSizes[bits - 5]) s.data_bits = bits;
  }
  if ((t.c_cflag & PARENB) == 0) {
    s.parity = 0;
  } else if (t.c_cflag & CMSPAR) {
    s.parity = (t.c_cflag & PARODD) ? 2 : 4;  // 4: space, which we never ask
  } else {
    s.parity = (t.c_cflag & PARODD) ? 1 : 3;
  }
  s.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
  return s;
}

// What the device gets for stop bits: termios has one or two; one and a
// half (any other value) is sent as two, which a receiver expecting 1.5
// accepts.
int EffectiveStopBits(int stop_bits) { return stop_bits == 1 ? 1 : 2; }

// Gives the device up. The exclusive flag goes first: a pseudo-terminal
// keeps it past the close, and would refuse the next opening.
void Release(int fd) {
  ioctl(fd, TIOCNXCL);
  close(fd);
}

class SerialLink : public ByteLink {
 public:
  explicit SerialLink(int fd) : fd_(fd) {}
  ~SerialLink() override { Release(fd_); }
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  Status Write(std::string_view bytes) override {
    // A write that runs out of time counts as done: the bus is half-duplex
    // and the reply's absence tells the rest.
    Status s = WriteFd(fd_, bytes, 250 + static_cast<int64_t>(bytes.size()));
    if (s.code() == Status::Code::kTimeout) return Status::Ok();
    return s;
  }
  Status Read(size_t max, int64_t timeout_ms, int64_t gap_ms,
              std::string* out) override {
    return ReadFd(fd_, max, timeout_ms, gap_ms, out);
  }
  size_t Available() override { return BytesWaiting(fd_); }
  Status DiscardOutput() override {
    if (tcflush(fd_, TCOFLUSH) != 0) return Status::FromErrno(errno, "tcflush");
    return Status::Ok();
  }

 private:
  int fd_;
};

}  // namespace

std::string DescribeSettings(const SerialSettings& s) {
  static const char kParity[] = "NOMES";
  char parity = s.parity >= 0 && s.parity <= 4 ? kParity[s.parity] : '?';
  std::string stop = s.stop_bits == 1 ? "1" : s.stop_bits == 2 ? "2" : "1.5";
  return std::to_string(s.speed) + " " + std::to_string(s.data_bits) + parity +
         stop;
}

Status OpenSerialLink(const std::string& device, const SerialSettings& settings,
                      std::unique_ptr<ByteLink>* out, std::string* warning) {
  if (warning != nullptr) warning->clear();
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno, device);
  auto fail = [fd, &device](const char* what) {
    int err = errno;
    Release(fd);
    return Status::FromErrno(err, device + ": " + what);
  };
  // No sharing: another open of the device is refused while we hold it
  // (root excepted).
  if (ioctl(fd, TIOCEXCL) != 0) return fail("exclusive use");

  termios t{};
  if (tcgetattr(fd, &t) != 0) return fail("reading the settings");
  cfmakeraw(&t);
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;

  speed_t baud;
  if (!BaudCode(settings.speed, &baud)) {
    errno = EINVAL;
    return fail("setting the speed");
  }
  cfsetispeed(&t, baud);
  cfsetospeed(&t, baud);

  if (settings.data_bits < 5 || settings.data_bits > 8) {
    errno = EINVAL;
    return fail("setting the data bits");
  }
  t.c_cflag &= ~CSIZE;
  t.c_cflag |= kCharSizes[settings.data_bits - 5];

  t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
  switch (settings.parity) {
    case 0:
      break;
    case 1:
      t.c_cflag |= PARENB | PARODD;
      break;
    case 2:
      t.c_cflag |= PARENB | PARODD | CMSPAR;
      break;
    case 3:
      t.c_cflag |= PARENB;
      break;
    default:
      errno = EINVAL;
      return fail("setting the parity");
  }

  if (EffectiveStopBits(settings.stop_bits) == 2) {
    t.c_cflag |= CSTOPB;
  } else {
    t.c_cflag &= ~CSTOPB;
  }

  if (tcsetattr(fd, TCSANOW, &t) != 0 && errno != EINVAL) {
    return fail("applying the settings");
  }
  // EINVAL is glibc noticing that the driver changed the data bits or the
  // parity (a pty does, every time but the first); the rest was applied.
  // Either way the read-back below says what the line really has.

  // The driver may have kept other settings without saying so.
  termios back{};
  if (tcgetattr(fd, &back) != 0) return fail("reading the settings back");
  SerialSettings asked = settings;
  asked.stop_bits = EffectiveStopBits(settings.stop_bits);
  SerialSettings kept = SettingsOf(back);
  if (kept.speed != asked.speed || kept.data_bits != asked.data_bits ||
      kept.parity != asked.parity || kept.stop_bits != asked.stop_bits) {
    if (warning != nullptr) {
      *warning = device + ": asked for " + DescribeSettings(asked) +
                 ", the device keeps " + DescribeSettings(kept);
    }
  }
  *out = std::make_unique<SerialLink>(fd);
  return Status::Ok();
}

}  // namespace stacja
