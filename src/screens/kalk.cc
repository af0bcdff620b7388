#include "screens/kalk.h"

#include "monitor/runtime.h"

namespace stacja {

void KALK(Runtime& rt) {
  // The calculator window is not built yet: Alt-K is taken here and the
  // screen under it stays as it was.
  (void)rt;
}

}  // namespace stacja
