#include "screens/viewer/pager.h"

#include "screens/viewer/viewer.h"

#include "console/dialogs.h"
#include "monitor/runtime.h"
#include "platform/cp852.h"
#include "platform/file_lock.h"
#include "platform/file_names.h"
#include "platform/keys.h"
#include "screens/kalk.h"
#include "screens/print/print.h"
#include "tables/tworz.h"

namespace stacja {

namespace {

std::string PadR(std::string text, size_t n) {
  text.resize(n, ' ');
  return text;
}

}  // namespace

Pager::Pager(Runtime& rt, std::string name, int caller_area)
    : rt_(rt), name_(std::move(name)), path_(FsName(name_)), caller_area_(caller_area) {}

bool Pager::Open() {
  if (!file_.Open(path_).ok()) return false;
  // Best effort: a file system without locks still shows the report.
  (void)TryLockRange(file_.fd(), 0, 0, LockKind::kRead);
  return true;
}

void Pager::FILL_ARRAY(int64_t position) {
  file_.Seek(position);
  for (int row = 0; row < kRows; ++row) {
    if (file_.position() >= file_.size()) {
      starts_[row] = file_.size();
      texts_[row].clear();
      continue;
    }
    starts_[row] = file_.position();
    texts_[row] = FREADLINE(file_);
  }
  after_ = file_.position();
}

int Pager::DISP_ARRAY() {
  Console& c = rt_.console;
  if (starts_[0] == drawn_start_ && offset_ == drawn_offset_) return c.PollKey();
  // Keys typed while the page was being prepared are dropped: holding a
  // scrolling key does not queue up pages.
  c.ClearTypeahead();
  while (c.PollKey() != key::kNone) {
  }
  const Attr attr = ColourSetting::Parse("N/W").standard;
  c.Clear(0, 0, kRows - 1, kCols - 1);
  int k = c.PollKey();
  Screen& s = c.screen();
  for (int row = 0; row < kRows; ++row) {
    const std::string& text = texts_[row];
    std::string shown;
    if (static_cast<size_t>(offset_ - 1) < text.size()) shown = text.substr(offset_ - 1, kCols);
    // Every byte goes into a cell: control bytes show as their glyphs and
    // never reach the terminal as controls.
    s.Write(row, 0, PadR(std::move(shown), kCols), attr);
    k = c.PollKey();
  }
  drawn_start_ = starts_[0];
  drawn_offset_ = offset_;
  return k;
}

bool Pager::Command(int k, bool* leave) {
  switch (k) {
    case key::kUp:
      if (starts_[0] > 0) FILL_ARRAY(REWIND(file_, 1, starts_[0]));
      return true;
    case key::kPgUp:
      if (starts_[0] > 0) FILL_ARRAY(REWIND(file_, kRows, starts_[0]));
      return true;
    case key::kDown:
      if (LinesFollow()) FILL_ARRAY(starts_[1]);
      return true;
    case key::kPgDn:
      if (LinesFollow()) FILL_ARRAY(after_);
      return true;
    case key::kCtrlPgUp:
      FILL_ARRAY(0);
      return true;
    case key::kCtrlPgDn:
      FILL_ARRAY(REWIND(file_, kRows, file_.size()));
      return true;
    case key::kRight:
      offset_ = offset_ < kMaxOffset ? offset_ + 8 : kMaxOffset;
      return true;
    case key::kLeft:
      offset_ = offset_ > 8 ? offset_ - 8 : 1;
      return true;
    case key::kEnd:
      offset_ = offset_ < 400 ? offset_ + 40 : kMaxOffset;
      return true;
    case key::kHome:
      offset_ = offset_ > 40 ? offset_ - 40 : 1;
      return true;
    case key::kEnter:
      offset_ = 1;
      return true;
    case key::kF5:
      if (DRUKOWAC(rt_)) FILETOPRINTER(rt_, path_);
      ForceRedraw();
      FILL_ARRAY(0);
      return true;
    case key::kAltF5:
      PrintRange();
      return true;
    case key::kCtrlF5:
      PrintBehindBlankLines();
      return true;
    case key::kAltK:
      KALK(rt_);
      return true;
    case key::kAltP: {
      // The request file: the PDF itself is made when the viewer is left.
      const std::string request = "PDF" + STR2(rt_.STACJA) + ".TXT";
      Status s = KOP_TXT(path_, FsName(request));
      if (!s.ok()) MSG_OKNO(rt_.console, "Nie zapisano " + request, 0);
      *leave = true;
      return true;
    }
    case key::kAltW:
    case key::kAltT:
    case key::kAltB:
      Copy(k);
      return true;
    case 274:  // Alt-E: taken, and nothing done
      return true;
    default:
      return false;
  }
}

void Pager::PROCESS_KEY() {
  Console& c = rt_.console;
  int k = DISP_ARRAY();
  while (k != key::kEsc) {
    bool leave = false;
    if (Command(k, &leave)) {
      if (leave) return;
      k = DISP_ARRAY();
      continue;
    }
    // Waiting here runs the idle work: the forecourt is watched.
    k = c.Inkey(0);
  }
}

int READTEXT(Runtime& rt, const std::string& file) {
  return ShowReport(rt, file, rt.areas.selected());
}

int ShowReport(Runtime& rt, const std::string& file, int caller_area) {
  Console& c = rt.console;
  Pager pager(rt, file, caller_area);
  if (!pager.Open()) return 0;
  const Region screen = c.SaveRegion(0, 0, kScreenRows - 1, kScreenCols - 1);
  const bool cursor = c.CursorVisible();
  c.SetCursorVisible(false);

  const std::string name = Cp852(file);
  c.Say(24, 0, PadR(name, 23) + "Keys: ^V<> PgUp PgDn     F5-Druk (Alt_F5)     Esc-Wyjscie", "W");
  c.Say(24, 0, name, "RG/N");
  c.Say(24, 29, Cp852("↑↓←→") + " PgUp PgDn", "W+");
  c.Say(24, 48, "F5", "W+");
  c.Say(24, 69, "Esc", "W+");

  c.SetColour("N/W");
  pager.FILL_ARRAY(0);
  pager.PROCESS_KEY();

  c.RestoreRegion(screen);
  c.SetCursorVisible(cursor);
  c.SetColour("");
  return 0;
}

}  // namespace stacja
