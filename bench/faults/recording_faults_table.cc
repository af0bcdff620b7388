// Prints, as a Markdown table, what becomes of a fuelling when each write,
// fsync and rename of the step that records it fails (ENOSPC, EIO) or the
// program stops there: how many calls the step makes, which of them were
// met, and how many fuellings were lost, recorded twice or left waiting
// after the program went on and was restarted.
//
// Usage: stacja_recording_faults [--calls]   (--calls: one line per call)

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/recording_faults.h"

int main(int argc, char** argv) {
  using namespace stacja;
  const bool calls = argc > 1 && std::strcmp(argv[1], "--calls") == 0;
  std::printf("| Fault | Calls failed in turn | Lost | Twice | Still waiting |\n");
  std::printf("|---|---|---|---|---|\n");
  int bad = 0;
  std::vector<std::string> lines;
  for (FaultMode mode : {FaultMode::kNoSpace, FaultMode::kIoError, FaultMode::kStop}) {
    std::vector<FaultRun> runs;
    const Status s = RunEveryFault(mode, &runs);
    if (!s.ok()) {
      std::fprintf(stderr, "%s: %s\n", FaultModeName(mode), s.ToString().c_str());
      return 2;
    }
    std::map<std::string, int> per_call;
    int lost = 0, twice = 0, waiting = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
      const FaultRun& r = runs[i];
      ++per_call[r.at];
      lost += r.lost();
      twice += r.twice();
      waiting += r.pending && r.rows == 0;
      if (calls) {
        lines.push_back(std::string(FaultModeName(mode)) + " " + std::to_string(i + 1) + " " +
                        r.at + ": rows " + std::to_string(r.rows) +
                        (r.pending ? ", still in the dispenser row" : ""));
      }
    }
    std::string met;
    for (const auto& [call, n] : per_call) {
      met += (met.empty() ? "" : ", ") + call + (n > 1 ? " ×" + std::to_string(n) : "");
    }
    std::printf("| %s | %zu: %s | %d | %d | %d |\n", FaultModeName(mode), runs.size(),
                met.c_str(), lost, twice, waiting);
    bad += lost + twice + waiting;
  }
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return bad == 0 ? 0 : 1;
}
