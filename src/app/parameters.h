#ifndef STACJA_APP_PARAMETERS_H_
#define STACJA_APP_PARAMETERS_H_

#include "monitor/runtime.h"

namespace stacja {

// The parameters sub-menu. passive: only draw it (every redraw of the main
// menu does), leaving WYB_PAR at 0 so that it starts on its first item when
// it is run. Run, its first item works the fuel list and the dispenser list
// (Tab passes the keys from one to the other), its second the parameter
// form.
void PARAMETRY(Runtime& rt, bool passive);

// The parameter form: port, line speed, data directory and number of tank
// probes. However it ends (Esc too) it stores the values shown in the
// parameter table's first row under its lock, then puts them into effect: a
// new directory reopens every table there, a new port or speed reopens the
// dispenser link. Returns false.
bool PARAMETR_NCOM(Runtime& rt);

}  // namespace stacja

#endif  // STACJA_APP_PARAMETERS_H_
