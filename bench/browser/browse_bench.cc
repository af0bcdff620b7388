// The transaction browser on a big transaction table while another program
// appends to it: how long until the first screen is shown, how long each
// PgUp takes (from the key to the next key wait, the page painted), and
// whether memory stays flat.
//
// The table: 1,000,000 transaction rows, the last 10,000 of them deleted; a
// second process appends a row about every millisecond (locked appends, as
// the transaction writer does) for the whole run, so the newest rows lie
// beyond the deleted ones.
//
// Usage: stacja_browse_bench [DIR] [PGUPS]   (default DIR: a fresh
// directory under /tmp; PGUPS: 3000)

#include <signal.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "console/headless_console.h"
#include "engine/work_area.h"
#include "monitor/runtime.h"
#include "platform/keys.h"
#include "platform/number_text.h"
#include "screens/cdow_browser.h"
#include "tables/init_dbf.h"
#include "tables/net.h"
#include "tables/tworz.h"

namespace {

using namespace stacja;
using Steady = std::chrono::steady_clock;

constexpr uint32_t kRows = 1'000'000;
constexpr uint32_t kDeletedAtEnd = 10'000;

long RssKb(const char* which) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(which, 0) == 0) return std::atol(line.c_str() + std::string(which).size());
  }
  return -1;
}

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time this thread has used, in ms: tells the program's own work from
// waiting for a core on a busy machine.
double CpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Summary {
  double median, p99, max;
};

Summary Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}

// A transaction row image of the table at area.
std::string Row(WorkArea& area, uint32_t n) {
  std::string image = area.table()->BlankRecord();
  char index[9];
  std::snprintf(index, sizeof index, "R%07u", n % 10'000'000);
  area.SetInImage(&image, "DATA", "20261213");
  area.SetInImage(&image, "CZAS", "10:15:42");
  area.SetInImage(&image, "DYSTRYBUTO", "2");
  area.SetInImage(&image, "NR_WEZA", "1");
  area.SetInImage(&image, "WAZ", "PB95");
  area.SetInImage(&image, "INDEKS", index);
  area.SetInImage(&image, "LITRY", FormatNumber((n % 9000) / 100.0, 8, 2));
  return image;
}

// Writes the table straight to the file: kRows rows, the last kDeletedAtEnd
// marked deleted.
void MakeTable(Runtime& rt, const std::string& path) {
  if (!TWORZ_CDOW(rt, path, STACJA_WHERE())) std::exit(2);
  WorkArea& area = rt.areas.Select(kAreaCdow);
  if (!area.Use(path, "cdow", /*exclusive=*/true).ok()) std::exit(2);
  const int length = area.table()->record_length();
  const long header = area.table()->header_length();
  std::FILE* f = std::fopen((path + ".dbf").c_str(), "r+b");
  std::fseek(f, header, SEEK_SET);
  std::string batch;
  for (uint32_t n = 1; n <= kRows; ++n) {
    std::string image = Row(area, n);
    if (n > kRows - kDeletedAtEnd) image[0] = '*';
    batch += image;
    if (batch.size() > (1 << 20) || n == kRows) {
      std::fwrite(batch.data(), 1, batch.size(), f);
      batch.clear();
    }
  }
  std::fputc(0x1A, f);
  unsigned char count[4] = {kRows & 0xFF, (kRows >> 8) & 0xFF, (kRows >> 16) & 0xFF, kRows >> 24};
  std::fseek(f, 4, SEEK_SET);
  std::fwrite(count, 1, 4, f);
  std::fclose(f);
  area.Close();
  (void)length;
}

// The other program: appends a row about every millisecond until killed.
pid_t StartAppender(const std::string& path) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  HeadlessConsole h;
  Runtime rt(h.console, h.clock);
  WorkArea& area = rt.areas.Select(kAreaCdow);
  if (!area.Use(path, "cdow", /*exclusive=*/false).ok()) _exit(3);
  for (uint32_t n = kRows + 1;; ++n) {
    if (ADD_REC(rt, 1, Row(area, n))) area.Unlock();
    usleep(1000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "";
  if (dir.empty()) {
    char tmpl[] = "/tmp/stacja-browse-bench.XXXXXX";
    dir = mkdtemp(tmpl);
  }
  const int pgups = argc > 2 ? std::atoi(argv[2]) : 3000;
  if (chdir(dir.c_str()) != 0) return 2;

  HeadlessConsole h;
  Runtime rt(h.console, h.clock);
  const auto made = Steady::now();
  MakeTable(rt, "cdow");
  std::printf("table: %u rows (%u deleted at the end) made in %.0f ms in %s\n", kRows,
              kDeletedAtEnd, Ms(Steady::now() - made), dir.c_str());
  if (!INIT_CDOW(rt)) return 2;

  // Time to the first screen, over several openings: the browser looks for
  // the newest row from the end of the table.
  auto open_times = [&](std::vector<double>* times) {
    for (int i = 0; i < 21; ++i) {
      Steady::time_point started;
      bool seen = false;
      h.terminal.OnWait([&] {
        if (!seen) {
          seen = true;
          times->push_back(Ms(Steady::now() - started));
        }
      });
      h.terminal.Keys({key::kEsc});
      started = Steady::now();
      DBU_CDOW(rt);
    }
  };
  // First with the deleted rows last, then while the other process appends
  // after them.
  std::vector<double> first_gap, first;
  open_times(&first_gap);
  const long rss_first = RssKb("VmRSS:");
  const pid_t appender = StartAppender("cdow");
  usleep(200'000);  // the appender is under way
  open_times(&first);

  // PgUp after PgUp from the newest row.
  std::vector<double> pages, pages_cpu;
  double pressed_cpu = 0;
  std::vector<long> rss;
  Steady::time_point pressed;
  int waits = 0;
  h.terminal.OnWait([&] {
    const auto now = Steady::now();
    const double cpu = CpuMs();
    if (waits > 0) {
      pages.push_back(Ms(now - pressed));
      pages_cpu.push_back(cpu - pressed_cpu);
    }
    if (waits % 500 == 0) rss.push_back(RssKb("VmRSS:"));
    h.terminal.Keys({waits < pgups ? key::kPgUp : key::kEsc});
    ++waits;
    pressed = Steady::now();
    pressed_cpu = CpuMs();
  });
  const uint32_t before = rt.areas.Select(kAreaCdow).LastRec();
  DBU_CDOW(rt);
  const uint32_t after = rt.areas.Select(kAreaCdow).LastRec();
  kill(appender, SIGKILL);
  waitpid(appender, nullptr, 0);

  const Summary g = Summarise(first_gap);
  const Summary f = Summarise(first);
  const Summary p = Summarise(pages);
  const Summary pc = Summarise(pages_cpu);
  std::printf("first screen, %u deleted rows last: median %.2f ms, max %.2f ms (%zu openings)\n",
              kDeletedAtEnd, g.median, g.max, first_gap.size());
  std::printf("first screen, while appending:   median %.2f ms, max %.2f ms (%zu openings)\n",
              f.median, f.max, first.size());
  std::printf("PgUp:         median %.3f ms, p99 %.3f ms, max %.3f ms (%zu pages, %u rows)\n",
              p.median, p.p99, p.max, pages.size(), static_cast<unsigned>(pages.size() * 19));
  std::printf("PgUp CPU time: median %.3f ms, p99 %.3f ms, max %.3f ms\n", pc.median, pc.p99,
              pc.max);
  std::printf("appended by the other process while paging: %u rows\n", after - before);
  std::printf("memory: VmRSS %ld kB after the first screen;", rss_first);
  for (long kb : rss) std::printf(" %ld", kb);
  std::printf(" kB every 500 pages; VmHWM %ld kB\n", RssKb("VmHWM:"));
  std::ifstream load("/proc/loadavg");
  std::string loadavg;
  std::getline(load, loadavg);
  std::printf("load average at the end: %s (%ld cores)\n", loadavg.c_str(), sysconf(_SC_NPROCESSORS_ONLN));
  const double worst_cpu = pc.max, worst_p99 = std::max({g.p99, f.p99, p.p99});
  std::printf("goal, under 20 ms: every page's CPU time %s (max %.2f ms); p99 wall time %s (%.2f ms);"
              " max wall time %s (%.2f ms)\n",
              worst_cpu < 20 ? "met" : "NOT met", worst_cpu, worst_p99 < 20 ? "met" : "NOT met",
              worst_p99, std::max({g.max, f.max, p.max}) < 20 ? "met" : "not met",
              std::max({g.max, f.max, p.max}));
  if (argc <= 1) {
    std::remove("cdow.dbf");
    rmdir(dir.c_str());
  }
  return 0;
}
