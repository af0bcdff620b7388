#include "platform/posix/curses_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "platform/cp852.h"
#include "platform/keys.h"

#define NCURSES_NOMACROS
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

namespace stacja {

namespace {

static_assert(sizeof(attr_t) <= sizeof(uint32_t));

// PC colour order (blue is 1, red 4) to curses order (red is 1, blue 4).
constexpr short kPcToCurses[8] = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                  COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                  COLOR_YELLOW, COLOR_WHITE};

// How bright each PC colour looks (luma of the VGA palette): decides which
// attributes look inverse on a monochrome terminal.
constexpr int kLuma[16] = {0,  19,  100, 119, 51,  70,  101, 170,
                           85, 104, 185, 204, 136, 155, 236, 255};

short CursesColourOf(int pc) {
  return static_cast<short>(kPcToCurses[pc & 7] + (pc & 8));
}

// A character typed outside ASCII as its code-page-852 byte, or 0. Only
// bytes of the upper half count: the lower half's glyphs (arrows, "§" as
// 0x15) would turn into key codes.
int UpperHalfByte(wint_t c) {
  unsigned char byte = UnicodeToCp852(static_cast<char32_t>(c));
  if (byte >= 0x80) return byte;
  for (int b = 0x80; b <= 0xFF; ++b) {
    if (Cp852ToUnicode(static_cast<unsigned char>(b)) == c) return b;
  }
  return 0;
}

// The live terminal, for the exit and terminate hooks, and the write end of
// its signal pipe, for the handlers.
CursesTerminal* g_live = nullptr;
volatile sig_atomic_t g_signal_fd = -1;
std::terminate_handler g_previous_terminate = nullptr;

extern "C" void NoteSignal(int signo) {
  int saved = errno;
  int fd = g_signal_fd;
  if (fd >= 0) {
    unsigned char byte = static_cast<unsigned char>(signo);
    ssize_t written = write(fd, &byte, 1);
    (void)written;  // a full pipe already holds a note to act on
  }
  errno = saved;
}

void RestoreLiveTerminal() {
  if (g_live != nullptr) g_live->Restore();
}

[[noreturn]] void RestoreAndTerminate() {
  RestoreLiveTerminal();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

bool CodesetIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 ||
                                std::strcmp(codeset, "utf8") == 0);
}

struct KeySequence {
  const char* sequence;
  int code;
};

// Ctrl with the cursor keys as xterm and rxvt send them; these replace
// whatever the terminal description binds the sequences to.
constexpr KeySequence kCtrlKeys[] = {
    {"\x1b[1;5D", curses_key::kCtrlLeft}, {"\x1b[1;5C", curses_key::kCtrlRight},
    {"\x1b[1;5H", curses_key::kCtrlHome}, {"\x1b[1;5F", curses_key::kCtrlEnd},
    {"\x1b[5;5~", curses_key::kCtrlPgUp}, {"\x1b[6;5~", curses_key::kCtrlPgDn},
    {"\x1bOd", curses_key::kCtrlLeft},    {"\x1bOc", curses_key::kCtrlRight},
    {"\x1b[7^", curses_key::kCtrlHome},   {"\x1b[8^", curses_key::kCtrlEnd},
    {"\x1b[5^", curses_key::kCtrlPgUp},   {"\x1b[6^", curses_key::kCtrlPgDn},
};

// The same keys by their terminal-description names, for terminals whose
// sequences differ from the above.
struct NamedKey {
  const char* name;
  int code;
};
constexpr NamedKey kCtrlKeyNames[] = {
    {"kLFT5", curses_key::kCtrlLeft}, {"kRIT5", curses_key::kCtrlRight},
    {"kHOM5", curses_key::kCtrlHome}, {"kEND5", curses_key::kCtrlEnd},
    {"kPRV5", curses_key::kCtrlPgUp}, {"kNXT5", curses_key::kCtrlPgDn},
};

// Sequences common terminals send for plain keys, taught only where the
// terminal description leaves them unbound: a terminal set up under the
// wrong name still gives cursor keys instead of Escape and letters.
constexpr KeySequence kFallbackKeys[] = {
    {"\x1b[A", KEY_UP},      {"\x1b[B", KEY_DOWN},    {"\x1b[C", KEY_RIGHT},
    {"\x1b[D", KEY_LEFT},    {"\x1bOA", KEY_UP},      {"\x1bOB", KEY_DOWN},
    {"\x1bOC", KEY_RIGHT},   {"\x1bOD", KEY_LEFT},    {"\x1b[H", KEY_HOME},
    {"\x1b[F", KEY_END},     {"\x1bOH", KEY_HOME},    {"\x1bOF", KEY_END},
    {"\x1b[1~", KEY_HOME},   {"\x1b[4~", KEY_END},    {"\x1b[7~", KEY_HOME},
    {"\x1b[8~", KEY_END},    {"\x1b[2~", KEY_IC},     {"\x1b[3~", KEY_DC},
    {"\x1b[5~", KEY_PPAGE},  {"\x1b[6~", KEY_NPAGE},  {"\x1bOP", KEY_F(1)},
    {"\x1bOQ", KEY_F(2)},    {"\x1bOR", KEY_F(3)},    {"\x1bOS", KEY_F(4)},
    {"\x1b[11~", KEY_F(1)},  {"\x1b[12~", KEY_F(2)},  {"\x1b[13~", KEY_F(3)},
    {"\x1b[14~", KEY_F(4)},  {"\x1b[15~", KEY_F(5)},  {"\x1b[17~", KEY_F(6)},
    {"\x1b[18~", KEY_F(7)},  {"\x1b[19~", KEY_F(8)},  {"\x1b[20~", KEY_F(9)},
    {"\x1b[21~", KEY_F(10)}, {"\x1b[23~", KEY_F(11)}, {"\x1b[24~", KEY_F(12)},
    {"\x1b[Z", KEY_BTAB},
};

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int TranslateCursesKey(bool is_key_code, wint_t value) {
  if (!is_key_code) {
    if (value == '\r' || value == '\n') return key::kEnter;
    if (value == 127) return key::kBackspace;
    // Ctrl-C is the break key: it neither stops the program nor acts as
    // the key that shares its code (PgDn would open the lit menu item).
    if (value == 3) return key::kNone;
    // The other control characters are the classic codes.
    if (value < 128) return static_cast<int>(value);
    return UpperHalfByte(value);
  }
  int code = static_cast<int>(value);
  if (code >= KEY_F(1) && code <= KEY_F(63)) {
    // xterm numbers modified function keys on: +12 Shift, +24 Ctrl,
    // +36 Ctrl-Shift, +48 Alt, +60 Alt-Shift (F1-F3 only).
    int n = code - KEY_F0 - 1;
    int modifier = n / 12;
    return FunctionKeyCode(n % 12 + 1, modifier == 1,
                           modifier == 2 || modifier == 3, modifier >= 4);
  }
  switch (code) {
    case KEY_UP:
    case KEY_SR:  // Shift-Up
      return key::kUp;
    case KEY_DOWN:
    case KEY_SF:  // Shift-Down
      return key::kDown;
    case KEY_LEFT:
    case KEY_SLEFT:
      return key::kLeft;
    case KEY_RIGHT:
    case KEY_SRIGHT:
      return key::kRight;
    case KEY_HOME:
    case KEY_SHOME:
    case KEY_A1:
    case KEY_FIND:
      return key::kHome;
    case KEY_END:
    case KEY_SEND:
    case KEY_C1:
    case KEY_SELECT:
      return key::kEnd;
    case KEY_PPAGE:
    case KEY_SPREVIOUS:
    case KEY_A3:
      return key::kPgUp;
    case KEY_NPAGE:
    case KEY_SNEXT:
    case KEY_C3:
      return key::kPgDn;
    case KEY_IC:
    case KEY_SIC:
      return key::kIns;
    case KEY_DC:
    case KEY_SDC:
      return key::kDel;
    case KEY_BACKSPACE:
      return key::kBackspace;
    case KEY_ENTER:
      return key::kEnter;
    case KEY_BTAB:
      return key::kShiftTab;
    case curses_key::kCtrlLeft:
      return key::kCtrlLeft;
    case curses_key::kCtrlRight:
      return key::kCtrlRight;
    case curses_key::kCtrlHome:
      return key::kCtrlHome;
    case curses_key::kCtrlEnd:
      return key::kCtrlEnd;
    case curses_key::kCtrlPgUp:
      return key::kCtrlPgUp;
    case curses_key::kCtrlPgDn:
      return key::kCtrlPgDn;
    default:
      return key::kNone;
  }
}

int AltCodeAfterEscape(bool is_key_code, wint_t value) {
  if (is_key_code || value >= 128) return 0;
  return AltLetterCode(static_cast<char>(value));
}

int ColourDepth(bool has_colours, int colours, int colour_pairs) {
  if (!has_colours) return 0;
  if (colours >= 16 && colour_pairs >= 16 * 16) return 16;
  if (colours >= 8 && colour_pairs >= 8 * 8) return 8;
  return 0;
}

CursesColour MapAttr(Attr attr, int depth) {
  int fg = attr & 0x0F;
  int bg = attr >> 4;
  CursesColour out;
  if (depth >= 16) {
    out.fg = CursesColourOf(fg);
    out.bg = CursesColourOf(bg);
  } else if (depth >= 8) {
    out.fg = CursesColourOf(fg & 7);
    out.bg = CursesColourOf(bg & 7);
    out.bold = (fg & 8) != 0;
  } else {
    out.bold = (fg & 8) != 0;
    out.reverse = kLuma[bg] > kLuma[fg];
    out.invisible = fg == bg;
  }
  return out;
}

ColourPairs::Pair ColourPairs::Get(short fg, short bg) {
  if (fg == COLOR_WHITE && bg == COLOR_BLACK) return {0, false};
  short& number = numbers_[(fg & 15) * 16 + (bg & 15)];
  if (number >= 0) return {number, false};
  if (next_ >= limit_) return {0, false};
  number = static_cast<short>(next_++);
  return {number, true};
}

Status CursesTerminal::Open(std::unique_ptr<CursesTerminal>* terminal) {
  // Only the character handling follows the locale: numbers and messages
  // stay as the program writes them.
  std::setlocale(LC_CTYPE, "");
  if (!CodesetIsUtf8()) std::setlocale(LC_CTYPE, "C.UTF-8");

  std::unique_ptr<CursesTerminal> t(new CursesTerminal());
  if (pipe2(t->signal_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    return Status::FromErrno(errno, "signal pipe");
  }
  // Handlers go in before curses starts, so curses leaves these signals to
  // us instead of installing its own.
  g_signal_fd = t->signal_pipe_[1];
  struct sigaction action = {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < kSignalCount; ++i) {
    sigaction(kSignals[i], nullptr, &t->old_actions_[i]);
    // Started with hang-ups or interrupts ignored (nohup), they stay so.
    bool ignored = t->old_actions_[i].sa_handler == SIG_IGN &&
                   (kSignals[i] == SIGHUP || kSignals[i] == SIGINT);
    if (!ignored) sigaction(kSignals[i], &action, nullptr);
  }
  t->signals_installed_ = true;

  t->curses_screen_ = newterm(nullptr, stdout, stdin);
  if (t->curses_screen_ == nullptr) {
    t->restored_ = true;
    t->RestoreSignals();
    const char* term = std::getenv("TERM");
    return Status::IoError(std::string("cannot start the terminal (TERM=") +
                           (term != nullptr ? term : "") + ")");
  }
  if (LINES < kScreenRows || COLS < kScreenCols) {
    std::string message =
        "Stacja potrzebuje terminala co najmniej 80x25 znakow; ten ma " +
        std::to_string(COLS) + "x" + std::to_string(LINES);
    t->Restore();
    return Status::IoError(message);
  }

  raw();  // no signals from the break keys, no flow control
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);  // waits happen in poll(), not in curses
  intrflush(stdscr, FALSE);
  typeahead(-1);  // every Present draws completely
  set_escdelay(25);
  if (has_colors() && start_color() == OK) {
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    t->depth_ = ColourDepth(true, COLORS, COLOR_PAIRS);
  }
  t->pairs_ = ColourPairs(t->depth_ > 0 ? COLOR_PAIRS : 0);
  t->DefineKeys();
  for (int b = 0; b < 256; ++b) {
    wchar_t glyph =
        static_cast<wchar_t>(Cp852ToUnicode(static_cast<unsigned char>(b)));
    // A glyph the locale cannot draw in one column would shift the row.
    if (glyph == 0 || wcwidth(glyph) != 1) glyph = b == 0 ? L' ' : L'?';
    t->glyphs_[b] = glyph;
  }
  t->PlaceCursor(0, 0, false);

  static bool hooks_registered = false;
  if (!hooks_registered) {
    std::atexit(RestoreLiveTerminal);
    g_previous_terminate = std::set_terminate(RestoreAndTerminate);
    hooks_registered = true;
  }
  g_live = t.get();
  *terminal = std::move(t);
  return Status::Ok();
}

CursesTerminal::~CursesTerminal() {
  Restore();
  if (curses_screen_ != nullptr) delscreen(curses_screen_);
  for (int fd : signal_pipe_) {
    if (fd >= 0) close(fd);
  }
  if (g_live == this) g_live = nullptr;
}

void CursesTerminal::Restore() {
  if (restored_) return;
  restored_ = true;
  curs_set(1);
  endwin();
  RestoreSignals();
}

void CursesTerminal::RestoreSignals() {
  if (!signals_installed_) return;
  for (int i = 0; i < kSignalCount; ++i)
    sigaction(kSignals[i], &old_actions_[i], nullptr);
  signals_installed_ = false;
  if (g_signal_fd == signal_pipe_[1]) g_signal_fd = -1;
}

void CursesTerminal::DefineKeys() {
  for (const KeySequence& k : kCtrlKeys) {
    define_key(k.sequence, 0);  // drop the description's own binding
    define_key(k.sequence, k.code);
  }
  for (const NamedKey& k : kCtrlKeyNames) {
    const char* sequence = tigetstr(k.name);
    if (sequence == nullptr || sequence == reinterpret_cast<char*>(-1))
      continue;
    define_key(sequence, 0);
    define_key(sequence, k.code);
  }
  for (const KeySequence& k : kFallbackKeys) {
    if (key_defined(k.sequence) == 0) define_key(k.sequence, k.code);
  }
}

void CursesTerminal::Present(Screen& screen) {
  if (restored_) {
    screen.ClearDirty();
    return;
  }
  if (full_redraw_) {
    screen.MarkAllDirty();
    full_redraw_ = false;
  }
  if (screen.AnyDirty()) {
    for (int r = 0; r < kScreenRows; ++r) {
      for (int c = 0; c < kScreenCols; ++c) {
        if (!screen.IsDirty(r, c)) continue;
        const Cell cell = screen.Shown(r, c);
        shown_[r * kScreenCols + c] = cell;
        DrawCell(r, c, cell);
      }
    }
    screen.ClearDirty();
  }
  PlaceCursor(screen.cursor_row(), screen.cursor_col(),
              screen.cursor_visible());
  wrefresh(stdscr);
}

void CursesTerminal::DrawCell(int row, int col, const Cell& cell) {
  if (row >= LINES || col >= COLS) return;
  if (!look_known_[cell.attr]) {
    CursesColour colour = MapAttr(cell.attr, depth_);
    attr_t attrs = A_NORMAL;
    if (colour.bold) attrs |= A_BOLD;
    if (colour.reverse) attrs |= A_REVERSE;
    if (colour.invisible) attrs |= A_INVIS;
    short pair = 0;
    if (depth_ > 0) {
      ColourPairs::Pair p = pairs_.Get(colour.fg, colour.bg);
      if (p.is_new) init_pair(p.number, colour.fg, colour.bg);
      pair = p.number;
    }
    look_attrs_[cell.attr] = attrs;
    look_pairs_[cell.attr] = pair;
    look_known_[cell.attr] = true;
  }
  wchar_t text[2] = {glyphs_[cell.ch], L'\0'};
  cchar_t cc;
  setcchar(&cc, text, look_attrs_[cell.attr], look_pairs_[cell.attr], nullptr);
  // Writing a one-cell string neither moves the cursor nor wraps, so the
  // bottom-right cell is as good as any.
  mvwadd_wchnstr(stdscr, row, col, &cc, 1);
}

void CursesTerminal::PlaceCursor(int row, int col, bool visible) {
  cursor_row_ = row;
  cursor_col_ = col;
  cursor_visible_ = visible;
  if (visible) {
    // The column may be just past the edge after writing to it.
    row = std::clamp(row, 0, std::max(0, std::min(kScreenRows, LINES) - 1));
    col = std::clamp(col, 0, std::max(0, std::min(kScreenCols, COLS) - 1));
    leaveok(stdscr, FALSE);
    wmove(stdscr, row, col);
  } else {
    leaveok(stdscr, TRUE);
  }
  int state = visible ? 1 : 0;
  if (state != cursor_state_) {
    curs_set(state);
    cursor_state_ = state;
  }
}

void CursesTerminal::Bell() {
  if (!restored_) beep();
}

void CursesTerminal::Tone(int /*hz*/, int /*ms*/) { Bell(); }

int CursesTerminal::ReadKey(int64_t timeout_ms) {
  if (restored_) return key::kNone;
  if (pending_key_ != key::kNone) {
    int code = pending_key_;
    pending_key_ = key::kNone;
    return code;
  }
  const int64_t start = NowMs();
  for (;;) {
    HandleSignals();
    if (restored_) return key::kNone;
    int code = ReadAvailable();
    if (code != key::kNone) return code;

    int wait_ms = -1;
    if (timeout_ms >= 0) {
      int64_t left = timeout_ms - (NowMs() - start);
      if (left <= 0) return key::kNone;
      wait_ms = static_cast<int>(std::min<int64_t>(left, 1 << 30));
    }
    pollfd fds[2] = {{signal_pipe_[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    int n = poll(fds, input_closed_ ? 1 : 2, wait_ms);
    if (n < 0 && errno != EINTR) return key::kNone;
    if (n > 0 && !input_closed_ &&
        (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      // The terminal went away: nothing more will come from it.
      input_closed_ = true;
      Deliver(SIGHUP);
    }
  }
}

int CursesTerminal::ReadAvailable() {
  for (;;) {
    wint_t ch = 0;
    int got = wget_wch(stdscr, &ch);
    if (got == ERR) return key::kNone;
    bool is_key_code = got == KEY_CODE_YES;
    if (is_key_code && ch == KEY_RESIZE) continue;  // handled with SIGWINCH
    int code = TranslateCursesKey(is_key_code, ch);
    if (code == key::kEsc && !is_key_code) {
      // Curses has waited for the rest of an escape sequence already: a
      // key that is there now came with the Escape.
      wint_t next = 0;
      int got_next = wget_wch(stdscr, &next);
      if (got_next != ERR) {
        bool next_is_key_code = got_next == KEY_CODE_YES;
        int alt = AltCodeAfterEscape(next_is_key_code, next);
        if (alt != 0) return alt;
        pending_key_ = TranslateCursesKey(next_is_key_code, next);
      }
    }
    if (code != key::kNone) return code;
  }
}

void CursesTerminal::HandleSignals() {
  unsigned char notes[16];
  ssize_t n;
  while ((n = read(signal_pipe_[0], notes, sizeof(notes))) > 0) {
    bool resized = false;
    for (ssize_t i = 0; i < n; ++i) {
      if (notes[i] == SIGWINCH) {
        resized = true;
      } else {
        Deliver(notes[i]);
        if (restored_) return;
      }
    }
    if (resized) Resize();
  }
}

void CursesTerminal::Deliver(int signo) {
  if (on_signal_) {
    on_signal_(signo);
    return;
  }
  Restore();
  signal(signo, SIG_DFL);
  raise(signo);
}

void CursesTerminal::Resize() {
  winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 ||
      size.ws_col == 0) {
    return;
  }
  resizeterm(size.ws_row, size.ws_col);
  // Repaint everything: the terminal may have lost or moved what it showed.
  werase(stdscr);
  clearok(curscr, TRUE);
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenCols; ++c)
      DrawCell(r, c, shown_[r * kScreenCols + c]);
  }
  PlaceCursor(cursor_row_, cursor_col_, cursor_visible_);
  wrefresh(stdscr);
  full_redraw_ = true;
}

}  // namespace stacja
