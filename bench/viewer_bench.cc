// Figures of the report pager and the text editor on large files.
//
//   stacja_viewer_bench generate FILE LINES   writes a report of LINES lines
//                                            of 100 bytes (CR LF included)
//   stacja_viewer_bench viewer FILE [RUNS]    open to first page, Ctrl-PgDn to
//                                            the last page; peak RSS
//   stacja_viewer_bench editor FILE [RUNS]    load to first screen, one key in
//                                            the middle, save
//
// Times are wall-clock medians over RUNS (default 21) in the real code over
// a terminal that only records when the program waits for a key: a blocking
// wait means the screen is complete. Peak RSS is the process's own
// (getrusage), for the whole run.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "console/console.h"
#include "monitor/runtime.h"
#include "platform/fake/fake_clock.h"
#include "platform/keys.h"
#include "platform/terminal.h"
#include "screens/editor/editor.h"
#include "screens/viewer/viewer.h"

namespace {

using Steady = std::chrono::steady_clock;

double Ms(Steady::time_point a, Steady::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Keys from a script; each wait that may block marks the moment the
// program had finished drawing and went to wait for the operator.
class BenchTerminal : public stacja::Terminal {
 public:
  void Present(stacja::Screen& screen) override { screen.ClearDirty(); }
  int ReadKey(int64_t timeout_ms) override {
    if (timeout_ms == 0) return stacja::key::kNone;  // a look at the keyboard
    waits.push_back(Steady::now());
    if (console != nullptr && waits.size() == 2) row23_at_second_wait = console->screen().Row(23);
    if (keys.empty()) {
      std::fputs("key script ran out\n", stderr);
      std::exit(1);
    }
    int k = keys.front();
    keys.pop_front();
    pressed.push_back(Steady::now());
    return k;
  }
  void Bell() override {}
  void Tone(int, int) override {}
  bool HasColour() const override { return true; }

  std::deque<int> keys;
  std::vector<Steady::time_point> waits, pressed;
  // What the screen's last page row shows at the second wait.
  stacja::Console* console = nullptr;
  std::string row23_at_second_wait;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long PeakRssKb() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

int Generate(const char* path, long lines) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return 1;
  char line[128];
  for (long i = 1; i <= lines; ++i) {
    // 98 characters and CR LF.
    int n = std::snprintf(line, sizeof line, "Wiersz %09ld  DYSTR %02ld  ", i, i % 8 + 1);
    std::fill(line + n, line + 98, '.');
    line[98] = '\r';
    line[99] = '\n';
    if (std::fwrite(line, 1, 100, f) != 100) return 1;
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

int Viewer(const std::string& file, int runs) {
  std::vector<double> open_ms, last_ms;
  std::string last_row;
  for (int i = 0; i < runs; ++i) {
    BenchTerminal t;
    stacja::FakeClock clock;
    stacja::Console console(t, clock);
    stacja::Runtime rt(console, clock);
    t.keys = {stacja::key::kCtrlPgDn, stacja::key::kEsc};
    t.console = &console;
    const auto start = Steady::now();
    stacja::READTEXT(rt, file);
    // waits[0]: the first page is drawn; pressed[0]: Ctrl-PgDn given;
    // waits[1]: the last page is drawn.
    open_ms.push_back(Ms(start, t.waits[0]));
    last_ms.push_back(Ms(t.pressed[0], t.waits[1]));
    if (i == 0) last_row = t.row23_at_second_wait;
  }
  std::printf("viewer %s\n", file.c_str());
  std::printf("  open to first page   median %.3f ms  (max %.3f)\n", Median(open_ms),
              *std::max_element(open_ms.begin(), open_ms.end()));
  std::printf("  Ctrl-PgDn last page  median %.3f ms  (max %.3f)\n", Median(last_ms),
              *std::max_element(last_ms.begin(), last_ms.end()));
  std::printf("  last row shown       %.40s\n", last_row.c_str());
  std::printf("  peak RSS             %ld kB\n", PeakRssKb());
  return 0;
}

int Editor(const std::string& file, int runs) {
  std::string original;
  {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return 1;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) original.append(buf, n);
    std::fclose(f);
  }
  const long lines = std::count(original.begin(), original.end(), '\n');
  std::vector<double> load_ms, key_ms, save_ms;
  for (int i = 0; i < runs; ++i) {
    {
      std::FILE* f = std::fopen(file.c_str(), "wb");
      std::fwrite(original.data(), 1, original.size(), f);
      std::fclose(f);
    }
    BenchTerminal t;
    stacja::FakeClock clock;
    stacja::Console console(t, clock);
    stacja::Runtime rt(console, clock);
    // To the middle a window at a time, one character there, then leave.
    const int pages = static_cast<int>(lines / 2 / 22);
    for (int p = 0; p < pages; ++p) t.keys.push_back(stacja::key::kPgDn);
    t.keys.push_back(stacja::key::kEnd);
    t.keys.push_back('X');
    t.keys.push_back(stacja::key::kEsc);
    const auto start = Steady::now();
    stacja::MEDIT(rt, file);
    const auto end = Steady::now();
    const size_t x = pages + 1;  // index of the 'X' press
    load_ms.push_back(Ms(start, t.waits[0]));
    key_ms.push_back(Ms(t.pressed[x], t.waits[x + 1]));
    save_ms.push_back(Ms(t.pressed[x + 1], end));
  }
  std::printf("editor %s (%zu bytes, %ld lines)\n", file.c_str(), original.size(), lines);
  std::printf("  load to first screen median %.3f ms\n", Median(load_ms));
  std::printf("  key in the middle    median %.3f ms\n", Median(key_ms));
  std::printf("  save (fsync, rename) median %.3f ms\n", Median(save_ms));
  std::printf("  peak RSS             %ld kB\n", PeakRssKb());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: stacja_viewer_bench generate|viewer|editor FILE [N]\n", stderr);
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "generate") return Generate(argv[2], argc > 3 ? std::atol(argv[3]) : 10000000);
  const int runs = argc > 3 ? std::atoi(argv[3]) : 21;
  if (mode == "viewer") return Viewer(argv[2], runs);
  if (mode == "editor") return Editor(argv[2], runs);
  return 2;
}
