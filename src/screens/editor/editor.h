#ifndef STACJA_SCREENS_EDITOR_EDITOR_H_
#define STACJA_SCREENS_EDITOR_EDITOR_H_

#include <string>
#include <utility>

#include "console/memo_edit.h"

namespace stacja {

struct Runtime;

// What the text editor keeps while it runs.
struct MeditState {
  MeditState(Runtime& rt, std::string file) : rt(rt), file(std::move(file)) {}

  Runtime& rt;
  std::string file;          // as the file system knows it
  std::string text;          // the whole text, CR LF line ends
  bool print_pending = false;
  bool pdf_wanted = false;
  MemoPlace remembered;      // text and window place when F5 was pressed
  MemoPlace place;           // taken at every hook call
  bool first_call = true;    // until the hook ran once after a start
};

// The full-screen editor of a text file (a copy of a report): a framed
// window, F5 prints the text as it stands, Alt-P (with PDF export on) asks
// for a PDF copy on leaving, Esc leaves keeping the changes. A file that
// does not exist is created holding CR LF and 0x1A. The file is written on
// leaving (the text and CR LF) through a temporary file, fsync and rename;
// a failure is shown with its cause. Returns true.
bool MEDIT(Runtime& rt, const std::string& file);

// A file that could not be written: "Nie zapisano <file>" and then the
// cause, each until a key.
void ShowWriteError(Console& console, const std::string& file, const Status& status);

// The editing widget's hook (see MemoOptions::hook).
int MEMOFUNC(MeditState& state, int mode, const MemoPlace& place);

}  // namespace stacja

#endif  // STACJA_SCREENS_EDITOR_EDITOR_H_
