#ifndef STACJA_SCREENS_PRESET_H_
#define STACJA_SCREENS_PRESET_H_

#include "monitor/runtime.h"

namespace stacja {

// The preset-by-amount dialog: asks for a dispenser number and an amount,
// sends the preset to that dispenser's address and says whether it was
// accepted. Leaves the work area, its row, the colours and the screen as
// they were.
bool PROG_D(Runtime& rt);

}  // namespace stacja

#endif  // STACJA_SCREENS_PRESET_H_
