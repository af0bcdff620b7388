#include "tables/station_tables.h"

#include <cstdio>

#include "console/dialogs.h"
#include "engine/table_ops.h"
#include "platform/durable_file.h"
#include "platform/file_names.h"
#include "tables/init_dbf.h"
#include "tables/net.h"
#include "tables/tworz.h"

namespace stacja {

namespace {

void ParDefaults(TableContext& rt) {
  WorkArea& par = rt.areas.Current();
  par.GoTop();
  if (!par.Eof() || !ADD_REC(rt, 10)) return;
  (void)par.ReplaceNumber("COM1", 1);
  (void)par.ReplaceNumber("PREDKOSC1", 9600);
  par.Unlock();
}

void DystrDefaults(TableContext& rt) {
  WorkArea& area = rt.areas.Current();
  if (area.LastRec() != 0) return;
  const char* defaults[][2] = {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}};
  for (auto& d : defaults) {
    if (!ADD_REC(rt, 10)) continue;
    (void)area.ReplaceText("DYSTRYBUTO", d[0]);
    (void)area.ReplaceText("ADRES", d[1]);
    area.Unlock();
  }
}

bool HasAllFields(WorkArea& area, const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    if (area.FieldPos(n) == 0) return false;
  }
  return true;
}

// The directory part of a table path, with its separator ("" for none).
std::string DirOf(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? "" : path.substr(0, cut + 1);
}

// Rows of a table that are not marked deleted (the ones a copy keeps).
Status VisibleRows(TableContext& rt, const std::string& path, long* rows) {
  WorkArea area(0, rt.clock, rt.files);
  Status s = area.Use(path, "COUNT", /*exclusive=*/false);
  if (!s.ok()) return s;
  *rows = 0;
  for (area.GoTop(); !area.Eof(); area.Skip(1)) ++*rows;
  area.Close();
  return Status::Ok();
}

}  // namespace

const TableDescriptor& ParTable() {
  static const TableDescriptor d{
      "qvk_par",     false, "par1", kAreaPar, ParLayout,
      [](TableContext& rt, const std::string&, const std::string& callers) {
        return TWORZ_PAR(rt, callers);
      },
      {"ILOSC_SOND"}, "",    ParDefaults};
  return d;
}

const TableDescriptor& DystrTable() {
  static const TableDescriptor d{"dystrybu",
                                 true,
                                 "dystr",
                                 kAreaDystr,
                                 DystrLayout,
                                 TWORZ_DYSTR,
                                 {"OPERATOR", "NR_WEZA", "DYSTRYBUTO", "MAG", "WAZ8", "KWOTA"},
                                 "adres",
                                 DystrDefaults};
  return d;
}

const TableDescriptor& PaliwoTable() {
  static const TableDescriptor d{"paliwo", true,     "paliwo", kAreaPaliwo, PaliwoLayout,
                                 TWORZ_PALIWO, {"PODATEK0"}, "paliwo", nullptr, "xxx"};
  return d;
}

const TableDescriptor& CdowTable() {
  static const TableDescriptor d{"cdow",     true, "cdow", kAreaCdow, CdowLayout, TWORZ_CDOW,
                                 {"OPERATOR", "R_DATA"}, "",   nullptr};
  return d;
}

std::string TablePath(const TableContext& rt, const TableDescriptor& d) {
  return d.in_data_dir ? DataPath(rt, d.file) : d.file;
}

Status RestructureTable(TableContext& rt, const TableDescriptor& d, const std::string& path,
                        const std::string& callers,
                        const std::function<bool(std::string_view step)>& stop_at) {
  const std::string dir = DirOf(path);
  const std::string fresh = path + "_new";
  const std::string old_file = FsName(path + ".dbf");
  const std::string fresh_file = FsName(fresh + ".dbf");
  const std::string backup_file = FsName(dir + d.backup + ".dbf");
  auto give_up = [&](Status why) {
    std::remove(fresh_file.c_str());
    return why;
  };

  long before = 0;
  Status s = VisibleRows(rt, path, &before);
  if (!s.ok()) return s;
  // The new table is made in the old one's directory, so that it can take
  // its place by a rename (never a copy across file systems).
  auto stopped = [&](std::string_view step) { return stop_at && stop_at(step); };
  const Status killed = Status::IoError("stopped part-way");
  if (!d.create(rt, fresh, callers)) {
    return give_up(Status::IoError(fresh_file + ": cannot be created"));
  }
  if (stopped("created")) return killed;
  {
    WorkArea area(0, rt.clock, rt.files);
    s = area.Use(fresh, "NEW", /*exclusive=*/true);
    if (s.ok()) s = AppendFrom(area, path);
    long after = 0;
    if (s.ok()) {
      for (area.GoTop(); !area.Eof(); area.Skip(1)) ++after;
      if (after != before) {
        s = Status::Corrupt(fresh_file + ": " + std::to_string(after) + " of " +
                            std::to_string(before) + " rows copied");
      }
    }
    area.Close();
    if (!s.ok()) return give_up(s);
  }
  if (stopped("copied")) return killed;
  s = SyncFile(fresh_file, rt.files);
  if (s.ok() && stopped("synced")) return killed;
  if (s.ok()) s = CopyFileSynced(old_file, backup_file, rt.files);
  if (s.ok() && stopped("kept")) return killed;
  if (s.ok()) s = RenameSynced(fresh_file, old_file, rt.files);
  if (!s.ok()) return give_up(s);
  if (stopped("renamed")) return killed;
  return Status::Ok();
}

bool OpenStationTable(TableContext& rt, const TableDescriptor& d, bool check_layout,
                      const std::string& callers) {
  const std::string path = TablePath(rt, d);
  rt.areas.Select(d.area).Close();
  if (!FILE_X(path + ".dbf")) d.create(rt, path, callers);
  // Restructuring and reindexing need the table to ourselves: when another
  // program has it open, it is used as it is.
  if (check_layout && NET_USE(rt, path, d.alias, /*exclusive=*/true, 1)) {
    if (!HasAllFields(rt.areas.Current(), d.required)) {
      rt.areas.Current().Close();
      const Status s = RestructureTable(rt, d, path, callers);
      if (!s.ok()) {
        // The table stays as it was, rows and all; the program uses it so.
        MSG_OKNO(rt.console, "Nie przebudowano " + path + ".dbf: " + s.message(), 3);
      }
      NET_USE(rt, path, d.alias, /*exclusive=*/true, 1);
    }
    if (rt.areas.Current().Used()) {
      Status s = Status::Ok();
      if (!d.index_key.empty()) s = rt.areas.Current().CreateIndex(path, d.index_key);
      rt.areas.Current().Close();
      if (!s.ok()) {
        // An index that cannot be made (a symbolic link in its place, a
        // read-only file) is not used stale: the start-up names it.
        rt.failed_file = path + ".ntx";
        rt.table_error = s.message();
        return false;
      }
    }
  }
  // Opening a station table (at start-up, or when the data directory
  // changes) walks its index whole: every page, one entry a row. Later
  // opens in a running program only look at the last rows.
  if (!NET_USE(rt, path, d.alias, /*exclusive=*/false, 1)) {
    rt.areas.Current().Close();
    rt.failed_file = path + ".dbf";
    return false;
  }
  if (!d.index_key.empty()) {
    const Status s = rt.areas.Current().SetIndex(path, IndexCheck::kWalk);
    if (!s.ok()) {
      // The index is what failed: say so, not the table.
      rt.areas.Current().Close();
      rt.failed_file = path + ".ntx";
      rt.table_error = s.message();
      return false;
    }
  }
  if (d.defaults) d.defaults(rt);
  rt.areas.Current().GoTop();
  return true;
}

}  // namespace stacja
