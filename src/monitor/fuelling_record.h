#ifndef STACJA_MONITOR_FUELLING_RECORD_H_
#define STACJA_MONITOR_FUELLING_RECORD_H_

#include <string>

#include "monitor/runtime.h"

namespace stacja {

// The journal of fuellings being recorded, in the working directory.
inline constexpr const char* kJournalFile = "zapis.jrn";

// Records the fuelling held by the current row of the dispenser table
// (selected, LITRY above 0) as one transaction row and clears the row.
//
// Exactly once: the transaction row is appended and the dispenser row is
// cleared under two different locks, and a refused lock or a program
// stopped in between would leave the row holding a fuelling that is
// already recorded. So before the append an intent (the fuelling's
// address, nozzle, fuel and litres and the transaction table's row count)
// is written to the journal and synced; it is marked appended after the
// append and removed once the row is cleared. A later call for the same
// fuelling that finds its intent - appended, or with its row present past
// the noted count - does not append again and only clears.
//
// A fuelling whose row could not be appended (the table cannot be opened,
// its append lock is not had) stays in the dispenser row, so the next poll
// step tries again instead of losing it. Returns true when the row was
// cleared.
//
// A fuelling partly recorded already because its dispenser fell silent
// (DispenserWatch::carried_litres, same nozzle, at least those litres now)
// gets a row for the rest only.
//
// silenced: the fuelling is recorded because its dispenser fell silent; it
// may go on when the dispenser answers again, so its litres are noted as
// carried (in the journal too) and only what it adds is recorded later.
bool RecordFuellingOnce(Runtime& rt, bool silenced = false);

// Notes (litres > 0) or forgets (0) the part of a fuelling recorded
// because its dispenser fell silent; kept in the journal, so that a
// restarted program still records only the rest.
void CarryFuelling(Runtime& rt, const std::string& address, const std::string& nozzle,
                   double litres);

// Notes (nozzle) or forgets ("") a fuelling released on that nozzle and not
// yet seen in the row; kept in the journal like the carried part.
void AwaitFuelling(Runtime& rt, const std::string& address, const std::string& nozzle);

// Called by the poll step for a row that holds no fuelling: any intent
// left for it is settled (its row was cleared before the journal said so).
void ForgetSettledIntent(Runtime& rt, const std::string& address);

}  // namespace stacja

#endif  // STACJA_MONITOR_FUELLING_RECORD_H_
