#include "screens/print/print.h"

#include "console/dialogs.h"
#include "monitor/runtime.h"

namespace stacja {

// Printing is not built yet: the keys that print say so instead of doing
// nothing.
bool DRUKOWAC(Runtime& rt) {
  MSG_OKNO(rt.console, "Drukowanie niedostepne");
  return false;
}

bool FILETOPRINTER(Runtime& rt, const std::string&, const std::string&, const std::string&) {
  MSG_OKNO(rt.console, "Drukowanie niedostepne");
  return false;
}

}  // namespace stacja
