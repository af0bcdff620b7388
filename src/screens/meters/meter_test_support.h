#ifndef STACJA_SCREENS_METERS_METER_TEST_SUPPORT_H_
#define STACJA_SCREENS_METERS_METER_TEST_SUPPORT_H_

// What the totalizer and tank tests share: a station on the simulated
// forecourt whose operator answers the questions and leaves the pager.

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp852.h"
#include "platform/keys.h"
#include "tables/init_dbf.h"
#include "tables/net.h"
#include "tests/support/station.h"

namespace stacja {

// The whole screen as text.
inline std::string ScreenText(HeadlessConsole& h) {
  std::string out;
  for (int r = 0; r < 25; ++r) out += h.Row(r) + "\n";
  return out;
}

// Answers each question shown (text on the screen) with its key, and
// leaves the pager with Esc: the key comes a moment later, as typed keys
// do (the pager and the readings drop keys already waiting). What the
// screen showed is kept.
class Operator {
 public:
  Operator(SimStation& s, std::vector<std::pair<std::string, int>> answers)
      : s_(s), answers_(std::move(answers)) {
    s_.h().terminal.set_idle_limit_ms(60'000);
    s_.h().terminal.OnWait([this] {
      const std::string screen = ScreenText(s_.h());
      if (screen != last_) seen_ += screen;
      last_ = screen;
      if (s_.h().terminal.KeysLeft()) return;
      if (s_.h().Row(24).find("Keys:") != std::string::npos) {
        ++pages_;
        s_.h().terminal.KeyAfter(100, key::kEsc);
        return;
      }
      for (const auto& [text, answer] : answers_) {
        if (screen.find(text) != std::string::npos) {
          s_.h().terminal.KeyAfter(100, answer);
          return;
        }
      }
    });
  }
  ~Operator() { s_.h().terminal.OnWait(nullptr); }
  // Everything the screen showed at the key waits.
  const std::string& seen() const { return seen_; }
  int pages() const { return pages_; }

 private:
  SimStation& s_;
  std::vector<std::pair<std::string, int>> answers_;
  std::string seen_, last_;
  int pages_ = 0;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// The lines of a report file (CR LF separated; the first is empty).
inline std::vector<std::string> ReportLines(const std::string& path) {
  std::vector<std::string> lines;
  const std::string text = Slurp(path);
  size_t start = 0;
  while (true) {
    const size_t cut = text.find("\r\n", start);
    lines.push_back(
        text.substr(start, cut == std::string::npos ? cut : cut - start));
    if (cut == std::string::npos) break;
    start = cut + 2;
  }
  return lines;
}

inline bool HasLine(const std::vector<std::string>& lines,
                    const std::string& line) {
  for (const std::string& l : lines) {
    if (l == line) return true;
  }
  return false;
}

inline bool HasLineWith(const std::vector<std::string>& lines,
                        const std::string& part) {
  for (const std::string& l : lines) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace stacja

#endif  // STACJA_SCREENS_METERS_METER_TEST_SUPPORT_H_
