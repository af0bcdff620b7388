#include "platform/fake/headless_terminal.h"

#include <algorithm>

#include "platform/keys.h"

namespace stacja {

void HeadlessTerminal::Keys(std::initializer_list<int> codes) {
  for (int code : codes) {
    int64_t at = script_.empty() ? clock_.MonotonicMs()
                                 : std::max(script_.back().at_ms, clock_.MonotonicMs());
    script_.push_back({at, code});
  }
}

void HeadlessTerminal::Type(std::string_view cp852) {
  for (unsigned char ch : cp852) Keys({static_cast<int>(ch)});
}

void HeadlessTerminal::KeyAfter(int64_t delay_ms, int code) {
  script_.push_back({clock_.MonotonicMs() + delay_ms, code});
}

void HeadlessTerminal::Present(Screen& screen) {
  ++presents_;
  screen.ClearDirty();
}

int HeadlessTerminal::ReadKey(int64_t timeout_ms) {
  ++waits_;
  if (on_wait_) on_wait_();
  int64_t now = clock_.MonotonicMs();
  if (!script_.empty()) empty_since_ms_ = -1;
  if (!script_.empty()) {
    const Scripted& next = script_.front();
    if (next.at_ms <= now) {
      int code = next.code;
      script_.pop_front();
      return code;
    }
    if (timeout_ms < 0 || next.at_ms <= now + timeout_ms) {
      clock_.Advance(next.at_ms - now);
      int code = next.code;
      script_.pop_front();
      return code;
    }
  }
  if (timeout_ms < 0) throw ScriptExhausted();
  if (script_.empty()) {
    if (empty_since_ms_ < 0) empty_since_ms_ = now;
    if (now - empty_since_ms_ > idle_limit_ms_) throw ScriptExhausted();
  }
  clock_.Advance(timeout_ms);
  return key::kNone;
}

}  // namespace stacja
