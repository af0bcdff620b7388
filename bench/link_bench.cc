// stacja_link_bench: wall and CPU time of the dispenser exchanges over a
// real serial line. The station's own code - channel, commands and tables,
// on the real clock - talks to stacja-sim on a pseudo-terminal that times
// every reply byte as a 9600-baud line does (11 bits a byte).
//
// The limit of an exchange is what the protocol cannot avoid: the 50 ms
// pause after the address byte plus 11/9600 s for every byte carried either
// way (counted on the link). Goals: wall time at most 1.03 x the limit, and
// at most 0.2 ms of CPU (user + system) per exchange, i.e. no spinning.
// Beside them runs a floor: the same exchange made of nothing but the system
// calls it cannot do without, on the same line, to show what the machine
// itself charges for the waits and wake-ups.
//
// Usage: stacja_link_bench [--sim PATH] [--exchanges N] [--repetitions R]
//                          [--delay MS] [--baud B]
//   --sim          stacja-sim (default: the one beside this program)
//   --exchanges    exchanges (or fuelling reads) timed per repetition (40)
//   --repetitions  repetitions; figures are medians over them (5)
//   --delay        the simulated devices' response delay (0)
//   --baud         the line's speed (9600); 0: no line timing, every reply
//                  arrives at once (a pty's own speed), for comparison

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
constexpr double kCpuGoalMs = 0.2;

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
    return real_.ConnectTcp(host, port, out);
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
// byte, the pause, the frame, one poll and one read per reply byte with the
// count of bytes waiting, the closing ACK.
bool RawExchange(int fd, int64_t* out, int64_t* in) {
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
    char c;
    if (read(fd, &c, 1) != 1) continue;
    reply += c;
    ++*in;
    int waiting = 0;
    ioctl(fd, FIONREAD, &waiting);
    if (waiting == 0 && (c == kEtx || c == kAck || c == kNak || c == kDc4))
      break;
  }
  return send(std::string(1, kAck)) && reply == Frame("A00", kEtx);
}

int Run(const std::string& sim, int exchanges, int repetitions, int delay_ms,
        int baud) {
  ScopedStationDir dir;
  const std::string bus = dir.path() + "/bus";
  dir.WriteFile("forecourt.txt",
                (baud > 0 ? "baud " + std::to_string(baud) + "\n" : "") +
                    "dispenser a ON:6.49\n"
                    "step a 00 1 12.50 81.13\n");
  const std::vector<std::string> sim_argv = {sim,
                                             "--pty",
                                             bus,
                                             "--script",
                                             dir.path() + "/forecourt.txt",
                                             "--delay",
                                             std::to_string(delay_ms)};
  std::unique_ptr<ChildProcess> simulator;
  if (!ChildProcess::Start(sim_argv, dir.path() + "/sim.log", &simulator)
           .ok()) {
    Die("cannot start " + sim);
  }
  if (!WaitUntil([&] { return access(bus.c_str(), F_OK) == 0; }, 5000)) {
    Die("stacja-sim made no pty");
  }

  HeadlessConsole h;
  RealClock clock;
  CountingFactory links;
  Runtime rt{h.console, clock};
  rt.links = &links;
  rt.exit_process = [](int code) {
    Die("the program ended with " + std::to_string(code));
  };
  dir.WriteFile("vat.ini", "[System]\r\nCom1Device=" + bus + "\r\n");
  if (!INIT_DBF(rt)) Die("tables");
  if (INIT_COM(rt, 1) != 0) Die("cannot open " + bus);
  auto row_a = [&] {
    WorkArea& dystr = rt.areas.Select(kAreaDystr);
    if (!dystr.Seek("a")) Die("no dispenser a");
    return &dystr;
  };
  const std::string status = Frame("A00", kEtx);
  // A second descriptor on the station's line for the floor; the tty keeps
  // the settings the channel gave it.
  const int raw_fd = open(bus.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (raw_fd < 0) Die("cannot open " + bus + " a second time");

  std::vector<Kind> kinds = {
      {"floor (bare system calls)",
       1,
       [&] { return RawExchange(raw_fd, &links.bytes_out, &links.bytes_in); },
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
      "(line %d baud, response delay %d ms; bytes: sent+received per unit; "
      "limit: %g "
      "ms pause per exchange + 11/baud s a byte; goals: wall <= %.2f x limit, "
      "cpu <= "
      "%.1f ms per exchange)\n",
      baud, delay_ms, kPauseMs, kWallGoal, kCpuGoalMs);
  close(raw_fd);
  COM_CLOSE(rt, 1);
  return met ? 0 : 2;
}

}  // namespace
}  // namespace stacja

int main(int argc, char** argv) {
  std::string sim;
  int exchanges = 40, repetitions = 5, delay_ms = 0, baud = 9600;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--sim" && has_value) {
      sim = argv[++i];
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
                   "usage: %s [--sim PATH] [--exchanges N] [--repetitions R] "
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
  return stacja::Run(sim, exchanges, repetitions, delay_ms, baud);
}
