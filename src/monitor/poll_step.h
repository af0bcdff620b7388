#ifndef STACJA_MONITOR_POLL_STEP_H_
#define STACJA_MONITOR_POLL_STEP_H_

#include <string>

#include "monitor/runtime.h"

namespace stacja {

// One poll step for the current row of the dispenser table (selected by
// the caller and left on that row): the block mark, requests other
// programs left in the row, the status, the end of a fuelling, and the
// readings of a fuelling in progress or finished.
bool WIERSZ_W_PETLI(Runtime& rt, int port, const std::string& address);

// Whether a status reply is news: STX, "0", "A" and two code digits.
bool WellFormedStatus(const LinkContext& rt, const std::string& reply);

}  // namespace stacja

#endif  // STACJA_MONITOR_POLL_STEP_H_
