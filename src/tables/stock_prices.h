#ifndef STACJA_TABLES_STOCK_PRICES_H_
#define STACJA_TABLES_STOCK_PRICES_H_

#include <string>
#include <vector>

#include "tables/context.h"

namespace stacja {

// Work areas of the stock program's files while they are read.
inline constexpr int kAreaFirma = 1;
inline constexpr int kAreaAs = 2;

// The stock directory named by the company file's BMR ("05.24" gives
// "24/05"): characters 4-5, a slash, characters 1-2. "" unless all four are
// digits, so that no BMR can point anywhere else ("..", "/", too short).
std::string StockDirectory(const std::string& bmr);

// Takes the selling prices of the station's stock program into the fuel
// table. Contract:
// - Reads only: "FIRMA.DBF" in the working directory and the stock file
//   "AS.DBF" with its index "AS.NTX" under StockDirectory(BMR), names found
//   whatever their letter case, opened shared with one attempt each.
// - A fuel (MAG + INDEKS, a non-blank stock index) is looked up through
//   the index; the stock row found must hold the same MAG and INDEKS (the
//   other program's index may be stale). A stock price above 0 that fits
//   the fuel's N6.2 CENA2 is written under the fuel row's lock (retried
//   for up to a second). A stock price of 0 or less leaves the fuel alone.
// - Returns true only when at least one price was written. Each fuel whose
//   stock row had a price that was not taken over (row locked elsewhere,
//   price too large, stock row not the fuel's) gets a line in *skipped.
// - The caller's selected work area and its record come back; the stock
//   files are closed again.
bool AKT_CEN(TableContext& rt, std::vector<std::string>* skipped = nullptr);

}  // namespace stacja

#endif  // STACJA_TABLES_STOCK_PRICES_H_
