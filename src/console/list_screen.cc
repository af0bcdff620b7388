#include "console/list_screen.h"

#include "console/dialogs.h"
#include "platform/keys.h"

namespace stacja {

bool ListScreen::MoveByKey(int k) {
  Browse& b = browse_;
  switch (k) {
    case key::kLeft:
    case key::kCtrlHome:
      b.PanHome();
      return true;
    case key::kRight:
    case key::kCtrlEnd:
      b.PanEnd();
      return true;
    case key::kUp:
      b.Up();
      return true;
    case key::kDown:
      b.Down();
      return true;
    case key::kHome:
      b.Home();
      return true;
    case key::kEnd:
      b.End();
      return true;
    case key::kPgDn:
      b.PageDown();
      return true;
    case key::kPgUp:
      b.PageUp();
      return true;
    case key::kCtrlLeft:
      b.PanLeft();
      return true;
    case key::kCtrlRight:
      b.PanRight();
      return true;
    case key::kCtrlPgDn:
      b.GoBottom();
      return true;
    case key::kCtrlPgUp:
      b.GoTop();
      return true;
    default:
      return false;
  }
}

void ListScreen::PODSWLIN(bool on) {
  ColourPair pair{1, 2};
  if (on) pair = hooks_.lit_pair ? hooks_.lit_pair() : ColourPair{2, 2};
  browse_.ColorRect(browse_.RowPos(), 1, browse_.RowPos(), browse_.ColCount(), pair);
  browse_.ForceStable();
}

void ListScreen::FRESHORDER() {
  const long recno = source_.RecNo();
  const bool at_end = source_.Eof();
  browse_.RefreshAll();
  browse_.ForceStable();
  if (at_end) return;
  while (source_.RecNo() != recno) {
    browse_.Up();
    browse_.ForceStable();
    if (browse_.HitTop()) break;
  }
}

int ListScreen::STABILIZACJA() {
  Console& c = console_;
  const long remembered = source_.RecNo();
  while (!browse_.Stabilize()) {
    const int waiting = c.NextKey();
    if (waiting != key::kNone && waiting != key::kEsc) {
      // Enter acts on the row it was pressed on, not on one the unfinished
      // stabilising has moved to.
      if (waiting == key::kEnter && source_.RecNo() != remembered && remembered > 0) {
        source_.GoTo(remembered);
      }
      break;
    }
  }
  if (c.NextKey() != key::kEsc) PODSWLIN(true);
  const int result = hooks_.wait ? hooks_.wait() : c.Inkey(0);
  PODSWLIN(false);
  return result;
}

void ListScreen::Delete() {
  browse_.ForceStable();
  PODSWLIN(true);
  if (OKNO(console_, "Skasowac pozycje ?", "T") && HASLO(console_, kDeletePassword)) {
    hooks_.remove();
    browse_.RefreshAll();
    browse_.ForceStable();
  }
  console_.SetCursorVisible(false);
  PODSWLIN(false);
}

void ListScreen::ShowRecord(long recno) {
  browse_.RefreshAll();
  browse_.GoTop();
  browse_.ForceStable();
  while (source_.RecNo() != recno) {
    browse_.Down();
    browse_.ForceStable();
    if (browse_.HitBottom()) break;
  }
}

void ListScreen::Add() {
  const long before = source_.RecNo();
  hooks_.add();
  // A row added is the one the operator wants to see: the list is read
  // again at once, its cursor on the new row (not on the row it was on).
  const long added = source_.RecNo();
  if (added != before && !source_.Eof()) {
    ShowRecord(added);
  } else {
    browse_.RefreshAll();
    browse_.ForceStable();
  }
}

int ListScreen::Run() {
  while (true) {
    browse_.ForceStable();
    FRESHORDER();
    const int k = STABILIZACJA();
    if (MoveByKey(k)) continue;
    switch (k) {
      case key::kEsc:
      case key::kTab:
        return k;
      case key::kF1:
        PODSWLIN(true);
        continue;
      case key::kF4:
      case key::kEnter:
        if (k == key::kEnter && !source_.Eof()) continue;  // Enter works on an empty list only
        if (!source_.Eof()) {
          if (hooks_.edit) hooks_.edit();
          browse_.RefreshAll();
        } else if (hooks_.add) {
          Add();
        }
        continue;
      case key::kF5:
        if (!hooks_.add) break;
        Add();
        PODSWLIN(false);
        continue;
      case key::kF8:
        if (!hooks_.remove) break;
        Delete();
        continue;
      default:
        break;
    }
    if (hooks_.on_key && hooks_.on_key(k)) continue;
    // Alt-K and the other hot keys work in every list; a round without a
    // key (0) and keys nobody takes only start the next round.
    // No entry form is read here, whatever form opened this list.
    Console::ActiveFieldScope no_field(console_, nullptr);
    if (k != key::kNone) console_.RunHotKey(k);
  }
}

}  // namespace stacja
