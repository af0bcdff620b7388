#ifndef STACJA_TABLES_METER_TABLES_H_
#define STACJA_TABLES_METER_TABLES_H_

#include <string>
#include <vector>

#include "engine/dbf_table.h"
#include "tables/station_tables.h"

namespace stacja {

// Work areas of the totalizer and tank tables.
inline constexpr int kAreaPa = 212;
inline constexpr int kAreaPaTot = 213;
inline constexpr int kAreaPal = 222;
inline constexpr int kAreaZbiornik = 44;

// Totalizer history (pal): one row per stored reading of one nozzle.
const std::vector<FieldSpec>& PalLayout();
// Current reading (pa) and the fuel summary (pa_tot), the same layout.
const std::vector<FieldSpec>& PaLayout();
// Tank table (zbNN): one row per query line, one column per probe 1-10.
const std::vector<FieldSpec>& ZbLayout();
// Probe columns of the tank table.
inline constexpr int kTankColumns = 10;

bool TWORZ_PAL(TableContext& rt, const std::string& path,
               const std::string& callers);
bool TWORZ_PA(TableContext& rt, const std::string& path,
              const std::string& callers);
bool TWORZ_ZB(TableContext& rt, const std::string& path,
              const std::string& callers);

// Key of the history: address, nozzle, then the newest reading first.
inline constexpr const char* kPalKey = "adres+nr_weza+DESCEND(DTOS(data)+czas)";

const TableDescriptor& PalTable();
const TableDescriptor& PaTable();
const TableDescriptor& PaTotTable();
// The tank table of a station: "pal\zb" + STR2(station) in the working
// directory.
TableDescriptor ZbTable(int station);

}  // namespace stacja

#endif  // STACJA_TABLES_METER_TABLES_H_
