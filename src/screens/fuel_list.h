#ifndef STACJA_SCREENS_FUEL_LIST_H_
#define STACJA_SCREENS_FUEL_LIST_H_

#include "monitor/runtime.h"
#include "console/browse.h"

namespace stacja {

// The fuel list: the rows of the fuel table on rows 16-23, columns 0-62
// (under the dispenser list, left of its legend), with its add and edit
// forms on row 24. Runs until Esc or Tab; returns true with the caller's
// work area selected. Opened with an Esc already queued it is drawn once and
// returns at once, leaving its picture on the screen.
bool DBU_PALIWO(Runtime& rt);

// The six columns and the separators.
void PALIWO_INIBROWSE(Runtime& rt, Browse& browse);
// The key loop; returns the key that ended it (Esc or Tab).
int PALIWO_STERUJPRZEGL(Runtime& rt, Browse& browse, RowSource& source);

// The add form. True when a row was added; a short name that exists already
// gives two bells and "Masz juz taki indeks" and stores nothing.
bool DOD_PALIWO(Runtime& rt);
// The edit form for the current fuel row (the short name is shown, not
// edited). True when the operator confirmed, even when the row could not be
// locked and so was left as it was.
bool ED_PALIWO(Runtime& rt);

// Whether a VAT code may be stored: "ZW", or a rate from 0 to 23 read as a
// number the usual way (leading blanks skipped, reading stops at the first
// character that is not part of a number, no number at all is 0).
bool VatCodeAccepted(const std::string& code);

}  // namespace stacja

#endif  // STACJA_SCREENS_FUEL_LIST_H_
