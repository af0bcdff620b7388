#ifndef STACJA_TABLES_INIT_DBF_H_
#define STACJA_TABLES_INIT_DBF_H_

#include "tables/context.h"

namespace stacja {

// Work areas of the station's tables.
inline constexpr int kAreaCdow = 195;
inline constexpr int kAreaPar = 200;
inline constexpr int kAreaDystr = 201;
inline constexpr int kAreaPaliwo = 202;

// Creates missing tables, rebuilds those of an older layout keeping their
// rows, rebuilds the indexes, adds the default rows to empty tables, loads
// the station parameters and leaves the dispenser, fuel and transaction
// tables open, shared. False as soon as the parameter, dispenser or fuel
// table cannot be opened shared ("Problem z plikiem: ..." for a second).
bool INIT_DBF(TableContext& rt);

// Opens the transaction table in area 195 (selected afterwards); with
// check_layout it first rebuilds a table of an older layout. True at once
// when it is open already.
bool INIT_CDOW(TableContext& rt, bool check_layout = false);

// The data directory path of a table: VAT_PATH followed by the name.
std::string DataPath(const TableContext& rt, const std::string& name);

}  // namespace stacja

#endif  // STACJA_TABLES_INIT_DBF_H_
