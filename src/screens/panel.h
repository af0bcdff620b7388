#ifndef STACJA_SCREENS_PANEL_H_
#define STACJA_SCREENS_PANEL_H_

#include <string>

#include "monitor/runtime.h"
#include "console/browse.h"

namespace stacja {

// The colour set of the dispenser list: white, yellow, green and red, each
// with its highlighted form.
inline constexpr const char* kPanelColours = "W/N,N/W, RG+/N,N/RG, G/N,N/G, R+/N,N/R";

// The dispenser panel: the list of dispensers on rows 0-13 with its legend;
// with MONITORUJ set it polls the dispensers while it waits for keys. Runs
// until Esc or Tab; returns true with the caller's work area selected.
bool DBU_DYSTRYBUTO(Runtime& rt);

// The seventeen columns and the separators (the state colours only while
// monitoring).
void DYSTR_INIBROWSE(Runtime& rt, Browse& browse);
// The key loop over the list screen building block; returns the key that
// ended it (Esc or Tab).
int DYSTR_STERUJPRZEGL(Runtime& rt, Browse& browse, RowSource& source);

// The administrator code of the transaction browser: a fixed word, the day
// of the month and the hour, built from the clock each time.
std::string AdminCode(Runtime& rt);

}  // namespace stacja

#endif  // STACJA_SCREENS_PANEL_H_
