#include "screens/editor/editor.h"

#include <sys/stat.h>

#include <cstdio>

#include "console/dialogs.h"
#include "monitor/runtime.h"
#include "platform/atomic_file.h"
#include "platform/cp852.h"
#include "platform/file_names.h"
#include "platform/keys.h"
#include "screens/pdf/pdf.h"
#include "screens/print/print.h"

namespace stacja {

namespace {

constexpr int kLineLength = 160;

std::string Left4(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%-4d", n);
  return buf;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void DrawScreen(Console& c) {
  c.SetColour("");
  c.Cls();
  c.Box(0, 0, 23, 79, 1);
  c.Say(24, 0, "L ");
  c.Say(24, 8, "K ");
  c.Say(24, 18, "^N/^Y-wstaw/skasuj wiersz ");
  c.Say(24, 50, "F5 - Druk");
  c.Say(24, 67, "Esc - Wyjscie");
  c.Say(24, 18, "^N", "W+");
  c.Say(24, 21, "^Y", "W+");
  c.Say(24, 50, "F5", "W+");
  c.Say(24, 67, "Esc", "W+");
}

}  // namespace

void ShowWriteError(Console& c, const std::string& file, const Status& s) {
  const std::string& m = s.message();
  const size_t colon = m.rfind(": ");
  MSG_OKNO(c, "Nie zapisano " + file, 0);
  MSG_OKNO(c, colon == std::string::npos ? m : m.substr(colon + 2), 0);
}

int MEMOFUNC(MeditState& st, int mode, const MemoPlace& place) {
  Console& c = st.rt.console;
  st.place = place;
  {
    const int row = c.Row(), col = c.Col();
    c.Say(24, 2, Left4(place.line), "W+");
    c.Say(24, 10, Left4(place.column + 1), "W+");
    c.SetPos(row, col);
  }
  if (mode == kMemoInit) return kMemoDefault;
  const int k = st.first_call ? 0 : c.LastKey();
  st.first_call = false;
  if (k == key::kEsc) return kMemoEnd;
  if (k == key::kF5 || st.print_pending) {
    if (!st.print_pending) {
      st.print_pending = true;
      st.remembered = place;
      return kMemoEnd;
    }
    st.print_pending = false;
    const Region saved = c.SaveRegion(0, 0, kScreenRows - 1, kScreenCols - 1);
    const int row = c.Row(), col = c.Col();
    if (DRUKOWAC(st.rt)) {
      Status s = WriteFileAtomically(st.file, st.text);
      if (s.ok()) {
        FILETOPRINTER(st.rt, st.file);
      } else {
        ShowWriteError(c, st.file, s);
      }
    }
    c.SetCursorVisible(true);
    c.RestoreRegion(saved);
    c.SetPos(row, col);
    return kMemoDefault;
  }
  if (k == key::kAltP && FILE_X("PDF.TXT")) {
    st.pdf_wanted = true;
    return kMemoEnd;
  }
  return kMemoDefault;
}

bool MEDIT(Runtime& rt, const std::string& file) {
  Console& c = rt.console;
  MeditState st(rt, FsName(file));
  if (!Exists(st.file)) {
    Status s = WriteFileAtomically(st.file, "\r\n\x1a");
    if (!s.ok()) {
      ShowWriteError(c, file, s);
      return true;
    }
  }
  c.SetColour("");
  const Region screen = c.SaveRegion(0, 0, kScreenRows - 1, kScreenCols - 1);
  Status s = ReadWholeFile(st.file, &st.text);
  if (!s.ok()) {
    MSG_OKNO(c, "Brak pliku " + file);
    return true;
  }
  if (!st.text.empty() && st.text.back() == '\x1a') st.text.pop_back();
  DrawScreen(c);
  c.SetCursorVisible(true);

  MemoOptions o;
  o.top = 1;
  o.left = 1;
  o.bottom = 22;
  o.right = 78;
  o.line_length = kLineLength;
  o.tab_width = 4;
  o.hook = [&st](int mode, const MemoPlace& place) { return MEMOFUNC(st, mode, place); };
  st.text = MemoEdit(c, st.text, o).text;
  while (st.print_pending) {
    // Back where F5 was pressed, the same line on the same screen row.
    o.start = st.remembered;
    st.first_call = true;
    st.text = MemoEdit(c, st.text, o).text;
  }
  s = WriteFileAtomically(st.file, st.text + "\r\n");
  if (!s.ok()) ShowWriteError(c, file, s);
  if (s.ok() && st.pdf_wanted) PDF_TREVAX(rt, st.file);
  c.RestoreRegion(screen);
  c.SetCursorVisible(false);
  return true;
}

}  // namespace stacja
