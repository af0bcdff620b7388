#ifndef STACJA_PLATFORM_POSIX_CURSES_TERMINAL_H_
#define STACJA_PLATFORM_POSIX_CURSES_TERMINAL_H_

#include <signal.h>

#include <array>
#include <cstdint>
#include <cwchar>
#include <functional>
#include <memory>
#include <utility>

#include "platform/screen.h"
#include "platform/status.h"
#include "platform/terminal.h"

// The curses screen; curses.h itself stays out of this header (its macros
// clash with ordinary names).
struct screen;

namespace stacja {

// Key codes this terminal teaches curses for sequences the terminal
// description may lack (Ctrl with the cursor keys). They lie far above every
// code curses hands out itself.
namespace curses_key {
inline constexpr int kCtrlLeft = 0x2000;
inline constexpr int kCtrlRight = 0x2001;
inline constexpr int kCtrlHome = 0x2002;
inline constexpr int kCtrlEnd = 0x2003;
inline constexpr int kCtrlPgUp = 0x2004;
inline constexpr int kCtrlPgDn = 0x2005;
}  // namespace curses_key

// Our key code for what wget_wch() returned: a curses key code (KEY_UP,
// KEY_F(n), the codes above) when is_key_code, else a character. Characters
// outside ASCII become their code-page-852 byte; kNone for anything without
// a code (a character the code page lacks, KEY_RESIZE, an unknown key).
int TranslateCursesKey(bool is_key_code, wint_t value);

// The Alt code of a key that followed a lone Escape at once, or 0 when the
// two are separate keys: terminals send Alt with a letter as Escape and the
// letter.
int AltCodeAfterEscape(bool is_key_code, wint_t value);

// How a terminal shows colour: 16 (the PC colours directly), 8 (bold stands
// for a bright foreground, backgrounds lose brightness) or 0 (monochrome).
// Each depth needs a colour pair for every combination it can show.
int ColourDepth(bool has_colours, int colours, int colour_pairs);

// How one screen attribute is drawn at a colour depth. fg and bg are curses
// colour numbers; without colour they stay white on black and the flags
// carry the look: reverse when the background is the brighter one.
struct CursesColour {
  short fg = 7;
  short bg = 0;
  bool bold = false;
  bool reverse = false;
  bool invisible = false;
  bool operator==(const CursesColour&) const = default;
};
CursesColour MapAttr(Attr attr, int depth);

// Numbers colour pairs as combinations are first drawn. Pair 0 is white on
// black (the terminal's default colours are set so); the rest are handed
// out from 1 up to the terminal's limit, after which pair 0 stands in.
class ColourPairs {
 public:
  struct Pair {
    short number;
    bool is_new;  // must be defined (init_pair) before use
    bool operator==(const Pair&) const = default;
  };

  explicit ColourPairs(int limit) : limit_(limit) { numbers_.fill(-1); }
  // fg and bg are curses colours 0-15.
  Pair Get(short fg, short bg);

 private:
  int limit_;
  int next_ = 1;
  std::array<short, 256> numbers_;
};

// The real terminal: ncursesw on standard input and output. The 80x25
// screen is drawn at the top left of the terminal; a larger terminal shows
// the rest blank. The keyboard's break keys (Ctrl-C, Ctrl-\) do not stop the
// program: they arrive as ordinary keys.
//
// Termination signals (SIGTERM, SIGHUP, SIGINT sent with kill) are only
// noted when they arrive; ReadKey acts on them, so one that comes while the
// program is busy elsewhere is acted on at the next wait for a key (the
// program waits at least every few seconds). Hang-ups and interrupts that
// were ignored when the program started (nohup) stay ignored.
//
// One instance at a time: the signal handlers and exit hooks serve the
// live one.
class CursesTerminal : public Terminal {
 public:
  // Takes over the terminal: UTF-8 character handling (C.UTF-8 when the
  // locale's is not), raw keyboard, hidden cursor, colours when there are
  // any. Fails, leaving the terminal as it was, when curses cannot start or
  // the terminal is smaller than 80x25; the message is for the operator.
  static Status Open(std::unique_ptr<CursesTerminal>* terminal);
  ~CursesTerminal() override;
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  void Present(Screen& screen) override;
  int ReadKey(int64_t timeout_ms) override;
  void Bell() override;
  // A terminal cannot play a tone: it rings the bell.
  void Tone(int hz, int ms) override;
  bool HasColour() const override { return depth_ > 0; }

  // Gives the terminal back as it was found and puts the signal handling
  // back; safe to call more than once. The destructor, std::exit and an
  // uncaught exception call it. Afterwards nothing is drawn and ReadKey
  // returns kNone at once.
  void Restore();

  // Called by ReadKey with the number of a termination signal that arrived.
  // Without one, ReadKey restores the terminal and lets the signal end the
  // program. A hang-up of the terminal's input counts as SIGHUP.
  void set_on_signal(std::function<void(int signo)> on_signal) {
    on_signal_ = std::move(on_signal);
  }

 private:
  static constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGWINCH};
  static constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

  CursesTerminal() = default;

  void DefineKeys();
  // One key curses already has or the terminal has sent; kNone when none.
  int ReadAvailable();
  // Acts on the signals noted since the last look.
  void HandleSignals();
  void Deliver(int signo);
  void Resize();
  void DrawCell(int row, int col, const Cell& cell);
  void PlaceCursor(int row, int col, bool visible);
  void RestoreSignals();

  ::screen* curses_screen_ = nullptr;
  int depth_ = 0;
  ColourPairs pairs_{0};
  // Per attribute byte, once worked out: curses attributes and pair.
  std::array<uint32_t, 256> look_attrs_{};
  std::array<short, 256> look_pairs_{};
  std::array<bool, 256> look_known_{};
  // The glyph each code-page-852 byte is drawn with.
  std::array<wchar_t, 256> glyphs_{};
  // What the terminal shows, to repaint it after a resize.
  std::array<Cell, kScreenRows * kScreenCols> shown_{};
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  bool cursor_visible_ = false;
  int cursor_state_ = -1;  // last curs_set() value

  bool full_redraw_ = true;
  bool restored_ = false;
  bool input_closed_ = false;
  int pending_key_ = 0;
  int signal_pipe_[2] = {-1, -1};
  std::array<struct sigaction, kSignalCount> old_actions_{};
  bool signals_installed_ = false;
  std::function<void(int)> on_signal_;
};

}  // namespace stacja

#endif  // STACJA_PLATFORM_POSIX_CURSES_TERMINAL_H_
