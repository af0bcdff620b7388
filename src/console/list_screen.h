#ifndef STACJA_CONSOLE_LIST_SCREEN_H_
#define STACJA_CONSOLE_LIST_SCREEN_H_

#include <functional>

#include "console/browse.h"
#include "console/console.h"
#include "console/row_source.h"

namespace stacja {

// The building block of the program's list screens (the dispenser panel,
// the fuel list, the transaction browser, ...): a browse over a table's
// rows and the key loop they share - movement keys, the row highlight, the
// re-read that keeps the cursor on its record, adding, editing and the
// guarded delete. A screen fills in the hooks it has; the rest stay empty.
class ListScreen {
 public:
  struct Hooks {
    // The pair painted over the lit row; (2, 2) when empty.
    std::function<ColourPair()> lit_pair;
    // How one round of the loop waits for its key, with the browse stable
    // and the row lit: Console::Inkey(0) when empty (which runs the idle
    // work). The dispenser panel polls here and repaints after each pass;
    // it returns 0 for a pass that ended without a key.
    std::function<int()> wait;
    // F4 on a row (edit) and F4 / Enter on an empty list, F5 (add). Both
    // are followed by a re-read of every row.
    std::function<void()> edit;
    std::function<void()> add;
    // F8, after "Skasowac pozycje ?" and the emergency password: delete
    // the current row (under its lock) and move to the row after it, or
    // the last row.
    std::function<void()> remove;
    // Keys of the screen's own; true when the key was taken.
    std::function<bool(int key)> on_key;
  };

  // The emergency password that guards deleting a row.
  static constexpr const char* kDeletePassword = "BELMOT";

  ListScreen(Console& console, RowSource& source, Browse& browse, Hooks hooks)
      : console_(console), source_(source), browse_(browse), hooks_(std::move(hooks)) {}

  // The key loop; returns the key that ended it, Esc or Tab.
  int Run();

  // The movement keys (rows, pages, columns, panning); false for any other
  // key.
  bool MoveByKey(int key);
  // Paints the current row whole (panned-out columns too), lit or not.
  void PODSWLIN(bool on);
  // Re-reads and repaints every row, keeping the cursor on its record
  // (unless the pointer was past the end).
  void FRESHORDER();
  // Brings the browse up to date (stopping early for a waiting key other
  // than Esc), lights the row, gets the round's key and dims the row again.
  int STABILIZACJA();
  // F8: asks, takes the password, removes, repaints.
  void Delete();
  // F5 (and F4 or Enter on an empty list): adds a row and shows it.
  void Add();
  // Re-reads every row and puts the cursor on the record (walking from the
  // top: for the short lists of the station's own tables).
  void ShowRecord(long recno);

  Browse& browse() { return browse_; }
  RowSource& source() { return source_; }

 private:
  Console& console_;
  RowSource& source_;
  Browse& browse_;
  Hooks hooks_;
};

}  // namespace stacja

#endif  // STACJA_CONSOLE_LIST_SCREEN_H_
