#ifndef STACJA_PLATFORM_FAKE_HEADLESS_TERMINAL_H_
#define STACJA_PLATFORM_FAKE_HEADLESS_TERMINAL_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "platform/fake/fake_clock.h"
#include "platform/terminal.h"

namespace stacja {

// Thrown when the program waits for a key without limit and the script has
// none left: a test that forgot a key fails instead of hanging.
class ScriptExhausted : public std::runtime_error {
 public:
  ScriptExhausted() : std::runtime_error("the key script ran out") {}
};

// A terminal without a display: keys come from a script, waits run on the
// fake clock. A scripted key may carry the virtual time at which it is
// pressed; a wait that reaches that time returns it then.
class HeadlessTerminal : public Terminal {
 public:
  explicit HeadlessTerminal(FakeClock& clock) : clock_(clock) {}

  // Queues keys pressed at once (now, or when the one before them was).
  void Keys(std::initializer_list<int> codes);
  // Queues the bytes of a code-page-852 text as typed keys.
  void Type(std::string_view cp852);
  // Queues a key pressed delay_ms after the current virtual time.
  void KeyAfter(int64_t delay_ms, int code);
  bool KeysLeft() const { return !script_.empty(); }
  // A program that does work while it waits (polling) never waits without
  // limit; once the script is empty and this much virtual time has passed
  // in waits, a wait throws ScriptExhausted as an unlimited one does.
  void set_idle_limit_ms(int64_t ms) { idle_limit_ms_ = ms; }
  // Called (with the current virtual time) each time the program waits for
  // a key, before the script is consulted: lets a test act at a moment.
  void OnWait(std::function<void()> hook) { on_wait_ = std::move(hook); }

  void Present(Screen& screen) override;
  int ReadKey(int64_t timeout_ms) override;
  void Bell() override { ++bells_; }
  void Tone(int, int) override { ++tones_; }
  bool HasColour() const override { return colour_; }

  void set_colour(bool colour) { colour_ = colour; }
  int bells() const { return bells_; }
  int tones() const { return tones_; }
  int presents() const { return presents_; }
  int waits() const { return waits_; }

 private:
  struct Scripted {
    int64_t at_ms;  // monotonic time from which the key is there
    int code;
  };

  FakeClock& clock_;
  std::deque<Scripted> script_;
  std::function<void()> on_wait_;
  bool colour_ = true;
  int bells_ = 0;
  int tones_ = 0;
  int presents_ = 0;
  int waits_ = 0;
  int64_t idle_limit_ms_ = 3'600'000;
  int64_t empty_since_ms_ = -1;  // when the script was found empty
};

}  // namespace stacja

#endif  // STACJA_PLATFORM_FAKE_HEADLESS_TERMINAL_H_
