// stacja_price_bench: wall time of the price download (the station's own
// WYSLAC_CENY, channel, commands and tables on the real clock) to 12
// dispensers x 8 nozzles of stacja-sim on a pseudo-terminal that times every
// reply byte as a 9600-baud line does (11 bits a byte).
//
// The wire limit of a download is what the protocol cannot avoid: per
// nozzle the address byte's 50 ms pause, plus 11/baud s for every byte
// carried either way (counted on the link: address, nozzle frame, its ACK,
// price frame, its ACK, the closing ACK), plus for a silent dispenser the
// one-second reply time-out of each of its nozzles. Two runs: every
// dispenser answering, and the last one silent.
//
// Usage: stacja_price_bench [--sim PATH] [--repetitions R] [--delay MS]
//                           [--baud B]
//   --sim          stacja-sim (default: the one beside this program)
//   --repetitions  downloads timed per run; figures are medians (5)
//   --delay        the simulated dispensers' response delay in ms (0)
//   --baud         the line's speed (9600)

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/headless_console.h"
#include "link/channel.h"
#include "monitor/runtime.h"
#include "platform/fake/child_process.h"
#include "platform/fake/temp_dir.h"
#include "platform/posix/posix_link_factory.h"
#include "platform/posix/real_clock.h"
#include "screens/prices/price_download.h"
#include "screens/viewer/viewer.h"
#include "tables/init_dbf.h"
#include "tables/net.h"

namespace stacja {
namespace {

constexpr int kDispensers = 12;
constexpr int kNozzles = 8;
constexpr double kPauseMs = 50;
constexpr double kTimeoutMs = 1000;

class CountingLink : public ByteLink {
 public:
  CountingLink(std::unique_ptr<ByteLink> link, int64_t* out, int64_t* in)
      : link_(std::move(link)), out_(out), in_(in) {}
  Status Write(std::string_view bytes) override {
    *out_ += static_cast<int64_t>(bytes.size());
    return link_->Write(bytes);
  }
  Status Read(size_t max, int64_t timeout_ms, int64_t gap_ms, std::string* out) override {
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
                    std::unique_ptr<ByteLink>* out, std::string* warning) override {
    std::unique_ptr<ByteLink> link;
    Status s = real_.OpenSerial(device, settings, &link, warning);
    if (s.ok()) *out = std::make_unique<CountingLink>(std::move(link), &bytes_out, &bytes_in);
    return s;
  }
  Status ConnectTcp(const std::string& host, int port, std::unique_ptr<ByteLink>* out) override {
    return real_.ConnectTcp(host, port, out);
  }
  int64_t bytes_out = 0, bytes_in = 0;

 private:
  PosixLinkFactory real_;
};

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "stacja_price_bench: %s\n", why.c_str());
  std::exit(1);
}

double WallMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string SimProgram(const char* argv0) {
  std::string self = argv0;
  return self.substr(0, self.rfind('/') + 1) + "stacja-sim";
}

char Address(int i) { return static_cast<char>('a' + i); }

struct Figures {
  double wall_ms, limit_ms, cpu_ms, bytes;
  int sent, failed;
};

Figures Run(const std::string& sim, bool one_silent, int repetitions, int delay_ms, int baud) {
  ScopedStationDir dir;
  std::string script = "baud " + std::to_string(baud) + "\n";
  for (int d = 0; d < kDispensers; ++d) {
    script += std::string("dispenser ") + Address(d);
    for (int n = 1; n <= kNozzles; ++n) script += " F" + std::to_string(n) + ":1.00";
    script += "\n";
  }
  if (one_silent) script += std::string("fault ") + Address(kDispensers - 1) + ":silent:0:-\n";
  dir.WriteFile("forecourt.txt", script);
  const std::string pty = dir.path() + "/bus";
  std::unique_ptr<ChildProcess> child;
  if (!ChildProcess::Start({sim, "--pty", pty, "--script", dir.path() + "/forecourt.txt",
                            "--delay", std::to_string(delay_ms)},
                           dir.path() + "/sim.log", &child)
           .ok() ||
      !WaitUntil([&] { return access(pty.c_str(), F_OK) == 0; }, 5000)) {
    Die("cannot start " + sim);
  }

  HeadlessConsole h;
  RealClock clock;
  CountingFactory links;
  Runtime rt{h.console, clock};
  rt.links = &links;
  rt.exit_process = [](int code) { Die("the program ended with " + std::to_string(code)); };
  dir.WriteFile("vat.ini", "[System]\r\nCom1Device=" + pty + "\r\n");
  if (!INIT_DBF(rt)) Die("tables");
  if (INIT_COM(rt, 1) != 0) Die("cannot open the link");
  RegisterPriceReports(rt);

  // The fuels F1-F8 at 1.01 ... 8.08, and twelve dispensers with all eight.
  WorkArea& paliwo = rt.areas.Select(kAreaPaliwo);
  for (int n = 1; n <= kNozzles; ++n) {
    if (!ADD_REC(rt, 1)) Die("fuel row");
    (void)paliwo.ReplaceText("PALIWO", "F" + std::to_string(n));
    (void)paliwo.ReplaceNumber("CENA2", n * 1.01);
    paliwo.Unlock();
  }
  WorkArea& dystr = rt.areas.Select(kAreaDystr);
  for (int d = 0; d < kDispensers; ++d) {
    if (!dystr.Seek(std::string(1, Address(d)))) {
      if (!ADD_REC(rt, 1)) Die("dispenser row");
      (void)dystr.ReplaceText("ADRES", std::string(1, Address(d)));
      (void)dystr.ReplaceText("DYSTRYBUTO", std::string(1, static_cast<char>('1' + d)));
    } else if (!REC_LOCK(rt, 1)) {
      Die("dispenser row lock");
    }
    for (int n = 1; n <= kNozzles; ++n) {
      (void)dystr.ReplaceText("WAZ" + std::to_string(n), "F" + std::to_string(n));
    }
    dystr.Unlock();
  }

  std::vector<double> walls, limits, cpus, bytes;
  PriceDownload last;
  for (int r = 0; r <= repetitions; ++r) {
    const int64_t out0 = links.bytes_out, in0 = links.bytes_in;
    const double cpu0 = CpuMs(), t0 = WallMs();
    std::string written;
    if (!WriteReport(rt, "Wyslac_ceny", "wyslac_c.prn", &written).ok()) Die("report");
    const double wall = WallMs() - t0, cpu = CpuMs() - cpu0;
    const double carried = static_cast<double>(links.bytes_out - out0 + links.bytes_in - in0);
    const int silent_nozzles = one_silent ? kNozzles : 0;
    const double limit = kDispensers * kNozzles * kPauseMs + carried * 11000.0 / baud +
                         silent_nozzles * kTimeoutMs;
    if (r == 0) continue;  // the first settles the tables and the line
    walls.push_back(wall);
    limits.push_back(limit);
    cpus.push_back(cpu);
    bytes.push_back(carried);
    std::printf("  repetition %d: wall %8.1f ms  limit %8.1f ms  ratio %.3f  cpu %6.1f ms\n", r,
                wall, limit, wall / limit, cpu);
  }
  // What the last download reported: the dispensers must have taken them.
  const std::string report = [&] {
    FILE* f = std::fopen("wyslac_c.prn", "rb");
    std::string s;
    char buf[4096];
    for (size_t n; f && (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    if (f) std::fclose(f);
    return s;
  }();
  int sent = 0, failed = 0;
  for (size_t at = 0; (at = report.find("dobrze", at)) != std::string::npos; ++at) ++sent;
  for (size_t at = 0; (at = report.find("ZLE", at)) != std::string::npos; ++at) ++failed;
  return {Median(walls), Median(limits), Median(cpus), Median(bytes), sent, failed};
}

}  // namespace
}  // namespace stacja

int main(int argc, char** argv) {
  std::string sim = stacja::SimProgram(argv[0]);
  int repetitions = 5, delay = 0, baud = 9600;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--sim") {
      sim = argv[i + 1];
    } else if (a == "--repetitions") {
      repetitions = std::atoi(argv[i + 1]);
    } else if (a == "--delay") {
      delay = std::atoi(argv[i + 1]);
    } else if (a == "--baud") {
      baud = std::atoi(argv[i + 1]);
    } else {
      stacja::Die("unknown option " + a);
    }
  }
  if (repetitions < 1 || baud <= 0) stacja::Die("bad options");
  // The station directory becomes the working directory: a relative path
  // would no longer name the simulator.
  if (char* full = realpath(sim.c_str(), nullptr)) {
    sim = full;
    std::free(full);
  }
  std::printf("price download, %d dispensers x %d nozzles, %d baud, response delay %d ms\n",
              stacja::kDispensers, stacja::kNozzles, baud, delay);
  struct Row {
    const char* name;
    stacja::Figures f;
  } rows[2];
  for (int silent = 0; silent <= 1; ++silent) {
    std::printf("%s:\n", silent ? "one dispenser silent" : "all answering");
    rows[silent] = {silent ? "one dispenser silent" : "all answering",
                    stacja::Run(sim, silent == 1, repetitions, delay, baud)};
  }
  std::printf("\nmedians of %d downloads\n", repetitions);
  std::printf("%-22s %9s %10s %10s %7s %8s %6s %6s\n", "", "bytes", "limit ms", "wall ms",
              "ratio", "cpu ms", "dobrze", "ZLE");
  for (const Row& r : rows) {
    std::printf("%-22s %9.0f %10.1f %10.1f %7.3f %8.1f %6d %6d\n", r.name, r.f.bytes,
                r.f.limit_ms, r.f.wall_ms, r.f.wall_ms / r.f.limit_ms, r.f.cpu_ms, r.f.sent,
                r.f.failed);
  }
  return 0;
}
