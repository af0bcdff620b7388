#include "screens/print/print.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "console/dialogs.h"
#include "console/form.h"
#include "console/menu.h"
#include "link/config.h"
#include "monitor/runtime.h"
#include "platform/cp852.h"
#include "platform/file_names.h"
#include "platform/keys.h"
#include "screens/print/raw_print.h"
#include "screens/print/w32_print.h"

namespace stacja {

namespace {

constexpr long kNoEnd = 999999;

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// "LPT1" or "LPT2" (a colon after it allowed) when name is a printer port.
std::optional<int> PortNumber(std::string_view name) {
  std::string u = Upper(Trim(name));
  if (!u.empty() && u.back() == ':') u.pop_back();
  if (u == "LPT1") return 1;
  if (u == "LPT2") return 2;
  return std::nullopt;
}

// The device, file or queue vat.ini names for printer port n
// (Lpt1Device/Lpt2Device); nothing, with the reason, when it names none.
std::optional<std::string> PortDestination(Runtime& rt, int n,
                                           std::string* why) {
  CfgValue v = GETCFGVALUE(rt, n == 1 ? "LPT1_DEVICE" : "LPT2_DEVICE");
  std::string dest = Trim(v.text);
  if (!v.found || dest.empty()) {
    if (why != nullptr)
      *why = "Brak Lpt" + std::to_string(n) + "Device w vat.ini";
    return std::nullopt;
  }
  return dest;
}

// Where a print goes, as vat.ini says.
struct Target {
  bool graphical = false;
  std::string name;  // graphical: printer ("" default); raw: destination
  std::string why;   // raw: set when the destination is unknown
  bool known = true;
};

Target ResolveTarget(Runtime& rt) {
  Target t;
  std::string name = GETCFGVALUE(rt, "PRINTERNAME").text;
  std::string type = GETCFGVALUE(rt, "PRINTERTYPE").text;
  if (Trim(name).empty()) name = "LPT1";
  bool is_default = Upper(Trim(name)).rfind("DEFAULT", 0) == 0;
  if (type == "WIN32") {
    t.graphical = true;
    t.name = is_default ? rt.printers->DefaultName() : Trim(name);
    return t;
  }
  if (is_default) {
    t.name = rt.printers->DefaultName();
    if (t.name.empty()) {
      t.known = false;
      t.why = "Brak drukarki domyslnej";
    }
  } else if (std::optional<int> port = PortNumber(name)) {
    std::optional<std::string> dest = PortDestination(rt, *port, &t.why);
    t.known = dest.has_value();
    if (dest) t.name = *dest;
  } else {
    t.name = Trim(name);
  }
  return t;
}

bool TargetReady(Runtime& rt, std::string* why) {
  Target t = ResolveTarget(rt);
  if (!t.known) {
    *why = t.why;
    return false;
  }
  return t.graphical ? rt.printers->Ready(t.name, why)
                     : rt.printers->RawReady(t.name, why);
}

// Printing may go ahead: the real destination is ready, or the port LPT2
// chosen at the prompt is (it no longer passes unasked), or DRUKUJ.TXT says
// not to ask.
bool PrinterReady(Runtime& rt, std::string* why) {
  if (FileExistsAnyCase("DRUKUJ.TXT")) return true;
  if (rt.M_LPT == "LPT2") {
    std::optional<std::string> dest = PortDestination(rt, 2, why);
    if (dest && rt.printers->RawReady(*dest, why)) return true;
  }
  return TargetReady(rt, why);
}

// A Runtime without printers (a test of another screen) cannot print.
bool NoPrinters(Runtime& rt) {
  if (rt.printers != nullptr) return false;
  MSG_OKNO(rt.console, Cp852("Drukowanie niedostępne"));
  return true;
}

}  // namespace

bool MOJSET_LPT(Runtime& rt) {
  if (FileExistsAnyCase("LPT.TXT")) {
    if (std::optional<int> port = PortNumber(rt.M_LPT)) {
      // An unmapped port leaves the channel closed: nothing is ever written
      // into a file named after the port.
      rt.printer_channel = PortDestination(rt, *port, nullptr).value_or("");
    }
  }
  return true;
}

bool DRUKOWAC(Runtime& rt) {
  if (NoPrinters(rt)) return false;
  Console& c = rt.console;
  ColourSetting kept = c.SetColour("");
  c.SetCursorVisible(false);
  c.Clear(15, 30, 19, 72);
  c.Box(15, 30, 19, 72, 2, "0/7");
  c.Say(17, 37, "    PRZYGOTUJ  DRUKARKE", "7+/0");
  c.SetColour("");
  c.Clear(18, 37, 20, 65);
  c.Box(18, 37, 20, 65, 1);
  c.Say(19, 38, "  Wcisnij dowolny klawisz");
  c.Flush();
  if (c.LastKey() != key::kSpace && c.NextKey() != key::kSpace) c.Inkey(0);
  c.SetColour(kept);
  if (c.LastKey() == key::kEsc) return false;

  if (c.LastKey() == key::kTab && FileExistsAnyCase("LPT.TXT")) {
    c.SetColour("");
    c.Say(17, 37, std::string(23, ' '));
    int choice = rt.M_LPT == "LPT2" ? 2 : 1;
    int chosen = MenuTo(c, {{16, 48, "1. LPT1"}, {17, 48, "2. LPT2"}}, choice);
    if (chosen == 1) rt.M_LPT = "LPT1";
    if (chosen == 2) rt.M_LPT = "LPT2";
    c.SetColour(kept);
  }
  MOJSET_LPT(rt);

  std::string why;
  if (PrinterReady(rt, &why)) return true;
  c.Say(17, 39, "DRUKARKA NIE JEST GOTOWA ", "7+/0");
  // Why, in the window's free row.
  std::string shown = why.substr(0, 41);
  c.Say(16, 31, shown + std::string(41 - shown.size(), ' '), "7+/0");
  c.Bell();
  c.SetColour(kept);
  c.Flush();
  if (c.Inkey(0) == key::kEsc) return false;
  return PrinterReady(rt, &why);
}

std::string MARGINES(Runtime& rt) {
  Console& c = rt.console;
  Region under = c.SaveRegion(15, 30, 20, 72);
  ColourSetting kept = c.SetColour("");
  c.Clear(15, 30, 19, 72);
  c.Box(15, 30, 19, 72, 2, "0/7");
  c.SetColour("W+/N");
  c.Say(17, 43, "Lewy margines:");
  int margin = 0;
  EntryForm form(c);
  form.Get(17, 58, &margin, "99");
  c.SetCursorVisible(true);
  int ended = form.Read();
  c.SetCursorVisible(false);
  c.SetColour(kept);
  c.RestoreRegion(under);
  if (ended == key::kEsc || margin <= 0) return "";
  return std::string(static_cast<size_t>(std::min(margin, 99)), ' ');
}

bool FILETOPRINTER(Runtime& rt, const std::string& file,
                   const std::string& from, const std::string& to) {
  if (NoPrinters(rt)) return false;
  Console& c = rt.console;
  if (c.LastKey() == key::kEsc) return false;
  // The left margin is asked for when the print was started with F5 and
  // the station keeps the marker file that offers it.
  int margin = 0;
  if (c.LastKey() == key::kF5 && FileExistsAnyCase(kMarginMarker)) {
    margin = static_cast<int>(MARGINES(rt).size());
  }
  long start =
      Trim(from).empty() ? 0 : std::strtol(Trim(from).c_str(), nullptr, 10);
  long end =
      Trim(to).empty() ? kNoEnd : std::strtol(Trim(to).c_str(), nullptr, 10);
  if (start >= end) return false;

  Target t = ResolveTarget(rt);
  bool sent = false;
  if (t.graphical) {
    sent = W32TYPEFILE(rt, file, t.name, margin, start, end);
  } else if (!t.known) {
    PrintAlert(rt, Cp852("Drukarka niedostępna"), t.why);
  } else {
    rt.printer_channel = t.name;
    sent = PRNTYPEFILE(rt, file, margin, start, end);
  }
  rt.printer_channel.clear();
  return sent;
}

}  // namespace stacja
