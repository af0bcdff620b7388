#ifndef STACJA_TABLES_DISPENSER_ROW_H_
#define STACJA_TABLES_DISPENSER_ROW_H_

#include "tables/context.h"

namespace stacja {

// Clears the fuelling fields of the current dispenser row under
// REC_LOCK(1): nozzle, fuel, litres, value, preset, block mark and the
// document fields. False when the lock was not had or the write failed
// (rt.table_error says why). An idle row is clear already and is not
// written at all.
// A release request ("U" in B) stays unless keep_release_request is false
// (the release command that carried it out clears it).
bool ClearFuelling(TableContext& rt, bool keep_release_request = true);

}  // namespace stacja

#endif  // STACJA_TABLES_DISPENSER_ROW_H_
