#ifndef STACJA_SIM_SCRIPT_H_
#define STACJA_SIM_SCRIPT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/config.h"

namespace stacja::sim {

// The script file format, one directive a line; "#" starts a comment:
//
//   dispenser ADDR FUEL:PRICE[:TOTALIZER] ...
//       a dispenser at address ADDR with nozzles 1, 2, ... (up to 8); PRICE
//       per litre (4.59), TOTALIZER in litres (12345.6, default 0)
//   step ADDR CODE [NOZZLE LITRES [VALUE]]
//       the next status step of the dispenser: what its status query answers
//       (CODE, e.g. 00, 01, 02), with the nozzle, litres and value that the
//       queries after it answer; VALUE defaults to LITRES times the nozzle's
//       price. A dispenser with steps is scripted: one step per status
//       query, the last one repeating.
//   gauge PROBES
//       a tank gauge at "_" with that many probes of default tanks
//   probe FUEL CAPACITY VOLUME [STATUS]
//       one more probe: its tank's fuel, capacity and gross volume in litres,
//       probe status (default 0)
//   fault FAULT       a fault, as --fault (times in seconds from the start)
//   flow LPS          litres per second while fuelling
//   baud B            line timing of replies
//
// Appends to *config; on an error *error is "line N: what".
bool ParseScript(std::string_view text, ForecourtConfig* config,
                 std::string* error);

// "ADDR:KIND:FROM:UNTIL[:PARAM]", FROM and UNTIL in seconds (decimals
// allowed), UNTIL empty or "-" for no end; KIND one of silent, nak,
// badsum, split, slow, noterm, flood, baud. offset_ms is added to both
// times.
bool ParseFault(std::string_view text, int64_t offset_ms, Fault* fault,
                std::string* error);

std::string_view FaultKindName(FaultKind kind);

// "12", "12.5", "12.50" in units of 10^-decimals (1250 for two decimals);
// nullopt for anything else or more decimals than allowed.
std::optional<int64_t> ParseDecimal(std::string_view text, int decimals);

// The fuels of a made-up station, in nozzle order: code and price.
struct FuelOffer {
  const char* code;
  int price;
};
inline constexpr FuelOffer kStationFuels[] = {
    {"PB95", 649}, {"ON", 659},   {"PB98", 699}, {"LPG", 319},
    {"ON+", 689},  {"PB95", 649}, {"ON", 659},   {"ADBLUE", 400}};

// n dispensers at "a", "b", ... with between min and max nozzles each (the
// count drawn from seed), fuels and prices from kStationFuels, totalizers
// that look used, and probes tanks (fuel 1..n from kStationFuels).
ForecourtConfig MakeStation(int dispensers, int min_nozzles, int max_nozzles,
                            int probes, uint64_t seed);

}  // namespace stacja::sim

#endif  // STACJA_SIM_SCRIPT_H_
