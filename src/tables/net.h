#ifndef STACJA_TABLES_NET_H_
#define STACJA_TABLES_NET_H_

#include <string>

#include "tables/context.h"

namespace stacja {

// Opens the table file into the selected work area under alias, shared or
// exclusive, trying attempts times (0: until it works) with up to a second
// between attempts; a key ends a wait early. An exclusive open shows
// "Otwieram plik <file>.dbf" while it lasts, except for the program's own
// scratch tables. A missing or damaged file fails at once. The screen
// under the message comes back. Reports failure by its result only.
bool NET_USE(TableContext& rt, const std::string& file, const std::string& alias,
             bool exclusive, int attempts);

// Locks the current row of the selected work area, trying for up to seconds
// (0: until it works): 1 + 2 * seconds attempts, half a second apart; a key
// ends a wait early.
bool REC_LOCK(TableContext& rt, double seconds);

// Appends a blank row to the selected work area's table on the same
// schedule as REC_LOCK; on success the new row is current and locked.
bool ADD_REC(TableContext& rt, double seconds);
// The same with the new row holding image from the start.
bool ADD_REC(TableContext& rt, double seconds, const std::string& image);

}  // namespace stacja

#endif  // STACJA_TABLES_NET_H_
