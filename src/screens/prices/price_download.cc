#include "screens/prices/price_download.h"

#include <cmath>
#include <memory>
#include <vector>

#include "console/dialogs.h"
#include "link/commands.h"
#include "link/frames.h"
#include "platform/keys.h"
#include "screens/fuel_list.h"
#include "screens/viewer/viewer.h"
#include "tables/init_dbf.h"
#include "tables/stock_prices.h"

namespace stacja {

namespace {

// HP PCL 5: portrait, symbol set 10U, fixed pitch, 20 characters per inch,
// 10 points, upright, medium, typeface 4101, letter quality. The PDF export
// recognises it byte for byte.
constexpr char kPackardSetup[] =
    "\x1b&l0O\x1b(10U\x1b(s0P\x1b(s20H\x1b(s10V\x1b(s0S\x1b(s0B\x1b(s4101T\x1b(s2Q";
constexpr char kProcedure[] = "Wyslac_ceny";
constexpr char kReportFile[] = "wyslac_c.prn";
// Row of the waiting window ("PROSZE CZEKAC ...") that shows the progress.
constexpr int kProgressRow = 18;
// White on blue: the notice of a remote download is news, not an alarm
// (the recording and link notices are white on red).
constexpr Attr kNoticeAttr = 0x1F;

std::string NozzleField(int n) { return "WAZ" + std::to_string(n); }

// The gross price of a fuel short name (8 characters, as the nozzle field
// holds it); 0 when the fuel is missing or has no price.
double PriceOf(WorkArea& paliwo, const std::string& waz) {
  if (!paliwo.Used() || !paliwo.Seek(waz) || paliwo.GetText("PALIWO") != waz) return 0;
  const double price = paliwo.GetNumber("CENA2");
  return price > 0 ? price : 0;
}

// Whether the four digits of the price frame carry the price.
bool Sendable(double price) { return std::llround(price * 100) <= 9999; }

void ShowProgress(Console& c, const std::string& address, int nozzle, int n, int total,
                  int failed) {
  const std::string text = "Dystrybutor " + address + ", waz " + std::to_string(nozzle) + ": " +
                           std::to_string(n) + " z " + std::to_string(total) +
                           ", ZLE: " + std::to_string(failed);
  c.Clear(kProgressRow, 31, kProgressRow, 71);
  c.Say(kProgressRow, OknoTextColumn(static_cast<int>(text.size())), text, "W+/N");
  c.Flush();
}

}  // namespace

PriceDownload WYSLAC_CENY(Runtime& rt) {
  Console& c = rt.console;
  CallersArea callers(rt.areas);
  PriceDownload result;
  const std::string rule(80, '-');

  if (rt.M_DRUKARKA == "PACKARD") c.QOut(kPackardSetup);
  const LocalTime now = rt.clock.Now();
  c.QOut("Wysylka cen                DATA: " + now.DateText() + "     Godz. " + now.TimeText());
  c.QOut(rule);
  std::vector<std::string> skipped;
  c.QOut(AKT_CEN(rt, &skipped) ? "Aktualizowano ceny z kartotek magazynowych"
                               : "NIE aktualizowano cen z kartotek magazynowych");
  for (const std::string& s : skipped) c.QOut("Nie przejeto ceny: " + s);
  c.QOut(rule);

  WorkArea& paliwo = rt.areas.Select(kAreaPaliwo);
  WorkArea& dystr = rt.areas.Select(kAreaDystr);
  if (dystr.Used()) {
    // N of "n of N": every nozzle with a fuel.
    for (dystr.GoTop(); !dystr.Eof(); dystr.Skip(1)) {
      for (int n = 1; n <= 8; ++n) {
        if (dystr.FieldPos(NozzleField(n)) > 0 && !dystr.GetTrimmed(NozzleField(n)).empty()) {
          ++result.nozzles;
        }
      }
    }
    int done = 0;
    for (dystr.GoTop(); !dystr.Eof() && !result.cancelled; dystr.Skip(1)) {
      const std::string address = dystr.GetText("ADRES");
      std::string line = address + " ";
      for (int n = 1; n <= 8; ++n) {
        if (dystr.FieldPos(NozzleField(n)) == 0) continue;
        const std::string waz = dystr.GetText(NozzleField(n));
        if (waz.find_first_not_of(' ') == std::string::npos) continue;
        const double price = PriceOf(paliwo, waz);
        if (price > 0 && Sendable(price)) {
          // Esc between nozzles: a line of silent dispensers costs a
          // second a nozzle, and the operator may not want to wait.
          if (c.NextKey() == key::kEsc) {
            (void)c.PollKey();
            result.cancelled = true;
            c.QOut(line);
            c.QOut("PRZERWANO klawiszem Esc przed dystrybutorem " + address + ", wezem " +
                   std::to_string(n) + ": dalej ceny nie wyslane");
            break;
          }
          ShowProgress(c, address, n, done + 1, result.nozzles, result.failed);
        }
        ++done;
        line += std::to_string(n) + "-";
        if (price <= 0) {
          line += "brak cen ";
        } else if (!Sendable(price)) {
          // 100.00 and more does not fit the price field: nothing is sent.
          ++result.failed;
          line += "ZLE      ";
        } else if (Accepted(STER_E(rt, rt.NCOM, address, n, price))) {
          ++result.sent;
          line += "dobrze   ";
        } else {
          ++result.failed;
          line += "ZLE      ";
        }
      }
      if (!result.cancelled) c.QOut(line);
      dystr.Refresh();
    }
  }
  c.QOut(rule);
  c.QOut("\x0c");
  c.QOut("");
  return result;
}

void RegisterPriceReports(Runtime& rt) {
  auto last = std::make_shared<PriceDownload>();
  rt.reports[kProcedure] = [last](Runtime& r) { *last = WYSLAC_CENY(r); };
  // The remote download runs from whatever screen's key wait the pass came
  // from. Its report is written, not shown (the pager would hold polling
  // until Esc), and the fuel list is not drawn afterwards as after F2: drawn
  // over a form, and closed through a queued Esc, it would spoil the form's
  // picture and the operator's type-ahead. The bottom row tells of the
  // report instead; F2 opens it.
  rt.remote_price_download = [last](Runtime& r) {
    Console& c = r.console;
    const Region okno = c.SaveRegion(15, 30, 20, 72);
    const int row = c.Row(), col = c.Col();
    const bool cursor = c.CursorVisible();
    MSG_OKNO(c, "Zdalna wysylka cen - PROSZE CZEKAC ...", StayOpen{});
    *last = PriceDownload{};
    std::string written;
    const Status s = WriteReport(r, kProcedure, kReportFile, &written);
    c.RestoreRegion(okno);
    c.SetPos(row, col);
    c.SetCursorVisible(cursor);
    const std::string at = r.clock.Now().TimeText();
    if (!s.ok()) {
      c.SetNotice(Console::kNoticeReport,
                  "Zdalna wysylka cen " + at + ": raport niezapisany (" + s.message() + ")");
      return;
    }
    r.monitor.remote_price_report = written;
    std::string text = "Zdalna wysylka cen " + at;
    if (last->cancelled) {
      text += " przerwana";
    } else if (last->failed > 0) {
      text += ", ZLE: " + std::to_string(last->failed);
    }
    c.SetNotice(Console::kNoticeReport, text + " - raport: F2 w panelu", kNoticeAttr);
  };
}

void CENY_F2(Runtime& rt, bool draw_fuel_list) {
  Console& c = rt.console;
  if (!rt.monitor.remote_price_report.empty()) {
    const std::string report = rt.monitor.remote_price_report;
    rt.monitor.remote_price_report.clear();
    c.SetNotice(Console::kNoticeReport, "");
    READTEXT(rt, report);
    return;
  }
  if (!OKNO(c, "Wyslac ceny do dystrybutorow ?", " ")) return;
  VIEW_DRUK(rt, kProcedure, kReportFile);
  if (draw_fuel_list) {
    c.Keyboard({key::kEsc});
    DBU_PALIWO(rt);
  }
}

}  // namespace stacja
