#ifndef STACJA_CONSOLE_CONSOLE_H_
#define STACJA_CONSOLE_CONSOLE_H_

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "console/colour.h"
#include "platform/screen.h"
#include "console/text_channel.h"
#include "platform/clock.h"
#include "platform/terminal.h"

namespace stacja {

class ActiveField;
class Console;

// Work the program does while it waits for a key, whatever screen waits:
// polling the forecourt. A round checks Console::NextKey() often and ends
// soon after a key is waiting (the key stays for the screen to take).
class IdleWork {
 public:
  virtual ~IdleWork() = default;
  // Runs one round. True when there is more to do at once; false when there
  // is nothing to do for now (the wait then rests on the keyboard for up to
  // kIdleRestMs before the next round).
  virtual bool RunRound(Console& console) = 0;
};

// The text console every screen draws on: the 80x25 screen, the colour
// setting, the cursor, the keyboard with its type-ahead buffer and hot keys,
// and the line output that a report can take over.
class Console {
 public:
  Console(Terminal& terminal, Clock& clock);

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  Clock& clock() { return clock_; }
  Terminal& terminal() { return terminal_; }
  TextChannel& channel() { return channel_; }

  // ---- Colours
  const ColourSetting& colour() const { return colour_; }
  // Applies a colour setting ("" restores the default); returns the one
  // that was in force.
  ColourSetting SetColour(std::string_view setting);
  void SetColour(const ColourSetting& setting) { colour_ = setting; }
  // True unless the display is monochrome.
  bool IsColour() const { return terminal_.HasColour(); }

  // ---- Output
  // Text at row, col in the standard colour (or the first pair of
  // colour_setting); the cursor ends after it.
  void Say(int row, int col, std::string_view cp852);
  void Say(int row, int col, std::string_view cp852, std::string_view colour_setting);
  void SayAttr(int row, int col, std::string_view cp852, Attr attr);
  // Text at the cursor.
  void Out(std::string_view cp852);
  // Line output: to the start of the next row (scrolling the screen up at
  // the last row) and the text; into the report file while one is open.
  void QOut(std::string_view cp852);
  // Line output on the same line.
  void QQOut(std::string_view cp852);
  // Blanks in the standard colour.
  void Clear(int top, int left, int bottom, int right);
  // Clears the screen; the cursor goes to 0, 0.
  void Cls();
  // A frame in the standard colour: style 1 single, 2 double lines. Equal
  // rows give a horizontal line, equal columns a vertical one; the inside is
  // left as it is.
  void Box(int top, int left, int bottom, int right, int style);
  void Box(int top, int left, int bottom, int right, int style,
           std::string_view colour_setting);
  Region SaveRegion(int top, int left, int bottom, int right) const {
    return screen_.Save(top, left, bottom, right);
  }
  void RestoreRegion(const Region& region) { screen_.Restore(region); }

  // ---- Cursor
  int Row() const { return screen_.cursor_row(); }
  int Col() const { return screen_.cursor_col(); }
  void SetPos(int row, int col) { screen_.SetCursor(row, col); }
  bool CursorVisible() const { return screen_.cursor_visible(); }
  void SetCursorVisible(bool visible) { screen_.SetCursorVisible(visible); }

  // ---- Keyboard
  // Waits up to seconds for a key (0: without limit) and returns it, or
  // key::kNone when the time ran out. Keys stuffed into the buffer come
  // first. While it waits it runs the idle work, round after round; a key
  // typed during a round is kept and returned after it.
  int Inkey(double seconds);
  // A key if one is waiting, without waiting.
  int PollKey();
  // The next key without taking it (key::kNone when none is waiting).
  int NextKey();
  int LastKey() const { return last_key_; }
  // Replaces the type-ahead buffer with these keys.
  void Keyboard(std::initializer_list<int> codes);
  void PushKey(int code) { typeahead_.push_back(code); }
  void ClearTypeahead() { typeahead_.clear(); }

  // ---- Idle work (see IdleWork). The work is owned by the caller and must
  // outlive its setting; nullptr removes it.
  static constexpr int64_t kIdleRestMs = 1000;
  void SetIdleWork(IdleWork* work) { idle_work_ = work; }
  // True while key waits run the idle work (set, and not held off).
  bool IdleWorkRuns() const { return idle_work_ != nullptr && idle_held_ == 0; }
  // Holds the idle work off for its lifetime: long bus work of the
  // program's own (a price download, a totalizer or tank reading) must not
  // be interleaved with polling. Also held while a round runs, so that a
  // wait inside a round (a message window) does not start another.
  class HoldIdleWork {
   public:
    explicit HoldIdleWork(Console& console) : console_(console) { ++console_.idle_held_; }
    ~HoldIdleWork() { --console_.idle_held_; }
    HoldIdleWork(const HoldIdleWork&) = delete;
    HoldIdleWork& operator=(const HoldIdleWork&) = delete;

   private:
    Console& console_;
  };

  // Hot keys work inside menus and entry forms. Binds code to action (an
  // empty action unbinds it) and returns the action it had before.
  std::function<void()> SetKey(int code, std::function<void()> action);
  void ClearKey(int code) { hot_keys_.erase(code); }
  bool HasHotKey(int code) const { return hot_keys_.count(code) != 0; }
  // Runs the hot key's action; false when the key has none.
  bool RunHotKey(int code);

  // Ends the entry form being read (the hot-key action CLEAR_GETS); with no
  // form being read there is nothing to end.
  void ClearGets() { clear_gets_ = true; }
  // Taken by the entry form after each hot key.
  bool TakeClearGets() {
    bool was = clear_gets_;
    clear_gets_ = false;
    return was;
  }

  // The field of the entry form being read while a hot key's action runs;
  // nullptr outside an entry form. See console/active_field.h.
  ActiveField* active_field() const { return active_field_; }
  // Makes field the active one for its lifetime (nullptr: none), then
  // brings back the one before.
  class ActiveFieldScope {
   public:
    ActiveFieldScope(Console& console, ActiveField* field)
        : console_(console), outer_(console.active_field_) {
      console_.active_field_ = field;
    }
    ~ActiveFieldScope() { console_.active_field_ = outer_; }
    ActiveFieldScope(const ActiveFieldScope&) = delete;
    ActiveFieldScope& operator=(const ActiveFieldScope&) = delete;

   private:
    Console& console_;
    ActiveField* outer_;
  };

  bool insert_mode() const { return insert_mode_; }
  void set_insert_mode(bool on) { insert_mode_ = on; }
  bool confirm_mode() const { return confirm_mode_; }
  void set_confirm_mode(bool on) { confirm_mode_ = on; }

  // ---- Notices: program-wide news kept on the bottom row in front of
  // every screen (the screen's own row 24 is not touched). One per slot; the
  // lowest slot with text is shown: recording stopped, link down, a tank
  // alarm, then a report's news (a remote price download).
  enum NoticeSlot {
    kNoticeRecording = 0,
    kNoticeLink = 1,
    kNoticeAlarm = 2,
    kNoticeReport = 3,
    kNoticeSlots = 4
  };
  // Sets (or with empty text clears) a slot's notice.
  void SetNotice(NoticeSlot slot, std::string_view cp852, Attr attr = 0x4F);
  const std::string& Notice(NoticeSlot slot) const { return notices_[slot].text; }

  void Bell() { terminal_.Bell(); }
  void Tone(int hz, int ms) { terminal_.Tone(hz, ms); }
  // Shows what was drawn; every key wait does it first.
  void Flush() { terminal_.Present(screen_); }

 private:
  Terminal& terminal_;
  Clock& clock_;
  Screen screen_;
  ColourSetting colour_;
  TextChannel channel_;
  std::deque<int> typeahead_;
  std::map<int, std::function<void()>> hot_keys_;
  struct NoticeText {
    std::string text;
    Attr attr = 0x4F;
  };
  NoticeText notices_[kNoticeSlots];
  IdleWork* idle_work_ = nullptr;
  int idle_held_ = 0;
  int last_key_ = 0;
  bool clear_gets_ = false;
  ActiveField* active_field_ = nullptr;
  bool insert_mode_ = true;
  bool confirm_mode_ = true;
};

// True when the file exists; blanks in the name are removed first and case
// does not matter.
bool FILE_X(std::string_view name);

}  // namespace stacja

#endif  // STACJA_CONSOLE_CONSOLE_H_
