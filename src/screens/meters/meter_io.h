#ifndef STACJA_SCREENS_METERS_METER_IO_H_
#define STACJA_SCREENS_METERS_METER_IO_H_

#include <string>
#include <string_view>

#include "console/console.h"
#include "link/context.h"

namespace stacja {

// What the totalizer and tank readings share: one exchange on the bus, the
// printer set-up line, reply bytes made safe for a report, and the window
// that shows how far a reading has come.

// Sends frame and collects its reply for up to hundredths.
std::string Ask(LinkContext& rt, int port, std::string_view frame,
                int hundredths);

// The printer set-up line that opens the reports (PCL: portrait, 20
// characters per inch, 10 points); empty for a printer kind without one.
std::string PrinterSetUp(const Settings& s);

// Reply bytes as a report can hold them: the bus's own control bytes (STX,
// ETX, ETB, ACK, NAK, DC4) as they are, every other control byte (CR, LF,
// FF, ESC, backspace, NUL, ...) and DEL as a visible name ("<CR>", "<x1F>"),
// so that a garbled reply cannot break a line, start a page or send a
// printer command.
std::string VisibleBytes(std::string_view bytes);

// The progress window of a reading (rows 9-11), taken down again on
// destruction.
class ProgressWindow {
 public:
  ProgressWindow(Console& console, std::string_view title);
  ~ProgressWindow();
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;
  // "what (n z total)" on the window's line; shown at once.
  void Show(std::string_view what, int n, int total);

 private:
  Console& console_;
  Region under_;
};

// A pause of up to seconds that a key ends (the key is taken). True when
// that key was Esc: the reading stops.
bool PauseOrEsc(Console& console, double seconds);
// True when Esc is waiting (taken); any other waiting key is taken too.
bool EscPressed(Console& console);

}  // namespace stacja

#endif  // STACJA_SCREENS_METERS_METER_IO_H_
