#include "tables/meter_tables.h"

#include "tables/tworz.h"

namespace stacja {

const std::vector<FieldSpec>& PalLayout() {
  static const std::vector<FieldSpec> k = {
      {"ADRES", 'C', 1, 0},    {"NR_WEZA", 'C', 1, 0}, {"LITRY_0", 'N', 12, 2},
      {"LITRY_1", 'N', 12, 2}, {"LITRY", 'N', 12, 2},  {"PALIWO", 'C', 8, 0},
      {"DATA", 'D', 8, 0},     {"CZAS", 'C', 8, 0},    {"X_X", 'C', 1, 0}};
  return k;
}

const std::vector<FieldSpec>& PaLayout() {
  static const std::vector<FieldSpec> k = {
      {"ADRES", 'C', 1, 0},    {"NR_WEZA", 'C', 1, 0}, {"LITRY_0", 'N', 12, 2},
      {"LITRY_1", 'N', 12, 2}, {"LITRY", 'N', 12, 2},  {"PALIWO", 'C', 8, 0},
      {"DATA_0", 'D', 8, 0},   {"CZAS_0", 'C', 8, 0},  {"DATA", 'D', 8, 0},
      {"CZAS", 'C', 8, 0},     {"X_X", 'C', 1, 0}};
  return k;
}

const std::vector<FieldSpec>& ZbLayout() {
  static const std::vector<FieldSpec> k = [] {
    std::vector<FieldSpec> f = {{"LP", 'C', 2, 0},
                                {"DATA", 'D', 8, 0},
                                {"CZAS", 'C', 5, 0},
                                {"POMIAR", 'C', 40, 0}};
    for (int p = 1; p <= kTankColumns; ++p)
      f.push_back({"ZBIORNIK" + STR2(p), 'C', 12, 0});
    f.push_back({"X_X", 'C', 1, 0});
    return f;
  }();
  return k;
}

bool TWORZ_PAL(TableContext& rt, const std::string& path,
               const std::string& callers) {
  return TWORZ(rt, FieldSpecString(path, PalLayout()), true, rt.STACJA,
               STACJA_WHERE() + ", " + callers);
}

bool TWORZ_PA(TableContext& rt, const std::string& path,
              const std::string& callers) {
  return TWORZ(rt, FieldSpecString(path, PaLayout()), true, rt.STACJA,
               STACJA_WHERE() + ", " + callers);
}

bool TWORZ_ZB(TableContext& rt, const std::string& path,
              const std::string& callers) {
  return TWORZ(rt, FieldSpecString(path, ZbLayout()), true, rt.STACJA,
               STACJA_WHERE() + ", " + callers);
}

const TableDescriptor& PalTable() {
  // A history of an older layout (without PALIWO) is rebuilt beside the old
  // file; the old file is kept as pal_old.dbf, a name of its own rather
  // than the scratch name other restructurings share.
  static const TableDescriptor d{"pal",     true,      "pal",      kAreaPal,
                                 PalLayout, TWORZ_PAL, {"PALIWO"}, kPalKey,
                                 nullptr,   "pal_old"};
  return d;
}

const TableDescriptor& PaTable() {
  static const TableDescriptor d{
      "pa",     true,     "pa",       kAreaPa,
      PaLayout, TWORZ_PA, {"DATA_0"}, "paliwo+adres+nr_weza",
      nullptr,  "pa_old"};
  return d;
}

const TableDescriptor& PaTotTable() {
  static const TableDescriptor d{"pa_tot", true,        "pa_tot",   kAreaPaTot,
                                 PaLayout, TWORZ_PA,    {"DATA_0"}, "",
                                 nullptr,  "pa_tot_old"};
  return d;
}

TableDescriptor ZbTable(int station) {
  return TableDescriptor{"pal\\zb" + STR2(station),
                         false,
                         "zbiornik",
                         kAreaZbiornik,
                         ZbLayout,
                         TWORZ_ZB,
                         {"ZBIORNIK10"},
                         "lp",
                         nullptr,
                         "zb_old"};
}

}  // namespace stacja
