#ifndef STACJA_SCREENS_PRICES_PRICE_DOWNLOAD_H_
#define STACJA_SCREENS_PRICES_PRICE_DOWNLOAD_H_

#include <string>

#include "monitor/runtime.h"

namespace stacja {

// What one price download did.
struct PriceDownload {
  int nozzles = 0;     // nozzles with a fuel
  int sent = 0;        // price frames the dispensers took (ACK)
  int failed = 0;      // "ZLE": refused, unanswered, or a price not sendable
  bool cancelled = false;
};

// The price download report procedure ("Wyslac_ceny"): refreshes the fuel
// prices from the stock program (AKT_CEN), sends every nozzle of every
// dispenser row the gross price of its fuel (STER_E) and writes the report
// with the console's line output. Contract:
// - A price of 0, or a fuel missing from the fuel table: "brak cen ", no
//   command. A price the four-digit price field cannot carry (100.00 and
//   more): "ZLE      ", no command.
// - Progress (dispenser and nozzle, n of N, failures so far) is shown on
//   row 18 of the waiting window. Esc, looked for before every nozzle that
//   is sent, stops the download; the report says where.
// - The caller's selected work area and its record come back.
PriceDownload WYSLAC_CENY(Runtime& rt);

// Registers "Wyslac_ceny" for the report viewer and installs the remote
// download (rt.remote_price_download) that the monitoring cycle starts for
// a "W" left in a dispenser row. Called once at start-up.
void RegisterPriceReports(Runtime& rt);

// F2 of the dispenser panel and of the fuel list. While the report of a
// remote download waits (the bottom row says so), F2 shows it. Otherwise
// it asks "Wyslac ceny do dystrybutorow ?" and on yes runs the download
// through the report viewer; with draw_fuel_list the fuel list is then
// drawn once (the panel's picture under it).
void CENY_F2(Runtime& rt, bool draw_fuel_list);

}  // namespace stacja

#endif  // STACJA_SCREENS_PRICES_PRICE_DOWNLOAD_H_
