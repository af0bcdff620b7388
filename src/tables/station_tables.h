#ifndef STACJA_TABLES_STATION_TABLES_H_
#define STACJA_TABLES_STATION_TABLES_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dbf_table.h"
#include "tables/context.h"

namespace stacja {

// One station table: where its file lives, the work area and alias it is
// opened under, its layout, the fields an up-to-date file has, its index
// and the rows an empty table gets. Start-up walks the list of them; a new
// table of the station is one more descriptor.
struct TableDescriptor {
  std::string file;         // file name without extension, lower case
  bool in_data_dir = true;  // VAT_PATH; otherwise the working directory
  std::string alias;
  int area = 0;
  const std::vector<FieldSpec>& (*layout)() = nullptr;
  // Creates (replaces) the table at a path: its TWORZ_ routine, which
  // enters creations in the creation log with the routines that asked.
  bool (*create)(TableContext& rt, const std::string& path, const std::string& callers) = nullptr;
  // Fields a table of the current layout has; a table lacking one is of an
  // older layout and is restructured (its rows kept).
  std::vector<std::string> required;
  // Key expression of the table's single index (same file name, .ntx);
  // empty: no index.
  std::string index_key;
  // Fills a table found empty (opened shared, selected); may be empty.
  void (*defaults)(TableContext& rt) = nullptr;
  // Name of the copy of the old file kept beside the table after a
  // restructure (same directory).
  std::string backup = "xxx_";
};

const TableDescriptor& ParTable();
const TableDescriptor& DystrTable();
const TableDescriptor& PaliwoTable();
const TableDescriptor& CdowTable();

// The table's path without extension: in the data directory or the
// working directory.
std::string TablePath(const TableContext& rt, const TableDescriptor& d);

// Opens a station table shared in its work area (selected afterwards):
// creates it when missing; with check_layout, and when no one else has it
// open, restructures a table of an older layout and rebuilds the index;
// sets the index and fills an empty table with its defaults. False, with
// the area closed, when it cannot be opened shared.
// callers names the routines that asked, for the creation log.
bool OpenStationTable(TableContext& rt, const TableDescriptor& d, bool check_layout,
                      const std::string& callers);

// Restructures the table at path (closed) into the current layout, keeping
// every row that is not marked deleted. Crash- and copy-safe: the new
// table is built and synced beside the old one under a name of its own,
// the old file is copied to the descriptor's backup name, and only then
// does the new table take the old one's place by a rename within the
// directory. On any failure the original table is left as it was and the
// reason is returned.
//
// stop_at, for tests of what a stop part-way leaves: called after each step
// ("created", "copied", "synced", "kept", "renamed") with its name; when it
// returns true the restructure ends there at once, leaving the files as a
// program killed at that moment would (an IoError).
Status RestructureTable(TableContext& rt, const TableDescriptor& d, const std::string& path,
                        const std::string& callers,
                        const std::function<bool(std::string_view step)>& stop_at = {});

}  // namespace stacja

#endif  // STACJA_TABLES_STATION_TABLES_H_
