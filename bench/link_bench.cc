// stacja_link_bench: wall and CPU time of the dispenser exchanges over a
// real serial line. The station's own code - channel, commands and tables,
// on the real clock - talks to stacja-sim on a pseudo-terminal that times
// every reply byte as a 9600-baud line does (11 bits a byte).
//
// The limit of an exchange is what the protocol cannot avoid: the 50 ms
// pause after the address byte plus 11/9600 s for every byte carried either
// way (counted on the link). Goals: wall time at most 1.03 x the limit, and
// at most 0.3 ms of CPU (user + system) per exchange, i.e. no spinning.
// Beside them runs a floor: the same exchange made of nothing but the system
// calls it cannot do without, on the same line, to show what the machine
// itself charges for the waits and wake-ups.
//
// The same exchanges can go through TCP, as a station with a serial proxy
// has them: to stacja-sim's own listener (--via sim-tcp), or to a real
// ser2net that relays stacja-sim's pty (--via ser2net; ser2net's socket is
// left as it comes, Nagle's algorithm on, as at a station). The floor is
// then the same bare exchange on a TCP connection of its own (sim-tcp) or
// on the pty behind ser2net.
//
// Usage: stacja_link_bench [--sim PATH] [--via pty|sim-tcp|ser2net]
//                          [--exchanges N] [--repetitions R]
//                          [--delay MS] [--baud B]
//   --sim          stacja-sim (default: the one beside this program)
//   --via          how the program reaches the bus (pty)
//   --exchanges    exchanges (or fuelling reads) timed per repetition (40)
//   --repetitions  repetitions; figures are medians over them (5)
//   --delay        the simulated devices' response delay (0)
//   --baud         the line's speed (9600); 0: no line timing, every reply
//                  arrives at once (a pty's own speed), for comparison

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitor/runtime.h"
#include "tables/init_dbf.h"
#include "tables/net.h"
#include "link/channel.h"
#include "link/commands.h"
#include "link/frames.h"
#include "platform/fake/child_process.h"
#include "console/headless_console.h"
#include "platform/fake/temp_dir.h"
#include "platform/posix/posix_link_factory.h"
#include "platform/posix/real_clock.h"

namespace stacja {
namespace {

constexpr double kPauseMs = 50;
constexpr double kWallGoal = 1.03;
constexpr double kCpuGoalMs = 0.3;

// The real link, with every byte that crosses it counted.
class CountingLink : public ByteLink {
 public:
  CountingLink(std::unique_ptr<ByteLink> link, int64_t* out, int64_t* in)
      : link_(std::move(link)), out_(out), in_(in) {}
  Status Write(std::string_view bytes) override {
    *out_ += static_cast<int64_t>(bytes.size());
    return link_->Write(bytes);
  }
  Status Read(size_t max, int64_t timeout_ms, int64_t gap_ms,
              std::string* out) override {
    const size_t before = out->size();
    Status s = link_->Read(max, timeout_ms, gap_ms, out);
    *in_ += static_cast<int64_t>(out->size() - before);
    return s;
  }
  size_t Available() override { return link_->Available(); }
  Status DiscardOutput() override { return link_->DiscardOutput(); }

 private:
  std::unique_ptr<ByteLink> link_;
  int64_t* out_;
  int64_t* in_;
};

class CountingFactory : public LinkFactory {
 public:
  Status OpenSerial(const std::string& device, const SerialSettings& settings,
                    std::unique_ptr<ByteLink>* out,
                    std::string* warning) override {
    std::unique_ptr<ByteLink> link;
    Status s = real_.OpenSerial(device, settings, &link, warning);
    if (s.ok())
      *out = std::make_unique<CountingLink>(std::move(link), &bytes_out,
                                            &bytes_in);
    return s;
  }
  Status ConnectTcp(const std::string& host, int port,
                    std::unique_ptr<ByteLink>* out) override {
    std::unique_ptr<ByteLink> link;
    Status s = real_.ConnectTcp(host, port, &link);
    if (s.ok())
      *out = std::make_unique<CountingLink>(std::move(link), &bytes_out,
                                            &bytes_in);
    return s;
  }
  int64_t bytes_out = 0, bytes_in = 0;

 private:
  PosixLinkFactory real_;
};

double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

double WallMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch())
      .count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// What one timed unit (an exchange, or a read of four) cost in one
// repetition.
struct Sample {
  double wall_ms;        // median over the units
  double cpu_ms;         // per exchange
  double bytes_out = 0;  // per unit
  double bytes_in = 0;
};

struct Kind {
  const char* name;
  int exchanges;               // per unit
  std::function<bool()> unit;  // false: a wrong reply
  std::vector<Sample> samples;
};

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "stacja_link_bench: %s\n", why.c_str());
  std::exit(1);
}

// The floor: a status exchange in bare system calls on fd - the address
// byte, the pause, the frame, one poll and one read per wake-up (on a pty
// one byte a read, with the count of bytes waiting; on a socket all that is
// there, acknowledged at once), the closing ACK.
bool RawExchange(int fd, bool tcp, int64_t* out, int64_t* in) {
  auto send = [&](std::string_view bytes) {
    *out += static_cast<int64_t>(bytes.size());
    return write(fd, bytes.data(), bytes.size()) ==
           static_cast<ssize_t>(bytes.size());
  };
  if (!send("a")) return false;
  timespec pause{0, static_cast<long>(kPauseMs * 1e6)};
  nanosleep(&pause, nullptr);
  if (!send(kFrameAA)) return false;
  std::string reply;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 251) <= 0) return false;
    char buf[64];
    const ssize_t n = read(fd, buf, tcp ? sizeof buf : 1);
    if (n <= 0) continue;
    reply.append(buf, static_cast<size_t>(n));
    *in += n;
    int waiting = 0;
    if (tcp) {
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    } else {
      ioctl(fd, FIONREAD, &waiting);
    }
    const char c = reply.back();
    if (waiting == 0 && (c == kEtx || c == kAck || c == kNak || c == kDc4))
      break;
  }
  return send(std::string(1, kAck)) && reply == Frame("A00", kEtx);
}

// How the program reaches the bus.
enum class Via { kPty, kSimTcp, kSer2net };

// One simulated bus: stacja-sim on a pty or on its own TCP listener, with
// ser2net in front of the pty when asked for.
struct Bus {
  std::unique_ptr<ChildProcess> sim, proxy;
  std::string pty;  // the line's pty (kPty, kSer2net)
  int port = 0;     // where to connect (kSimTcp, kSer2net)
};

Bus StartBus(const std::string& sim, Via via, const ScopedStationDir& dir,
             const std::string& name, int delay_ms) {
  Bus bus;
  std::vector<std::string> argv = {sim, "--script",
                                    dir.path() + "/forecourt.txt", "--delay",
                                    std::to_string(delay_ms)};
  if (via == Via::kSimTcp) {
    bus.port = FreeLoopbackPort();
    argv.push_back("--listen");
    argv.push_back("127.0.0.1:" + std::to_string(bus.port));
  } else {
    bus.pty = dir.path() + "/" + name;
    argv.push_back("--pty");
    argv.push_back(bus.pty);
  }
  if (!ChildProcess::Start(argv, dir.path() + "/" + name + "-sim.log",
                           &bus.sim)
           .ok()) {
    Die("cannot start " + sim);
  }
  const bool up = via == Via::kSimTcp
                      ? WaitUntil([&] { return ListeningOnLoopback(bus.port); },
                                  5000)
                      : WaitUntil(
                            [&] { return access(bus.pty.c_str(), F_OK) == 0; },
                            5000);
  if (!up) Die("stacja-sim did not come up");
  if (via != Via::kSer2net) return bus;

  // ser2net as a station would run it: its socket left as it comes.
  bus.port = FreeLoopbackPort();
  const std::string config = dir.path() + "/" + name + "-ser2net.yaml";
  std::ofstream(config) << "connection: &" << name << "\n"
                        << "    accepter: tcp,127.0.0.1," << bus.port << "\n"
                        << "    options:\n"
                        << "      kickolduser: true\n"
                        << "      chardelay: false\n"
                        << "    connector: serialdev," << bus.pty
                        << ",9600e72,local\n";
  if (FindProgram("ser2net").empty()) Die("no ser2net (Debian: ser2net)");
  if (!ChildProcess::Start({"ser2net", "-n", "-u", "-c", config},
                           dir.path() + "/" + name + "-ser2net.log",
                           &bus.proxy)
           .ok() ||
      !WaitUntil([&] { return ListeningOnLoopback(bus.port); }, 5000)) {
    Die("ser2net did not come up");
  }
  return bus;
}

int ConnectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    Die("cannot connect to 127.0.0.1:" + std::to_string(port));
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
  return fd;
}

const char* ViaName(Via via) {
  switch (via) {
    case Via::kPty:
      return "pty";
    case Via::kSimTcp:
      return "stacja-sim's TCP listener";
    case Via::kSer2net:
      return "ser2net on stacja-sim's pty";
  }
  return "?";
}

int Run(const std::string& sim, Via via, int exchanges, int repetitions,
        int delay_ms, int baud) {
  ScopedStationDir dir;
  dir.WriteFile("forecourt.txt",
                (baud > 0 ? "baud " + std::to_string(baud) + "\n" : "") +
                    "dispenser a ON:6.49\n"
                    "step a 00 1 12.50 81.13\n");
  Bus bus = StartBus(sim, via, dir, "bus", delay_ms);
  // The floor's own bus, except on a pty, where it shares the station's
  // line through a second descriptor (the tty keeps the settings the
  // channel gives it).
  Bus floor_bus;
  if (via != Via::kPty) floor_bus = StartBus(sim, via, dir, "floor", delay_ms);

  HeadlessConsole h;
  RealClock clock;
  CountingFactory links;
  Runtime rt{h.console, clock};
  rt.links = &links;
  rt.exit_process = [](int code) {
    Die("the program ended with " + std::to_string(code));
  };
  dir.WriteFile("vat.ini",
                via == Via::kPty
                    ? "[System]\r\nCom1Device=" + bus.pty + "\r\n"
                    : "[System]\r\nSerProxy=YES\r\nCom1IpAddr=127.0.0.1\r\n"
                      "Com1IpPort=" +
                          std::to_string(bus.port) + "\r\n");
  if (!INIT_DBF(rt)) Die("tables");
  if (INIT_COM(rt, 1) != 0) Die("cannot open the link");
  auto row_a = [&] {
    WorkArea& dystr = rt.areas.Select(kAreaDystr);
    if (!dystr.Seek("a")) Die("no dispenser a");
    return &dystr;
  };
  const std::string status = Frame("A00", kEtx);
  const int raw_fd =
      via == Via::kPty ? open(bus.pty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)
                       : ConnectLoopback(floor_bus.port);
  if (raw_fd < 0) Die("cannot open " + bus.pty + " a second time");
  const bool raw_tcp = via != Via::kPty;

  std::vector<Kind> kinds = {
      {"floor (bare system calls)",
       1,
       [&] {
         return RawExchange(raw_fd, raw_tcp, &links.bytes_out,
                            &links.bytes_in);
       },
       {}},
      // The link alone: the status exchange without decoding or the table.
      {"bare exchange (link only)",
       1,
       [&] { return Exchange(rt, 1, "a", kFrameAA, 100, true) == status; },
       {}},
      {"status exchange (AA)",
       1,
       [&] {
         row_a();
         return STER_AA(rt, 1, "a") == status;
       },
       {}},
      {"fuelling read (AA AI AC AD)",
       4,
       [&] {
         row_a();
         bool ok = STER_AA(rt, 1, "a") == status;
         row_a();
         ok = STER_AI(rt, 1, "a") == "1" && ok;
         row_a();
         STER_AC(rt, 1, "a");
         row_a();
         STER_AD(rt, 1, "a");
         return ok && row_a()->GetNumber("LITRY") == 12.50 &&
                row_a()->GetNumber("WARTOSC") == 81.13;
       },
       {}},
  };

  // One unit of each first, unmeasured: the tables and the line settle.
  for (Kind& k : kinds) {
    if (!k.unit()) Die(std::string("wrong reply in ") + k.name);
  }
  for (int r = 0; r < repetitions; ++r) {
    for (Kind& k : kinds) {
      std::vector<double> walls;
      const int64_t out0 = links.bytes_out, in0 = links.bytes_in;
      const double cpu0 = CpuMs();
      for (int i = 0; i < exchanges; ++i) {
        const double t0 = WallMs();
        if (!k.unit()) Die(std::string("wrong reply in ") + k.name);
        walls.push_back(WallMs() - t0);
      }
      Sample s{Median(walls), (CpuMs() - cpu0) / (exchanges * k.exchanges)};
      s.bytes_out = static_cast<double>(links.bytes_out - out0) / exchanges;
      s.bytes_in = static_cast<double>(links.bytes_in - in0) / exchanges;
      k.samples.push_back(s);
      std::printf("repetition %d  %-28s wall %8.3f ms  cpu %6.3f ms/exchange\n",
                  r + 1, k.name, s.wall_ms, s.cpu_ms);
    }
  }

  std::printf("\nmedians of %d repetitions, each the median of %d units\n",
              repetitions, exchanges);
  std::printf("%-28s %7s %9s %9s %6s %6s %10s %9s %6s\n", "", "bytes",
              "limit ms", "wall ms", "ratio", "goal", "cpu ms/ex", "/ floor",
              "goal");
  bool met = true;
  double floor_cpu = 0;
  for (const Kind& k : kinds) {
    std::vector<double> walls, cpus;
    for (const Sample& s : k.samples) {
      walls.push_back(s.wall_ms);
      cpus.push_back(s.cpu_ms);
    }
    const Sample& first = k.samples.front();
    const double bytes = first.bytes_out + first.bytes_in;
    const double limit =
        k.exchanges * kPauseMs + (baud > 0 ? bytes * 11.0 * 1000.0 / baud : 0);
    const double wall = Median(walls), cpu = Median(cpus);
    const bool is_floor = &k == &kinds.front();
    if (is_floor) floor_cpu = cpu;
    const bool wall_ok = wall <= kWallGoal * limit, cpu_ok = cpu <= kCpuGoalMs;
    if (!is_floor) met = met && wall_ok && cpu_ok;
    auto verdict = [&](bool ok) {
      return is_floor ? "-" : ok ? "met" : "MISSED";
    };
    char b[32];
    std::snprintf(b, sizeof b, "%.0f+%.0f", first.bytes_out, first.bytes_in);
    std::printf("%-28s %7s %9.2f %9.2f %6.3f %6s %10.3f %9.2f %6s\n", k.name, b,
                limit, wall, wall / limit, verdict(wall_ok), cpu,
                cpu / floor_cpu, verdict(cpu_ok));
  }
  std::printf(
      "(via %s; line %d baud, response delay %d ms; bytes: sent+received per unit; "
      "limit: %g "
      "ms pause per exchange + 11/baud s a byte; goals: wall <= %.2f x limit, "
      "cpu <= "
      "%.1f ms per exchange)\n",
      ViaName(via), baud, delay_ms, kPauseMs, kWallGoal, kCpuGoalMs);
  close(raw_fd);
  COM_CLOSE(rt, 1);
  return met ? 0 : 2;
}

}  // namespace
}  // namespace stacja

int main(int argc, char** argv) {
  std::string sim;
  int exchanges = 40, repetitions = 5, delay_ms = 0, baud = 9600;
  stacja::Via via = stacja::Via::kPty;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--sim" && has_value) {
      sim = argv[++i];
    } else if (a == "--via" && has_value) {
      const std::string v = argv[++i];
      if (v == "pty") {
        via = stacja::Via::kPty;
      } else if (v == "sim-tcp") {
        via = stacja::Via::kSimTcp;
      } else if (v == "ser2net") {
        via = stacja::Via::kSer2net;
      } else {
        std::fprintf(stderr, "--via: pty, sim-tcp or ser2net\n");
        return 1;
      }
    } else if (a == "--exchanges" && has_value) {
      exchanges = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--repetitions" && has_value) {
      repetitions = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--delay" && has_value) {
      delay_ms = std::max(0, std::atoi(argv[++i]));
    } else if (a == "--baud" && has_value) {
      baud = std::max(0, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr,
                   "usage: %s [--sim PATH] [--via pty|sim-tcp|ser2net] "
                   "[--exchanges N] [--repetitions R] "
                   "[--delay MS] "
                   "[--baud B]\n",
                   argv[0]);
      return 1;
    }
  }
  if (sim.empty()) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    sim = path.substr(0, path.rfind('/') + 1) + "stacja-sim";
  }
  // The station's directory becomes the working directory: no relative
  // path survives that.
  char* absolute = realpath(sim.c_str(), nullptr);
  if (absolute == nullptr) {
    std::fprintf(stderr, "stacja_link_bench: no %s\n", sim.c_str());
    return 1;
  }
  sim = absolute;
  std::free(absolute);
  return stacja::Run(sim, via, exchanges, repetitions, delay_ms, baud);
}
