#ifndef STACJA_SCREENS_DISPENSER_FORMS_H_
#define STACJA_SCREENS_DISPENSER_FORMS_H_

#include "monitor/runtime.h"

namespace stacja {

// The add form on rows 14-15 under the dispenser list: address, eight
// nozzle fuels, display number. True when a row was added. A duplicate
// address gives two bells and "Masz juz taki indeks".
bool DOD_DYSTR(Runtime& rt);

// The edit form for the current dispenser row (the address is shown, not
// edited). True when the operator confirmed.
bool ED_DYSTR(Runtime& rt);

}  // namespace stacja

#endif  // STACJA_SCREENS_DISPENSER_FORMS_H_
