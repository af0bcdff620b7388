#ifndef STACJA_MONITOR_RUNTIME_H_
#define STACJA_MONITOR_RUNTIME_H_

#include <functional>
#include <map>
#include <string>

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
  // Orders report procedure names without regard to letter case.
  struct NameLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  // The report procedures by name ("Odczyt2_zbiornikow"), for the report
  // viewer: each writes its report with the console's line output (QOut,
  // QQOut), which the viewer sends into the report file. The application
  // registers them at start-up; a name without a procedure writes nothing.
  std::map<std::string, std::function<void(Runtime&)>, NameLess> reports;
  // Carries out a price download another program asked for ("W" in a
  // dispenser row), from inside a polling pass: writes its report without
  // holding the screen. Installed by the screens at start-up; while none is
  // installed the request stays in the row.
  std::function<void(Runtime&)> remote_price_download;
};

inline bool Runtime::NameLess::operator()(const std::string& a, const std::string& b) const {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    const unsigned char lx = x >= 'A' && x <= 'Z' ? x + 32 : x;
    const unsigned char ly = y >= 'A' && y <= 'Z' ? y + 32 : y;
    if (lx != ly) return lx < ly;
  }
  return a.size() < b.size();
}

}  // namespace stacja

#endif  // STACJA_MONITOR_RUNTIME_H_
