#include "console/console.h"

#include <algorithm>
#include <cmath>

#include "platform/cp852.h"
#include "platform/keys.h"
#include "platform/file_names.h"

namespace stacja {

namespace {

// Frame characters in the order top-left, top, top-right, right,
// bottom-right, bottom, bottom-left, left.
constexpr const char* kFrameSingle = "┌─┐│┘─└│";
constexpr const char* kFrameDouble = "╔═╗║╝═╚║";

}  // namespace

Console::Console(Terminal& terminal, Clock& clock)
    : terminal_(terminal), clock_(clock) {}

ColourSetting Console::SetColour(std::string_view setting) {
  ColourSetting before = colour_;
  colour_.Apply(setting);
  return before;
}

void Console::Say(int row, int col, std::string_view cp852) {
  SayAttr(row, col, cp852, colour_.standard);
}

void Console::Say(int row, int col, std::string_view cp852,
                  std::string_view colour_setting) {
  SayAttr(row, col, cp852, ColourSetting::Parse(colour_setting).standard);
}

void Console::SayAttr(int row, int col, std::string_view cp852, Attr attr) {
  screen_.Write(row, col, cp852, attr);
  screen_.SetCursor(row, col + static_cast<int>(cp852.size()));
}

void Console::Out(std::string_view cp852) {
  SayAttr(screen_.cursor_row(), screen_.cursor_col(), cp852, colour_.standard);
}

void Console::QOut(std::string_view cp852) {
  if (channel_.to_file()) {
    channel_.NewLine(cp852);
    return;
  }
  int row = screen_.cursor_row();
  if (row >= kScreenRows - 1) {
    screen_.ScrollUp(0, 0, kScreenRows - 1, kScreenCols - 1, colour_.standard);
  } else {
    ++row;
  }
  SayAttr(row, 0, cp852, colour_.standard);
}

void Console::QQOut(std::string_view cp852) {
  if (channel_.to_file()) {
    channel_.SameLine(cp852);
    return;
  }
  Out(cp852);
}

void Console::Clear(int top, int left, int bottom, int right) {
  screen_.Fill(top, left, bottom, right, ' ', colour_.standard);
  screen_.SetCursor(top, left);
}

void Console::Cls() {
  Clear(0, 0, kScreenRows - 1, kScreenCols - 1);
  screen_.SetCursor(0, 0);
}

void Console::Box(int top, int left, int bottom, int right, int style) {
  std::string frame = Cp852(style == 2 ? kFrameDouble : kFrameSingle);
  const unsigned char tl = frame[0], top_ch = frame[1], tr = frame[2], right_ch = frame[3],
                      br = frame[4], bottom_ch = frame[5], bl = frame[6], left_ch = frame[7];
  Attr a = colour_.standard;
  if (top == bottom) {
    screen_.Fill(top, left, top, right, top_ch, a);
  } else if (left == right) {
    screen_.Fill(top, left, bottom, left, left_ch, a);
  } else {
    screen_.Put(top, left, tl, a);
    screen_.Fill(top, left + 1, top, right - 1, top_ch, a);
    screen_.Put(top, right, tr, a);
    screen_.Fill(top + 1, right, bottom - 1, right, right_ch, a);
    screen_.Put(bottom, right, br, a);
    screen_.Fill(bottom, left + 1, bottom, right - 1, bottom_ch, a);
    screen_.Put(bottom, left, bl, a);
    screen_.Fill(top + 1, left, bottom - 1, left, left_ch, a);
  }
  screen_.SetCursor(top + 1, left + 1);
}

void Console::Box(int top, int left, int bottom, int right, int style,
                  std::string_view colour_setting) {
  ColourSetting before = SetColour(colour_setting);
  Box(top, left, bottom, right, style);
  colour_ = before;
}

int Console::Inkey(double seconds) {
  Flush();
  if (!typeahead_.empty()) {
    last_key_ = typeahead_.front();
    typeahead_.pop_front();
    return last_key_;
  }
  int64_t timeout_ms = seconds > 0 ? std::llround(seconds * 1000.0) : -1;
  if (seconds > 0 && timeout_ms == 0) timeout_ms = 1;
  if (!IdleWorkRuns()) {
    int code = terminal_.ReadKey(timeout_ms);
    if (code != key::kNone) last_key_ = code;
    return code;
  }
  // A key typed already (during the last round, or while the screen was
  // busy) is taken before any more work: typing ahead never waits on the
  // forecourt.
  if (PollKey() != key::kNone) return last_key_;
  // Rounds of idle work until a key comes or the time runs out. A round
  // that has nothing to do makes the wait rest on the keyboard for a while,
  // so an idle program sleeps in the kernel instead of spinning.
  const int64_t deadline = timeout_ms < 0 ? -1 : clock_.MonotonicMs() + timeout_ms;
  while (true) {
    bool more;
    {
      HoldIdleWork hold(*this);
      more = idle_work_->RunRound(*this);
    }
    if (PollKey() != key::kNone) return last_key_;
    const int64_t now = clock_.MonotonicMs();
    if (deadline >= 0 && now >= deadline) return key::kNone;
    if (more) continue;
    int64_t rest = kIdleRestMs;
    if (deadline >= 0) rest = std::min(rest, deadline - now);
    Flush();
    int code = terminal_.ReadKey(rest);
    if (code != key::kNone) {
      last_key_ = code;
      return code;
    }
    if (deadline >= 0 && clock_.MonotonicMs() >= deadline) return key::kNone;
    if (!IdleWorkRuns()) return Inkey(deadline < 0 ? 0 : (deadline - clock_.MonotonicMs()) / 1000.0);
  }
}

void Console::SetNotice(NoticeSlot slot, std::string_view cp852, Attr attr) {
  notices_[slot] = NoticeText{std::string(cp852), attr};
  for (const NoticeText& n : notices_) {
    if (!n.text.empty()) {
      screen_.SetStatusLine(n.text, n.attr);
      return;
    }
  }
  screen_.SetStatusLine("", 0x07);
}

int Console::PollKey() {
  if (NextKey() == key::kNone) return key::kNone;
  last_key_ = typeahead_.front();
  typeahead_.pop_front();
  return last_key_;
}

int Console::NextKey() {
  if (typeahead_.empty()) {
    Flush();
    int code = terminal_.ReadKey(0);
    if (code != key::kNone) typeahead_.push_back(code);
  }
  return typeahead_.empty() ? key::kNone : typeahead_.front();
}

void Console::Keyboard(std::initializer_list<int> codes) {
  typeahead_.assign(codes.begin(), codes.end());
}

std::function<void()> Console::SetKey(int code, std::function<void()> action) {
  std::function<void()> before;
  auto it = hot_keys_.find(code);
  if (it != hot_keys_.end()) {
    before = std::move(it->second);
    hot_keys_.erase(it);
  }
  if (action) hot_keys_[code] = std::move(action);
  return before;
}

bool Console::RunHotKey(int code) {
  auto it = hot_keys_.find(code);
  if (it == hot_keys_.end()) return false;
  // Copy: the action may rebind its own key.
  std::function<void()> action = it->second;
  action();
  return true;
}

bool FILE_X(std::string_view name) {
  std::string no_blanks;
  for (char ch : name) {
    if (ch != ' ') no_blanks += ch;
  }
  if (no_blanks.empty()) return false;
  return FileExistsAnyCase(no_blanks);
}

}  // namespace stacja
