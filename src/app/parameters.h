#ifndef STACJA_APP_PARAMETERS_H_
#define STACJA_APP_PARAMETERS_H_

#include "app/runtime.h"

namespace stacja {

// The parameters sub-menu. passive: only draw it (every redraw of the main
// menu does), leaving WYB_PAR at 0 so that it starts on its first item when
// it is run.
void PARAMETRY(Runtime& rt, bool passive);

}  // namespace stacja

#endif  // STACJA_APP_PARAMETERS_H_
