#include "link/channel.h"

namespace stacja {

bool COM_CLOSE(Runtime& rt, int port) {
  // No link is ever opened yet, so there is none to close.
  (void)rt;
  (void)port;
  return false;
}

}  // namespace stacja
