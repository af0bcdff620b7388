#ifndef STACJA_LINK_CONTEXT_H_
#define STACJA_LINK_CONTEXT_H_

#include "link/channel_state.h"
#include "platform/byte_link.h"
#include "tables/context.h"

namespace stacja {

// What the dispenser link needs beyond the tables: where its transports
// come from, and its state for the whole run.
struct LinkContext : TableContext {
  using TableContext::TableContext;

  LinkFactory* links = nullptr;
  ChannelState channel;
};

}  // namespace stacja

#endif  // STACJA_LINK_CONTEXT_H_
