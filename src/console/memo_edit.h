#ifndef STACJA_CONSOLE_MEMO_EDIT_H_
#define STACJA_CONSOLE_MEMO_EDIT_H_

#include <functional>
#include <string>
#include <vector>

#include "console/console.h"

namespace stacja {

// Where the editing widget is and what it tells its hook.
struct MemoPlace {
  int line = 1;     // text line, from 1
  int column = 0;   // column in the line, from 0
  int row = 0;      // cursor row inside the window, from 0
  int win_col = 0;  // cursor column inside the window, from 0
};

// What the hook is called for.
enum MemoMode {
  kMemoIdle = 0,     // after a key the widget handled, nothing more waiting
  kMemoUnknown = 1,  // a key the widget does not handle (F-keys, Alt-keys, Esc)
  kMemoInit = 3,     // the widget is starting
};
// What the hook answers.
inline constexpr int kMemoDefault = 0;  // the widget goes on (handles the key)
inline constexpr int kMemoEnd = 23;     // the widget ends, handing back the text (Ctrl-W)

struct MemoOptions {
  int top = 1, left = 1, bottom = 22, right = 78;
  // Typing does not lengthen a line past this; longer lines already in the
  // text are kept whole (never cut or wrapped) and can be edited.
  int line_length = 160;
  int tab_width = 4;
  // Where to start: the cursor on this text place, shown at this window
  // place (as far as the text allows).
  MemoPlace start;
  // Called at the start (kMemoInit), once after each key the widget handled
  // when no other key waits (kMemoIdle), and for every key it does not handle
  // (kMemoUnknown; Console::LastKey() is the key). Answers kMemoDefault or
  // kMemoEnd.
  std::function<int(int mode, const MemoPlace&)> hook;
};

struct MemoResult {
  std::string text;
  bool saved = false;  // false: left with Esc, text is the original
};

// The multi-line text editor: edits text (lines ended by CR LF) in the
// window. Bytes are kept as they are: only CR LF separates lines, so lone
// CR, LF, ESC, form feeds and every other byte load and come back
// unchanged, and show as their code-page glyphs.
//
// Keys: arrows; Home/End line start/end; PgUp/PgDn a window's height;
// Ctrl-PgUp/Ctrl-PgDn start/end of the text; Ctrl-Left/Ctrl-Right a word;
// Enter splits the line (insert) or goes to the next line (overwrite);
// Backspace, Del (joining lines at their ends); Tab spaces to the next tab
// stop; Ins insert/overwrite; Ctrl-N inserts an empty line; Ctrl-Y deletes
// the line; Ctrl-W (Ctrl-End) ends keeping the text; Esc ends without it
// unless the hook answers kMemoEnd. Waits for keys through Console::Inkey,
// so the idle work goes on.
MemoResult MemoEdit(Console& console, const std::string& text, const MemoOptions& options);

// The text's lines, split at CR LF only.
std::vector<std::string> SplitMemoLines(const std::string& text);

}  // namespace stacja

#endif  // STACJA_CONSOLE_MEMO_EDIT_H_
