#ifndef STACJA_SCREENS_CDOW_BROWSER_H_
#define STACJA_SCREENS_CDOW_BROWSER_H_

#include "console/browse.h"
#include "console/list_screen.h"
#include "engine/work_area.h"
#include "monitor/runtime.h"

namespace stacja {

// The transaction browser: a read-only list of the transaction table's rows
// in the order they were written, opening on the newest. The full view has
// fifteen columns over the whole width; the restricted one leaves out the
// document columns (customer, document kind and number, the X_X flag) and
// is 54 columns wide.
//
// Works on the table open in its work area (whatever the data directory);
// when it is not open it says "Brak bazy cdow.dbf" and returns false. It
// writes nothing and takes no locks; rows other programs append show on the
// next move. Afterwards the caller's screen, cursor, work area and record
// are as they were, the colours the default set. True when left with Esc.
bool DBU_CDOW(Runtime& rt, bool restricted = false);

// The columns of the table over a browse of the transaction table (columns
// 11-15 only in the full view) and the separators.
void INIT_BROWSER(WorkArea& cdow, Browse& browse, bool restricted);

// The key loop: movement keys, Alt-K for the calculator, Esc to leave;
// every other key (Tab too) is ignored.
void STER_BROWSER(Runtime& rt, Browse& browse, RowSource& source);

// Ctrl-F12 of the dispenser panel and the fuel list: the administrator code
// opens the full view; a wrong code twice, or Esc, the restricted one.
bool TransactionBrowserByCode(Runtime& rt);

}  // namespace stacja

#endif  // STACJA_SCREENS_CDOW_BROWSER_H_
