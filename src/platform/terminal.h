#ifndef STACJA_PLATFORM_TERMINAL_H_
#define STACJA_PLATFORM_TERMINAL_H_

#include <cstdint>

#include "platform/screen.h"

namespace stacja {

// Where the screen is shown and keys come from: the real terminal, or a
// headless one that tests script.
class Terminal {
 public:
  virtual ~Terminal() = default;

  // Mirrors the cells that changed since the last call (and the cursor).
  virtual void Present(Screen& screen) = 0;
  // Waits up to timeout_ms for a key (a negative timeout waits without
  // limit, 0 only looks) and returns its code, or key::kNone. Blocks in the
  // kernel: an idle program uses no CPU.
  virtual int ReadKey(int64_t timeout_ms) = 0;
  virtual void Bell() = 0;
  // A tone of hz hertz for ms milliseconds where the terminal can; a bell
  // otherwise.
  virtual void Tone(int hz, int ms) = 0;
  // False on a monochrome display.
  virtual bool HasColour() const = 0;
};

}  // namespace stacja

#endif  // STACJA_PLATFORM_TERMINAL_H_
