#ifndef STACJA_TABLES_DISPENSER_ROW_H_
#define STACJA_TABLES_DISPENSER_ROW_H_

#include "tables/context.h"

namespace stacja {

// Clears the fuelling fields of the current dispenser row under
// REC_LOCK(1): nozzle, fuel, litres, value, preset, block mark and the
// document fields. False when the lock was not had or the write failed
// (rt.table_error says why). An idle row is clear already and is not
// written at all.
bool ClearFuelling(TableContext& rt);

}  // namespace stacja

#endif  // STACJA_TABLES_DISPENSER_ROW_H_
