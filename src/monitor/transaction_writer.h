#ifndef STACJA_MONITOR_TRANSACTION_WRITER_H_
#define STACJA_MONITOR_TRANSACTION_WRITER_H_

#include "monitor/runtime.h"

namespace stacja {

// Records the current row of the selected work area (the dispenser table)
// as one new row of the transaction table: the fields both tables have,
// the recording date and time, and the operator of the transaction row the
// table stood on. Between 02:00 and 05:59, after every tenth row, the
// transaction table is closed and opened again. The caller's area is
// selected again, on the same row.
// already: litres of this fuelling recorded before (see DispenserWatch);
// the row then carries only the rest.
bool ZAPISZ_CDOW(Runtime& rt, double already = 0);

// Copies into the current row of area target every field that area source
// has too (by name). Pre: the target row is locked or exclusive. Leaves
// target selected.
bool REP_X_W_Y(Runtime& rt, int target, int source);

}  // namespace stacja

#endif  // STACJA_MONITOR_TRANSACTION_WRITER_H_
