#include "tables/init_dbf.h"

#include <cstdio>
#include <vector>

#include "console/dialogs.h"
#include "tables/net.h"
#include "engine/table_ops.h"
#include "tables/tworz.h"
#include "platform/file_names.h"

namespace stacja {

namespace {

bool HasAllFields(WorkArea& area, const std::vector<const char*>& names) {
  for (const char* n : names) {
    if (area.FieldPos(n) == 0) return false;
  }
  return true;
}

void Problem(TableContext& rt, const std::string& path, int remembered) {
  MSG_OKNO(rt.console, "Problem z plikiem: " + path + ".dbf");
  rt.areas.Select(remembered);
}

// Rebuild by renaming: the old file becomes xxx_.dbf in the working
// directory, the table is made anew and takes back the rows of the old one.
// Pre: the table is open exclusively in the selected area.
void RebuildByRenaming(TableContext& rt, const std::string& path,
                       const std::string& alias,
                       bool (*create)(TableContext&, const std::string&,
                                      const std::string&)) {
  WorkArea& area = rt.areas.Current();
  area.Close();
  std::remove(FsName("xxx_.dbf").c_str());
  std::rename(FsName(path + ".dbf").c_str(), FsName("xxx_.dbf").c_str());
  create(rt, path, Where());
  if (NET_USE(rt, path, alias, /*exclusive=*/true, 1)) {
    (void)AppendFrom(rt.areas.Current(), "xxx_");
    rt.areas.Current().GoTop();
  }
}

bool CreatePar(TableContext& rt, const std::string&, const std::string& callers) {
  return TWORZ_PAR(rt, callers);
}

}  // namespace

std::string DataPath(const TableContext& rt, const std::string& name) {
  return rt.VAT_PATH + name;
}

bool INIT_DBF(TableContext& rt) {
  const int remembered = rt.areas.selected();

  // Parameters.
  rt.areas.Select(kAreaPar).Close();
  if (!FILE_X("qvk_par.dbf")) TWORZ_PAR(rt);
  if (NET_USE(rt, "qvk_par", "par1", /*exclusive=*/true, 1)) {
    if (rt.areas.Current().FieldPos("ILOSC_SOND") == 0) {
      RebuildByRenaming(rt, "qvk_par", "par1", CreatePar);
    }
    rt.areas.Current().Close();
  }
  if (!NET_USE(rt, "qvk_par", "par1", /*exclusive=*/false, 1)) {
    Problem(rt, "qvk_par", remembered);
    return false;
  }
  {
    WorkArea& par = rt.areas.Current();
    par.GoTop();
    if (par.Eof() && ADD_REC(rt, 10)) {
      (void)par.ReplaceNumber("COM1", 1);
      (void)par.ReplaceNumber("PREDKOSC1", 9600);
      par.Unlock();
    }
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

  // Dispensers.
  const std::string dystr = DataPath(rt, "dystrybu");
  rt.areas.Select(kAreaDystr).Close();
  if (!FILE_X(dystr + ".dbf")) TWORZ_DYSTR(rt, dystr);
  if (NET_USE(rt, dystr, "dystr", /*exclusive=*/true, 1)) {
    if (!HasAllFields(rt.areas.Current(), {"OPERATOR", "NR_WEZA", "DYSTRYBUTO",
                                           "MAG", "WAZ8", "KWOTA"})) {
      RebuildByRenaming(
          rt, dystr, "dystr",
          [](TableContext& r, const std::string& p, const std::string& c) {
            return TWORZ_DYSTR(r, p, c);
          });
    }
    (void)rt.areas.Current().CreateIndex(dystr, "adres");
    rt.areas.Current().Close();
  }
  // Start-up walks each index whole (every page, one entry a row); later
  // opens in a running program only look at the last rows.
  if (!NET_USE(rt, dystr, "dystr", /*exclusive=*/false, 1) ||
      !rt.areas.Current().SetIndex(dystr, IndexCheck::kWalk).ok()) {
    rt.areas.Current().Close();
    Problem(rt, dystr, remembered);
    return false;
  }
  {
    WorkArea& area = rt.areas.Current();
    if (area.LastRec() == 0) {
      const char* defaults[][2] = {
          {"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}};
      for (auto& d : defaults) {
        if (!ADD_REC(rt, 10)) continue;
        (void)area.ReplaceText("DYSTRYBUTO", d[0]);
        (void)area.ReplaceText("ADRES", d[1]);
        area.Unlock();
      }
    }
    area.GoTop();
  }

  // Fuels.
  const std::string paliwo = DataPath(rt, "paliwo");
  rt.areas.Select(kAreaPaliwo).Close();
  if (!FILE_X(paliwo + ".dbf")) TWORZ_PALIWO(rt, paliwo);
  if (NET_USE(rt, paliwo, "paliwo", /*exclusive=*/true, 1)) {
    WorkArea& area = rt.areas.Current();
    if (area.FieldPos("PODATEK0") == 0) {
      // Rebuild by copying: the rows go to the table "xxx" and come back.
      if (CopyTo(area, "xxx", rt.clock.Now()).ok()) {
        area.Close();
        std::remove(FsName(paliwo + ".dbf").c_str());
        TWORZ_PALIWO(rt, paliwo);
        if (NET_USE(rt, paliwo, "paliwo", /*exclusive=*/true, 1)) {
          (void)AppendFrom(rt.areas.Current(), "xxx");
        }
      }
    }
    if (rt.areas.Current().Used()) {
      (void)rt.areas.Current().CreateIndex(paliwo, "paliwo");
      rt.areas.Current().Close();
    }
  }
  if (!NET_USE(rt, paliwo, "paliwo", /*exclusive=*/false, 1) ||
      !rt.areas.Current().SetIndex(paliwo, IndexCheck::kWalk).ok()) {
    rt.areas.Current().Close();
    Problem(rt, paliwo, remembered);
    return false;
  }

  // Transactions.
  INIT_CDOW(rt, /*check_layout=*/true);

  rt.areas.Select(remembered);
  return true;
}

bool INIT_CDOW(TableContext& rt, bool check_layout) {
  const int remembered = rt.areas.selected();
  WorkArea& area = rt.areas.Select(kAreaCdow);
  if (area.Used() && area.alias() == "CDOW") return true;
  const std::string path = DataPath(rt, "cdow");
  area.Close();
  if (!FILE_X(path + ".dbf")) TWORZ_CDOW(rt, path);
  if (check_layout && NET_USE(rt, path, "cdow", /*exclusive=*/true, 1)) {
    if (!HasAllFields(rt.areas.Current(), {"OPERATOR", "R_DATA"})) {
      RebuildByRenaming(
          rt, path, "cdow",
          [](TableContext& r, const std::string& p, const std::string& c) {
            return TWORZ_CDOW(r, p, c);
          });
    }
    rt.areas.Current().Close();
  }
  if (NET_USE(rt, path, "cdow", /*exclusive=*/false, 1)) return true;
  Problem(rt, path, remembered);
  return false;
}

}  // namespace stacja
