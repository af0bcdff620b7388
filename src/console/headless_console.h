#ifndef STACJA_CONSOLE_HEADLESS_CONSOLE_H_
#define STACJA_CONSOLE_HEADLESS_CONSOLE_H_

#include "console/console.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/headless_terminal.h"

namespace stacja {

// A console over a scripted terminal and virtual time, for tests.
struct HeadlessConsole {
  FakeClock clock;
  HeadlessTerminal terminal{clock};
  Console console{terminal, clock};

  const Screen& screen() const { return console.screen(); }
  // A row as UTF-8 (what the operator sees).
  std::string Row(int row) const { return console.screen().RowUtf8(row); }
};

}  // namespace stacja

#endif  // STACJA_CONSOLE_HEADLESS_CONSOLE_H_
