#ifndef STACJA_MONITOR_RUNTIME_H_
#define STACJA_MONITOR_RUNTIME_H_

#include "link/context.h"
#include "monitor/monitor_state.h"
#include "platform/printer.h"

namespace stacja {

// Everything the screens and the application work with: the tables, the
// link and what the monitoring cycle keeps between poll steps. One Runtime
// lives for the whole run; tests build one over fakes.
struct Runtime : LinkContext {
  using LinkContext::LinkContext;

  MonitorState monitor;

  // Where printed reports go: the real printers in the program, a recorder
  // in tests; without any, printing says it is not available.
  Printers* printers = nullptr;
  // The printer channel: the raw destination (device, file or queue) the
  // printer output is pointed at; empty when it is closed.
  std::string printer_channel;
};

}  // namespace stacja

#endif  // STACJA_MONITOR_RUNTIME_H_
