#ifndef STACJA_LINK_CHANNEL_H_
#define STACJA_LINK_CHANNEL_H_

#include "app/runtime.h"

namespace stacja {

// Closes the dispenser link on port. False when no link is open there.
bool COM_CLOSE(Runtime& rt, int port);

}  // namespace stacja

#endif  // STACJA_LINK_CHANNEL_H_
