#ifndef STACJA_SCREENS_METERS_TOTALIZERS_H_
#define STACJA_SCREENS_METERS_TOTALIZERS_H_

#include <string>
#include <string_view>
#include <vector>

#include "monitor/runtime.h"

namespace stacja {

// The totalizer reading: every configured nozzle of every dispenser is
// asked for its litre totalizer; the readings go into the current-reading
// table pa, are compared with the newest stored reading of the same
// address and nozzle in the history pal, summed per fuel into pa_tot and
// reported into "pa_tot.prn"; on "T" at the zeroing question they are
// appended to the history and become the baseline of the next reading.
//
// Contract of the history:
//   - Rows are only ever appended (one per nozzle read, on "T"); a row whose
//     append fails is counted and reported, never skipped silently.
//   - The newest reading of a nozzle is the first row of its address and
//     nozzle in the index (date and time descending); readings stored in
//     the same second are told apart by record number, the later row being
//     the newer reading.
//   - A history of an older layout is rebuilt beside the old file, synced,
//     and only then renamed over it: whenever the program stops, the rows
//     are in pal.dbf (old or new layout), never only in a scratch file.
//   - The index is kept up to date by every append; it is rebuilt only
//     when it is missing, damaged or the layout changes.

// Converts the digits of a totalizer reply (tenths of a litre) to litres:
// leading zeros dropped, the leading number of the rest divided by 10.
// "00123456" gives 12345.6.
double VALLITRY(std::string_view text);

// Litres dispensed between two totalizer readings: now - before, except
// that the counter turning past 9 999 999.9 to 0 (before within
// kTurnWindow of the top, now within kTurnWindow of 0) counts on.
inline constexpr double kCounterTurn = 10'000'000.0;
inline constexpr double kTurnWindow = 1'000'000.0;
double LitresBetween(double before, double now);

// Opens the history shared in its work area, creating it, rebuilding an
// older layout (see the contract) and its index when needed. False after
// "Problem z plikiem: <path>.dbf".
bool PAL_LICZNIKI(Runtime& rt);
// Re-creates the current-reading table empty and opens it exclusively.
// False after "Problem z plikiem: <path>.dbf" when another station has it.
bool PA_LICZNIKI(Runtime& rt);

// A nozzle the reading could not read, and why.
struct NozzleFailure {
  std::string address;
  int nozzle = 0;
  std::string why;  // CP852 text for the report
};

// What the report of one reading needs beyond the tables.
struct TotalizerRun {
  std::string date;  // "dd.mm.yyyy"
  std::string time;  // "hh:mm:ss"
  std::vector<NozzleFailure> failed;
  bool cancelled = false;
  int nozzles = 0;  // configured nozzles asked for
};

// The whole reading (after the operator's "yes" to "Odczytac totalizatory
// litrow ?"). False when a table could not be opened: then nothing was
// asked on the bus. Esc in the progress window stops the reading between
// nozzles; what was read is reported.
bool ODCZYT_LICZNIKOW(Runtime& rt);

// Writes the report of a reading from pa (in index order) and pa_tot
// (open in their areas) with the console's line output.
void ODCZYT_L(Runtime& rt, const TotalizerRun& run);

// Litres recorded in the transaction table for one nozzle between two
// readings, against the totalizer difference.
struct SaleCheck {
  std::string address;
  std::string nozzle;
  double totalizer = 0;  // LITRY of the reading
  double recorded = 0;   // sum of cdow LITRY in the interval
};
// The checks for every pa row with a previous reading: transactions whose
// recording date and time lie after the previous reading and not after
// this one.
std::vector<SaleCheck> SalesSinceLastReading(Runtime& rt);

// Writes the checks as the totalizer report's closing section (nothing
// when there are none): per nozzle the totalizer difference, the litres
// recorded and their difference, marked "!" from 0.05 l.
void WriteSaleCheck(Console& c, const std::vector<SaleCheck>& checks);
// The same section for the last totalizer reading the current-reading
// table pa holds (opened shared when this run has not read): for the tank
// report, so that the stock in the tanks is read beside the sales.
void LastSaleCheck(Runtime& rt);

// The F3 key of the panel and the fuel list: asks, then reads.
void TotalizerKey(Runtime& rt);

}  // namespace stacja

#endif  // STACJA_SCREENS_METERS_TOTALIZERS_H_
