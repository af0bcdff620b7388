/*
 * The bus exchange, printer set-up line, reply escaping, progress window and Esc checks that the
 * totalizer and tank readings share. Ask always runs in the same order: it sends, waits the
 * period, then collects. ProgressWindow saves the screen area before drawing over it and restores
 * it in its destructor, so the window lasts exactly as long as its scope. Both key checks take the
 * keys they see instead of only looking at them.
 */
#include "screens/meters/meter_io.h"

#include <cstdio>

#include "link/channel.h"
#include "link/frames.h"
#include "platform/keys.h"

namespace stacja {

std::string Ask(LinkContext& rt, int port, std::string_view frame,
                int hundredths) {
  COM_SEND(rt, port, frame);
  WAITPERIOD(rt, hundredths);
  return CollectReply(rt, port);
}

std::string PrinterSetUp(const Settings& s) {
  if (s.M_DRUKARKA != "PACKARD") return "";
  return "\x1b&l0O\x1b(10U\x1b(s0P\x1b(s20H\x1b(s10V\x1b(s0S\x1b(s0B\x1b("
         "s4101T\x1b(s2Q";
}

std::string VisibleBytes(std::string_view bytes) {
  std::string out;
  // Bytes of 0x80 and above (CP852 letters) pass unchanged. Only control bytes below 0x20 that are
  // not the bus's own, and 0x7F, are renamed.
  for (unsigned char ch : bytes) {
    const bool bus = ch == kStx || ch == kEtx || ch == kEtb || ch == kAck ||
                     ch == kNak || ch == kDc4;
    if ((ch >= 0x20 && ch != 0x7F) || bus) {
      out += static_cast<char>(ch);
      continue;
    }
    switch (ch) {
      case 0x00:
        out += "<NUL>";
        break;
      case 0x08:
        out += "<BS>";
        break;
      case 0x09:
        out += "<HT>";
        break;
      case 0x0A:
        out += "<LF>";
        break;
      case 0x0C:
        out += "<FF>";
        break;
      case 0x0D:
        out += "<CR>";
        break;
      case 0x1A:
        out += "<SUB>";
        break;
      case 0x1B:
        out += "<ESC>";
        break;
      case 0x7F:
        out += "<DEL>";
        break;
      default: {
        char buf[8];
        // A control byte with no name of its own is shown in hex: 0x1F becomes "<x1F>". Five
        // characters plus the terminator fit in buf.
        std::snprintf(buf, sizeof buf, "<x%02X>", ch);
        out += buf;
      }
    }
  }
  return out;
}

ProgressWindow::ProgressWindow(Console& console, std::string_view title)
    : console_(console), under_(console.SaveRegion(8, 14, 12, 66)) {
  console_.Clear(8, 14, 12, 66);
  console_.Box(8, 14, 12, 66, 2);
  console_.Say(9, 16, title);
  console_.Flush();
}

ProgressWindow::~ProgressWindow() {
  console_.RestoreRegion(under_);
  console_.Flush();
}

void ProgressWindow::Show(std::string_view what, int n, int total) {
  std::string line = std::string(what) + " (" + std::to_string(n) + " z " +
                     std::to_string(total) + ")   Esc-przerwij";
  // Padding to 49 characters wipes what a longer earlier line left. A longer line is cut.
  line.resize(49, ' ');
  console_.Say(10, 16, line);
  console_.Flush();
}

bool PauseOrEsc(Console& console, double seconds) {
  return console.Inkey(seconds) == key::kEsc;
}

bool EscPressed(Console& console) {
  // Keys typed meanwhile are taken (a held key does not pile up), as many
  // as a keyboard buffer holds.
  bool esc = false;
  for (int taken = 0; taken < 32; ++taken) {
    const int k = console.PollKey();
    if (k == key::kNone) break;
    if (k == key::kEsc) esc = true;
  }
  return esc;
}

}  // namespace stacja
