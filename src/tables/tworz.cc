#include "tables/tworz.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/cp852.h"
#include "console/dialogs.h"
#include "tables/net.h"
#include "platform/file_names.h"

namespace stacja {

std::string STR2(int n) {
  if (n <= 0 || n > 99) return "00";
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

std::string FieldSpecString(const std::string& path,
                            const std::vector<FieldSpec>& fields) {
  std::string out = path;
  for (const FieldSpec& f : fields) {
    char buf[40];
    std::snprintf(buf, sizeof buf, ",%-10s,%c,%3d,%3d", f.name.c_str(), f.type,
                  f.length, f.decimals);
    out += buf;
  }
  return out;
}

bool ParseFieldSpec(const std::string& spec, std::string* path,
                    std::vector<FieldSpec>* fields) {
  std::vector<std::string> items;
  size_t start = 0;
  while (true) {
    size_t comma = spec.find(',', start);
    items.push_back(
        spec.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  *path = items[0];
  fields->clear();
  if (items.size() < 5 || (items.size() - 1) % 4 != 0) return false;
  for (size_t i = 1; i + 3 < items.size(); i += 4) {
    FieldSpec f;
    f.name = items[i];
    while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
    while (!f.name.empty() && f.name.front() == ' ') f.name.erase(0, 1);
    f.type = items[i + 1].empty() ? 'C' : items[i + 1][0];
    f.length = std::atoi(items[i + 2].c_str());
    f.decimals = std::atoi(items[i + 3].c_str());
    fields->push_back(f);
  }
  return true;
}

namespace {

bool Exists(const std::string& name) { return FILE_X(name); }

void Remove(const std::string& name) { std::remove(FsName(name).c_str()); }

void CloseSelectedIfUsed(TableContext& rt) {
  WorkArea& area = rt.areas.Current();
  if (area.Used()) area.Close();
}

// The creation log: the newest entry, a blank line, at most ten before it.
void LogCreation(TableContext& rt, const std::string& path,
                 const std::string& callers) {
  LocalTime now = rt.clock.Now();
  std::string line = now.DateText() + "," + now.TimeText() + ", plik: " + path +
                     ", " + callers;
  if (Exists("DOWOD.LOG")) {
    Remove("dowod_.txt");
    std::rename(FsName("DOWOD.LOG").c_str(), FsName("dowod_.txt").c_str());
  }
  {
    std::ofstream log(FsName("DOWOD.LOG"), std::ios::binary | std::ios::trunc);
    log << line << "\r\n\r\n";
  }
  if (Exists("dowod_.txt")) FDOKLEJ("DOWOD.LOG", "dowod_.txt", 10);
}

}  // namespace

bool TWORZ(TableContext& rt, const std::string& spec, bool replace, int station,
           const std::string& callers) {
  (void)replace;  // every caller replaces; an existing table always gives way
  const int remembered = rt.areas.selected();

  int number = station != 0 ? station : rt.clock.Now().second;
  std::string scratch = "strukt" + STR2(number);
  // Two-digit names run out after a hundred tries; past that the scratch
  // table cannot be had.
  bool scratch_free = true;
  for (int tries = 0; Exists(scratch + ".dbf"); ++tries) {
    CloseSelectedIfUsed(rt);
    Remove(scratch + ".dbf");
    if (!Exists(scratch + ".dbf")) break;
    if (tries == 100) {
      scratch_free = false;
      break;
    }
    ++number;
    scratch = "strukt" + STR2(number);
  }

  std::string path;
  std::vector<FieldSpec> fields;
  bool well_formed = ParseFieldSpec(spec, &path, &fields);
  if (Exists(path + ".dbf")) {
    CloseSelectedIfUsed(rt);
    Remove(path + ".dbf");
  }

  // The structure goes through a scratch table, as other tools of the
  // station expect to find it while a table is being made.
  int area_number = rt.areas.FirstFree(88, 98);
  WorkArea& area = rt.areas.Select(area_number == 0 ? 98 : area_number);
  area.Close();
  const std::vector<FieldSpec> kStructure = {{"FIELD_NAME", 'C', 10, 0},
                                             {"FIELD_TYPE", 'C', 1, 0},
                                             {"FIELD_LEN", 'N', 3, 0},
                                             {"FIELD_DEC", 'N', 3, 0}};
  bool created = scratch_free && DbfTable::Create(FsName(scratch + ".dbf"),
                                                  kStructure, rt.clock.Now(),
                                                  rt.files)
                                     .ok();
  if (!created || !NET_USE(rt, scratch, "strukt", /*exclusive=*/true, 5)) {
    MSG_OKNO(rt.console, "Plik strukt.dbf niedostepny");
    rt.areas.Select(remembered);
    return false;
  }
  for (const FieldSpec& f : fields) {
    if (!area.Append().ok()) break;
    (void)area.ReplaceText("FIELD_NAME", f.name);
    (void)area.ReplaceText("FIELD_TYPE", std::string(1, f.type));
    (void)area.ReplaceNumber("FIELD_LEN", f.length);
    (void)area.ReplaceNumber("FIELD_DEC", f.decimals);
  }
  std::vector<FieldSpec> collected;
  for (area.GoTop(); !area.Eof(); area.Skip(1)) {
    collected.push_back({area.GetTrimmed("FIELD_NAME"),
                         area.GetText("FIELD_TYPE")[0],
                         static_cast<int>(area.GetNumber("FIELD_LEN")),
                         static_cast<int>(area.GetNumber("FIELD_DEC"))});
  }
  area.Close();
  Status created_table = Status::Corrupt("bad field list");
  if (well_formed) {
    created_table =
        DbfTable::Create(FsName(path + ".dbf"), collected, rt.clock.Now(),
                         rt.files);
  }
  Remove(scratch + ".dbf");
  rt.areas.Select(remembered);
  if (!created_table.ok()) {
    // A malformed field list or a directory we cannot write: say so rather
    // than leave the caller to find the table missing.
    MSG_OKNO(rt.console, "Nie mozna utworzyc pliku " + path + ".dbf");
    return false;
  }

  std::string upper = Cp852Upper(path);
  if (upper.find("\\DOWOD") != std::string::npos &&
      upper.find("ROB\\DOWOD") == std::string::npos) {
    LogCreation(rt, path, callers);
  }
  return true;
}

void FDOKLEJ(const std::string& target, const std::string& source, int max) {
  std::FILE* in = std::fopen(FsName(source).c_str(), "rb");
  if (in == nullptr) return;
  std::FILE* out = std::fopen(FsName(target).c_str(), "ab");
  if (out == nullptr) {
    std::fclose(in);
    return;
  }
  // A line is the text before the next CR LF within the next 750 bytes;
  // reading goes on after that CR LF (or after the 750 bytes when there is
  // none in them).
  int written = 0;
  char window[750];
  long pos = 0;
  while (written < max) {
    if (std::fseek(in, pos, SEEK_SET) != 0) break;
    size_t got = std::fread(window, 1, sizeof window, in);
    if (got == 0) break;
    std::string_view text(window, got);
    size_t end = text.find("\r\n");
    std::string_view line =
        end == std::string_view::npos ? text : text.substr(0, end);
    pos += static_cast<long>(end == std::string_view::npos ? got : end + 2);
    if (line.find_first_not_of(' ') == std::string_view::npos) continue;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fwrite("\r\n", 1, 2, out);
    ++written;
  }
  std::fclose(out);
  std::fclose(in);
}

const std::vector<FieldSpec>& ParLayout() {
  static const std::vector<FieldSpec> k = {{"COM1", 'N', 1, 0},
                                           {"PREDKOSC1", 'N', 4, 0},
                                           {"VAT_PATH1", 'C', 25, 0},
                                           {"ILOSC_SOND", 'N', 2, 0},
                                           {"X_X", 'C', 1, 0}};
  return k;
}

const std::vector<FieldSpec>& DystrLayout() {
  static const std::vector<FieldSpec> k = {
      {"ADRES", 'C', 1, 0},      {"WAZ1", 'C', 8, 0},
      {"WAZ2", 'C', 8, 0},       {"WAZ3", 'C', 8, 0},
      {"WAZ4", 'C', 8, 0},       {"WAZ5", 'C', 8, 0},
      {"WAZ6", 'C', 8, 0},       {"WAZ7", 'C', 8, 0},
      {"WAZ8", 'C', 8, 0},       {"STATUS", 'C', 2, 0},
      {"DYSTRYBUTO", 'C', 1, 0}, {"NR_WEZA", 'C', 1, 0},
      {"WAZ", 'C', 8, 0},        {"MAG", 'C', 1, 0},
      {"INDEKS", 'C', 8, 0},     {"LITRY", 'N', 8, 2},
      {"WARTOSC", 'N', 9, 2},    {"B", 'C', 1, 0},
      {"KWOTA", 'N', 7, 2},      {"RD", 'C', 3, 0},
      {"NRD", 'C', 8, 0},        {"DATA", 'D', 8, 0},
      {"CZAS", 'C', 8, 0},       {"ODB", 'C', 8, 0},
      {"OPERATOR", 'C', 1, 0},   {"X_X", 'C', 1, 0}};
  return k;
}

const std::vector<FieldSpec>& PaliwoLayout() {
  static const std::vector<FieldSpec> k = {
      {"PALIWO", 'C', 8, 0}, {"MAG", 'C', 1, 0},      {"INDEKS", 'C', 8, 0},
      {"NAZWA", 'C', 30, 0}, {"PODATEK0", 'C', 2, 0}, {"CENA2", 'N', 6, 2},
      {"X_X", 'C', 1, 0}};
  return k;
}

const std::vector<FieldSpec>& CdowLayout() {
  static const std::vector<FieldSpec> k = {
      {"ADRES", 'C', 1, 0}, {"DYSTRYBUTO", 'C', 1, 0}, {"NR_WEZA", 'C', 1, 0},
      {"WAZ", 'C', 8, 0},   {"MAG", 'C', 1, 0},        {"INDEKS", 'C', 8, 0},
      {"LITRY", 'N', 8, 2}, {"R_DATA", 'D', 8, 0},     {"R_CZAS", 'C', 8, 0},
      {"RD", 'C', 3, 0},    {"NRD", 'C', 8, 0},        {"DATA", 'D', 8, 0},
      {"CZAS", 'C', 8, 0},  {"ODB", 'C', 8, 0},        {"OPERATOR", 'C', 1, 0},
      {"X_X", 'C', 1, 0}};
  return k;
}

std::string WhereAt(const char* function, int line) {
  return std::string(function) + "(" + std::to_string(line) + ")";
}

bool TWORZ_PAR(TableContext& rt, const std::string& callers) {
  return TWORZ(rt, FieldSpecString("qvk_par", ParLayout()), true, rt.STACJA,
               STACJA_WHERE() + ", " + callers);
}

bool TWORZ_DYSTR(TableContext& rt, const std::string& path,
                 const std::string& callers) {
  return TWORZ(rt, FieldSpecString(path, DystrLayout()), true, rt.STACJA,
               STACJA_WHERE() + ", " + callers);
}

bool TWORZ_PALIWO(TableContext& rt, const std::string& path,
                  const std::string& callers) {
  return TWORZ(rt, FieldSpecString(path, PaliwoLayout()), true, rt.STACJA,
               STACJA_WHERE() + ", " + callers);
}

bool TWORZ_CDOW(TableContext& rt, const std::string& path,
                const std::string& callers) {
  return TWORZ(rt, FieldSpecString(path, CdowLayout()), true, rt.STACJA,
               STACJA_WHERE() + ", " + callers);
}

}  // namespace stacja
