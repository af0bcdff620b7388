#include "screens/pdf/pdf.h"

#include "console/dialogs.h"
#include "monitor/runtime.h"

namespace stacja {

// The PDF writer is not built yet: Alt-P says so instead of doing nothing.
std::string PDF_TREVAX(Runtime& rt, const std::string&) {
  MSG_OKNO(rt.console, "PDF niedostepny");
  return "";
}

}  // namespace stacja
