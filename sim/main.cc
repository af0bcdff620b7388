// stacja-sim: the forecourt simulator on a real clock, over TCP or a pty.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/cli.h"
#include "sim/forecourt.h"

namespace stacja::sim {
namespace {

// Set by the handler and tested at the top of the main loop; the handler touches nothing else.
volatile sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

// Simulation time comes from the steady clock, so wall-clock jumps do not move it.
int64_t MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch())
      .count();
}

// Wall time is read once at startup and passed to TruthLine with each fuelling.
int64_t WallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch())
      .count();
}

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reports errno for the failed step and returns 1, the exit code for system failures; bad
// arguments return 2 instead.
int Fail(const std::string& what) {
  std::fprintf(stderr, "stacja-sim: %s: %s\n", what.c_str(),
               std::strerror(errno));
  return 1;
}

// The byte stream to the program: a TCP client of our listening socket, or
// the master side of a pty.
class Transport {
 public:
  // Closes whichever descriptors were opened, then removes the link only while it still points at
  // this pty, so a link that now points elsewhere is left in place.
  ~Transport() {
    if (client_ >= 0) close(client_);
    if (listener_ >= 0) close(listener_);
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    if (!link_.empty()) {
      // The zeroed buffer with one byte kept spare keeps readlink's unterminated result a C
      // string.
      char target[256] = {};
      if (readlink(link_.c_str(), target, sizeof target - 1) > 0 &&
          slave_path_ == target) {
        unlink(link_.c_str());
      }
    }
  }

  int Listen(const std::string& host, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const std::string ip = host == "localhost" ? "127.0.0.1" : host;
    if (inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1 ||
        (ntohl(addr.sin_addr.s_addr) >> 24) != 127) {
      std::fprintf(stderr,
                   "stacja-sim: listens on loopback addresses only, not %s\n",
                   host.c_str());
      return 2;
    }
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return Fail("socket");
    const int one = 1;
    // SO_REUSEADDR lets a restart bind the same port again right away.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      return Fail("bind " + ip + ":" + std::to_string(port));
    }
    if (listen(listener_, 4) != 0) return Fail("listen");
    socklen_t len = sizeof addr;
    // Reading the bound address back reports the real port when port 0 asked the kernel to pick
    // one.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("listening on %s:%d\n", ip.c_str(), ntohs(addr.sin_port));
    std::fflush(stdout);
    return 0;
  }

  int OpenPty(const std::string& link) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
      return Fail("pty");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) return Fail("ptsname");
    slave_path_ = name;
    // Holding the slave open keeps the master readable while the program
    // closes and reopens its end; raw mode so nothing is echoed back.
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return Fail("open " + slave_path_);
    termios tio{};
    tcgetattr(slave_, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave_, TCSANOW, &tio);
    SetNonBlocking(master_);
    struct stat st;
    // An existing symlink at the path is replaced; any other file there is left alone and the run
    // stops with code 2.
    if (lstat(link.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        std::fprintf(stderr, "stacja-sim: %s exists and is not a link\n",
                     link.c_str());
        return 2;
      }
      unlink(link.c_str());
    }
    if (symlink(name, link.c_str()) != 0) return Fail("symlink " + link);
    link_ = link;
    std::printf("pty %s linked at %s\n", name, link.c_str());
    std::fflush(stdout);
    return 0;
  }

  // The program's frames are acknowledged at once (the kernel leaves
  // quick-ACK mode on its own, so it is armed again after each receive).
  void ArmQuickAck() {
    if (client_ < 0) return;
    const int one = 1;
    setsockopt(client_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
  }

  // The descriptor to read the program's bytes from, -1 when none.
  int data_fd() const { return master_ >= 0 ? master_ : client_; }
  // The listening socket while no client is connected, else -1.
  int accept_fd() const { return client_ < 0 ? listener_ : -1; }

  void Accept() {
    client_ =
        accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // On failure client_ stays -1, so accept_fd keeps offering the listener on the next pass.
    if (client_ < 0) return;
    // Reply bytes leave as the wire would deliver them, one by one: each
    // goes out at once instead of waiting for the ACK of the one before.
    const int one = 1;
    setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ArmQuickAck();
  }

  // Takes every byte waiting (one wake-up, however many arrived); false
  // when the connection dropped.
  bool Read(std::string* out) {
    out->clear();
    char buf[4096];
    for (;;) {
      // Reading goes on until a short read or EAGAIN, because a full buffer may mean more bytes
      // are waiting.
      const ssize_t n = read(data_fd(), buf, sizeof buf);
      if (n > 0) {
        out->append(buf, static_cast<size_t>(n));
        if (static_cast<size_t>(n) < sizeof buf) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      if (!out->empty()) break;  // the loss shows at the next wake-up
      // End of stream or an error with nothing read: a TCP client is closed so the listener is
      // polled again, while the pty master stays open.
      if (client_ >= 0) {
        close(client_);
        client_ = -1;
      }
      return false;
    }
    if (!out->empty()) ArmQuickAck();
    return true;
  }

  // Bytes the line cannot take now are lost, as on a wire nobody listens to.
  void Write(const std::string& bytes) {
    if (client_ >= 0) {
      // The send result is ignored: with MSG_DONTWAIT a full buffer drops the rest, and
      // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
      send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } else if (master_ >= 0) {
      [[maybe_unused]] ssize_t n = write(master_, bytes.data(), bytes.size());
    }
  }

 private:
  int listener_ = -1, client_ = -1, master_ = -1, slave_ = -1;
  std::string slave_path_, link_;
};

int Run(const CliOptions& options, ForecourtConfig config) {
  FILE* truth = nullptr;
  if (!options.truth_path.empty()) {
    truth = std::fopen(options.truth_path.c_str(), "a");
    if (truth == nullptr) return Fail(options.truth_path);
    // The header is written only when ftell reports position 0, at the start of the file.
    if (std::ftell(truth) == 0) std::fputs(TruthHeader().c_str(), truth);
    std::fflush(truth);
  }
  FILE* trace = nullptr;
  if (!options.trace_path.empty()) {
    // The trace is truncated each run, unlike the truth file, which is appended to.
    trace = std::fopen(options.trace_path.c_str(), "w");
    if (trace == nullptr) return Fail(options.trace_path);
  }
  // Frames are recorded only when there is a trace file to drain them into.
  config.keep_trace = trace != nullptr;

  Transport transport;
  // A pty link, when given, takes precedence over the TCP listen address.
  const int opened =
      options.pty_link.empty()
          ? transport.Listen(options.listen_host, options.listen_port)
          : transport.OpenPty(options.pty_link);
  if (opened != 0) return opened;

  // Signals are let in only while waiting in ppoll, so none is missed.
  sigset_t blocked, wait_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGHUP);
  // The previous mask is saved into wait_mask, and the three signals are then removed from it, so
  // ppoll waits with the old mask plus those signals unblocked.
  sigprocmask(SIG_BLOCK, &blocked, &wait_mask);
  sigdelset(&wait_mask, SIGINT);
  sigdelset(&wait_mask, SIGTERM);
  sigdelset(&wait_mask, SIGHUP);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // Writes to a vanished peer then fail with EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  const int64_t mono_start = MonotonicMs();
  const int64_t wall_start = WallMs();
  // Simulation time is milliseconds since startup, so the forecourt starts at 0 and the setup
  // lines run at time 0.
  auto now = [&] { return MonotonicMs() - mono_start; };
  Forecourt forecourt(config, 0);
  for (const std::string& line : options.setup) {
    const std::string answer = RunControl(line, forecourt, 0);
    // rfind at position 0 is a prefix test: any answer beginning with "error" stops the run with
    // code 2 before the loop starts.
    if (answer.rfind("error", 0) == 0) {
      std::fprintf(stderr, "stacja-sim: %s: %s\n", line.c_str(), answer.c_str());
      return 2;
    }
  }
  // Counts the fuellings already written, so each pass appends only the new ones.
  size_t truth_written = 0;
  bool stdin_open = true;
  std::string stdin_line;

  while (!g_stop) {
    const int64_t t = now();
    // The model is advanced to the current time before the output due by then is taken and
    // written.
    forecourt.Advance(t);
    const std::string out = forecourt.TakeOutput(t);
    if (!out.empty()) transport.Write(out);
    if (truth != nullptr && truth_written < forecourt.fuellings().size()) {
      for (; truth_written < forecourt.fuellings().size(); ++truth_written) {
        std::fputs(
            TruthLine(forecourt.fuellings()[truth_written], wall_start).c_str(),
            truth);
      }
      std::fflush(truth);
    }
    if (trace != nullptr && !forecourt.trace().empty()) {
      for (const FrameRecord& r : forecourt.trace())
        std::fputs(TraceLine(r).c_str(), trace);
      std::fflush(trace);
      // Clearing after writing keeps any record from being written twice.
      forecourt.ClearTrace();
    }

    // Sleep is capped at one second; a negative time means nothing is scheduled, and a time
    // already past gives 0 so the loop runs again at once. For example, t = 500 with output due at
    // 520 sleeps 20 ms, as timeout {0, 20000000}.
    int64_t wake = 1000;
    for (const int64_t at :
         {forecourt.NextOutputAt(), forecourt.NextEventAt()}) {
      if (at >= 0) wake = std::min(wake, std::max<int64_t>(0, at - t));
    }
    // The set is rebuilt each pass because accept_fd disappears once a client connects and returns
    // after the client drops.
    std::vector<pollfd> fds;
    const int data_fd = transport.data_fd();
    const int accept_fd = transport.accept_fd();
    if (data_fd >= 0) fds.push_back({data_fd, POLLIN, 0});
    if (accept_fd >= 0) fds.push_back({accept_fd, POLLIN, 0});
    if (stdin_open) fds.push_back({STDIN_FILENO, POLLIN, 0});
    const timespec timeout{static_cast<time_t>(wake / 1000),
                           static_cast<long>(wake % 1000) * 1000000};
    const int ready = ppoll(fds.data(), fds.size(), &timeout, &wait_mask);
    if (ready < 0) {
      // A signal interrupts ppoll with EINTR, and the loop condition then sees g_stop.
      if (errno == EINTR) continue;
      return Fail("poll");
    }
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == accept_fd) {
        transport.Accept();
        // Both a new connection and a dropped one reset the line state in the model.
        forecourt.ResetLine(now());
      } else if (p.fd == data_fd) {
        std::string bytes;
        if (!transport.Read(&bytes)) {
          forecourt.ResetLine(now());
        } else if (!bytes.empty()) {
          forecourt.Receive(bytes, now());
        }
      } else if (p.fd == STDIN_FILENO) {
        char buf[256];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        // End of input or a read error stops polling stdin; the simulator keeps running.
        if (n <= 0) {
          stdin_open = false;
          continue;
        }
        stdin_line.append(buf, static_cast<size_t>(n));
        // Only complete lines run; a partial line stays in stdin_line until its newline arrives.
        for (size_t nl; (nl = stdin_line.find('\n')) != std::string::npos;) {
          const std::string answer =
              RunControl(stdin_line.substr(0, nl), forecourt, now());
          stdin_line.erase(0, nl + 1);
          if (!answer.empty()) std::printf("%s\n", answer.c_str());
          std::fflush(stdout);
        }
      }
    }
  }
  if (truth != nullptr) std::fclose(truth);
  if (trace != nullptr) std::fclose(trace);
  return 0;
}

}  // namespace
}  // namespace stacja::sim

// Argument and configuration errors exit with 2 before any socket or pty is opened.
int main(int argc, char** argv) {
  using namespace stacja::sim;
  const std::vector<std::string> args(argv + 1, argv + argc);
  CliOptions options;
  std::string error;
  if (!ParseCommandLine(args, &options, &error)) {
    std::fprintf(stderr, "stacja-sim: %s (see stacja-sim --help)\n",
                 error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  ForecourtConfig config;
  if (!BuildConfig(options, &config, &error)) {
    std::fprintf(stderr, "stacja-sim: %s\n", error.c_str());
    return 2;
  }
  return Run(options, std::move(config));
}
