#ifndef STACJA_TABLES_REPAIR_H_
#define STACJA_TABLES_REPAIR_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"
#include "tables/context.h"
#include "tables/station_tables.h"

namespace stacja {

// What a look at one station table found. Nothing is changed by looking.
struct TableCheck {
  std::string path;       // the table file
  bool exists = false;
  std::string problem;    // the table's damage, "" when it reads cleanly
  uint32_t counted = 0;   // rows the header counts
  uint32_t whole = 0;     // whole rows the file holds after its header
  std::string index;      // the index file, "" for a table without one
  std::string index_problem;
};

TableCheck CheckStationTable(TableContext& rt, const TableDescriptor& d);

// Mends a table whose header does not count its rows: the count is
// rewritten to the whole rows the file holds (a row is whole when all its
// bytes are there and its first byte is a row mark), so no row that can be
// read is dropped, and the index is built anew. A copy of the file as it
// was is kept beside it (<name>.bak) first. Needs the table to itself: it
// takes the table's use lock, so no other copy of the program can have it
// open meanwhile.
Status RepairStationTable(TableContext& rt, const TableDescriptor& d);

// The station tables by file name ("cdow", "dystrybu", "paliwo",
// "qvk_par"); nullptr for another name.
const TableDescriptor* StationTableNamed(const std::string& name);

// VAT_PATH as the parameter table stores it (nothing is created).
void LoadDataDirectory(TableContext& rt);

// `stacja --check` and `stacja --repair TABLE`: a line per table on out;
// the process's exit code (0 all clean / mended, 1 damage found or left).
int RunCheck(TableContext& rt, std::string* out);
int RunRepair(TableContext& rt, const std::string& table, std::string* out);

}  // namespace stacja

#endif  // STACJA_TABLES_REPAIR_H_
