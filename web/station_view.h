#ifndef STACJA_WEB_STATION_VIEW_H_
#define STACJA_WEB_STATION_VIEW_H_

// What the station page shows, read from the shared tables as JSON: one
// object per view. A view that cannot be read says so ("ok": false and a
// message) instead of showing stale or invented values.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace stacja::web {

// The panel's state colour of a dispenser's STATUS: "yellow" fuelling,
// "green" released, "red" finished, "white" no signal or unknown.
std::string StateColour(std::string_view status);

// Every dispenser row (record order) with its state colour, the fuelling in
// progress and its nozzles' fuels, names taken from the fuel table.
nlohmann::json DispensersView(const std::string& data_prefix);
// The newest count rows of the transaction table, newest first.
nlohmann::json TransactionsView(const std::string& data_prefix, int count);
// The tank alarm limits of vat.ini (TankWaterMax, TankProductMin: levels
// in mm, one per probe, as the monitor reads them: this computer's section,
// else "System"); empty when the file or the keys are missing.
struct TankLimitLists {
  std::string water_max;
  std::string product_min;
};
TankLimitLists ReadTankLimits();

// The tank table the tank reading leaves (pal/zbNN.dbf of the working
// directory): its rows as read, and per probe that holds a reading its
// levels, how full it is (product against product + the safe filling
// volume) and its alarms against limits; or why there is nothing.
nlohmann::json TanksView(int station_number, const TankLimitLists& limits = {});
// When the dispenser table was last written (the monitor writes a row when
// a dispenser's state changes).
nlohmann::json PollView(const std::string& data_prefix);

}  // namespace stacja::web

#endif  // STACJA_WEB_STATION_VIEW_H_
