#include "tables/init_dbf.h"

#include <cstdio>
#include <vector>

#include "console/dialogs.h"
#include "tables/net.h"
#include "tables/station_tables.h"
#include "tables/tworz.h"
#include "platform/file_names.h"

namespace stacja {

namespace {

void Problem(TableContext& rt, const std::string& path, int remembered) {
  // The file that failed: the table, or its index when the table opened.
  const std::string file = rt.failed_file.empty() ? path + ".dbf" : rt.failed_file;
  MSG_OKNO(rt.console, "Problem z plikiem: " + file);
  // Why, in the engine's words, long enough to be read.
  if (!rt.table_error.empty()) MSG_OKNO(rt.console, rt.table_error.substr(0, 70), 3);
  rt.areas.Select(remembered);
}

}  // namespace

std::string DataPath(const TableContext& rt, const std::string& name) {
  return rt.VAT_PATH + name;
}

bool INIT_DBF(TableContext& rt) {
  const int remembered = rt.areas.selected();
  rt.failed_file.clear();

  // Parameters first: they say where the data directory is.
  if (!OpenStationTable(rt, ParTable(), /*check_layout=*/true, STACJA_WHERE())) {
    Problem(rt, TablePath(rt, ParTable()), remembered);
    return false;
  }
  {
    WorkArea& par = rt.areas.Current();
    par.GoTop();
    rt.NCOM = static_cast<int>(par.GetNumber("COM1"));
    rt.PREDKOSC = static_cast<int>(par.GetNumber("PREDKOSC1"));
    std::string path = par.GetTrimmed("VAT_PATH1");
    // One "\" at the end, not another one on a path stored with it: the
    // parameter form stores the path as it holds it, and each start would
    // otherwise add a separator to the stored field.
    rt.VAT_PATH = path.empty() || path.back() == '\\' ? path : path + "\\";
    rt.I_SOND = static_cast<int>(par.GetNumber("ILOSC_SOND"));
    par.Close();
  }

  for (const TableDescriptor* d : {&DystrTable(), &PaliwoTable()}) {
    if (!OpenStationTable(rt, *d, /*check_layout=*/true, STACJA_WHERE())) {
      Problem(rt, TablePath(rt, *d), remembered);
      return false;
    }
  }
  INIT_CDOW(rt, /*check_layout=*/true);

  rt.areas.Select(remembered);
  return true;
}

bool INIT_CDOW(TableContext& rt, bool check_layout) {
  const int remembered = rt.areas.selected();
  WorkArea& area = rt.areas.Select(kAreaCdow);
  if (area.Used() && area.alias() == "CDOW") return true;
  rt.failed_file.clear();
  if (OpenStationTable(rt, CdowTable(), check_layout, STACJA_WHERE())) return true;
  Problem(rt, TablePath(rt, CdowTable()), remembered);
  return false;
}

}  // namespace stacja
