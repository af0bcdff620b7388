#include "web/station_view.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <memory>

#include "engine/dbf_table.h"
#include "link/config.h"
#include "platform/file_names.h"
#include "web/station_files.h"

namespace stacja::web {
namespace {

using nlohmann::json;

json Unavailable(const std::string& why) {
  return json{{"ok", false}, {"error", why}};
}

// Field access of one record by name.
class Fields {
 public:
  Fields(const DbfTable& t, std::string_view record) : t_(t), record_(record) {}
  std::string_view Raw(std::string_view name) const {
    int i = t_.FieldIndex(name);
    return i < 0 ? std::string_view() : station::FieldBytes(t_, record_, i);
  }
  std::string Text(std::string_view name) const { return station::Text(Raw(name)); }
  json Number(std::string_view name) const {
    auto n = station::Number(Raw(name));
    return n ? json(std::stod(*n)) : json(nullptr);
  }
  json Date(std::string_view name) const {
    auto d = station::Date(Raw(name));
    return d ? json(*d) : json(nullptr);
  }

 private:
  const DbfTable& t_;
  std::string_view record_;
};

}  // namespace

std::string StateColour(std::string_view status) {
  char first = status.size() > 0 ? status[0] : ' ';
  char second = status.size() > 1 ? status[1] : ' ';
  if (first >= '3' && first <= '9') return "white";
  switch (second) {
    case '0': return "yellow";
    case '1': return "green";
    case '2': return "red";
    default: return "white";
  }
}

json DispensersView(const std::string& prefix) {
  // Fuel names first; a missing fuel table leaves the codes alone.
  std::map<std::string, json> fuels;
  {
    std::unique_ptr<DbfTable> t;
    if (station::OpenShared(prefix, "paliwo", &t).ok()) {
      std::string rec;
      for (uint32_t r = 1, n = t->RecordCount(); r <= n; ++r) {
        if (!t->Read(r, &rec).ok() || rec[0] == '*') continue;
        Fields f(*t, rec);
        fuels[f.Text("PALIWO")] = json{{"name", f.Text("NAZWA")},
                                       {"price", f.Number("CENA2")}};
      }
    }
  }
  std::unique_ptr<DbfTable> t;
  Status s = station::OpenShared(prefix, "dystrybu", &t);
  if (!s.ok()) return Unavailable("Tabela dystrybutorów niedostępna: " + s.message());
  json rows = json::array();
  std::string rec;
  for (uint32_t r = 1, n = t->RecordCount(); r <= n; ++r) {
    if (!t->Read(r, &rec).ok()) return Unavailable("Błąd odczytu dystrybu.dbf");
    if (rec[0] == '*') continue;
    Fields f(*t, rec);
    std::string status(f.Raw("STATUS"));
    json nozzles = json::array();
    for (int i = 1; i <= 8; ++i) {
      std::string code = f.Text("WAZ" + std::to_string(i));
      if (code.empty()) continue;
      auto fuel = fuels.find(code);
      nozzles.push_back(json{{"nozzle", i},
                             {"fuel", code},
                             {"name", fuel == fuels.end() ? json("") : fuel->second["name"]}});
    }
    std::string fuel = f.Text("WAZ");
    auto known = fuels.find(fuel);
    rows.push_back(json{
        {"recno", r},
        {"address", f.Text("ADRES")},
        {"number", f.Text("DYSTRYBUTO")},
        {"status", station::Text(status)},
        {"colour", StateColour(status)},
        {"nozzle", f.Text("NR_WEZA")},
        {"fuel", fuel},
        {"fuel_name", known == fuels.end() ? json("") : known->second["name"]},
        {"litres", f.Number("LITRY")},
        {"amount", f.Number("WARTOSC")},
        {"blocked", f.Text("B")},
        {"preset", f.Number("KWOTA")},
        {"nozzles", nozzles},
    });
  }
  return json{{"ok", true}, {"dispensers", rows}};
}

json TransactionsView(const std::string& prefix, int count) {
  std::unique_ptr<DbfTable> t;
  Status s = station::OpenShared(prefix, "cdow", &t);
  if (!s.ok()) return Unavailable("Tabela transakcji niedostępna: " + s.message());
  json rows = json::array();
  std::string rec;
  const uint32_t n = t->RecordCount();
  for (uint32_t r = n; r >= 1 && static_cast<int>(rows.size()) < count; --r) {
    // A row its writer still holds is not filled in yet.
    if (station::RowBusy(*t, r)) continue;
    if (!t->Read(r, &rec).ok()) return Unavailable("Błąd odczytu cdow.dbf");
    if (rec[0] == '*') continue;
    Fields f(*t, rec);
    rows.push_back(json{{"recno", r},
                        {"date", f.Date("R_DATA")},
                        {"time", f.Text("R_CZAS")},
                        {"address", f.Text("ADRES")},
                        {"number", f.Text("DYSTRYBUTO")},
                        {"nozzle", f.Text("NR_WEZA")},
                        {"fuel", f.Text("WAZ")},
                        {"litres", f.Number("LITRY")},
                        {"document", f.Text("RD") + " " + f.Text("NRD")}});
  }
  return json{{"ok", true}, {"count", n}, {"transactions", rows}};
}

TankLimitLists ReadTankLimits() {
  TankLimitLists out;
  const std::string file = FindFileNoCase("", "vat.ini");
  if (file.empty()) return out;
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const TINIFILE ini = TINIFILE::Parse(bytes);
  const char* computer = std::getenv("COMPUTERNAME");
  auto look = [&](const char* key) {
    std::optional<std::string> v;
    if (computer != nullptr && *computer != '\0') v = ini.ReadString(computer, key);
    if (!v || v->find_first_not_of(' ') == std::string::npos) v = ini.ReadString("System", key);
    return v.value_or("");
  };
  out.water_max = look("TankWaterMax");
  out.product_min = look("TankProductMin");
  return out;
}

namespace {

// The number a tank table cell starts with ("  1234.56 mm"); none for a
// blank cell or text ("brak odczytu").
std::optional<double> CellNumber(const std::string& cell) {
  const size_t at = cell.find_first_not_of(' ');
  if (at == std::string::npos) return std::nullopt;
  const char* begin = cell.c_str() + at;
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  if (end == begin) return std::nullopt;
  return v;
}

std::string Fixed2(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

json OrNull(const std::optional<double>& v) { return v ? json(*v) : json(nullptr); }

}  // namespace

json TanksView(int station_number, const TankLimitLists& limits) {
  char name[16];
  int two = station_number >= 0 && station_number <= 99 ? station_number : 0;
  std::snprintf(name, sizeof name, "pal/zb%02d.dbf", two);
  if (!station::Stamp(name)) return Unavailable("Brak odczytów zbiorników");
  std::unique_ptr<DbfTable> t;
  Status s = DbfTable::Open(name, DbfTable::Mode::kShared, &t);
  if (!s.ok()) return Unavailable("Odczyt zbiorników niedostępny (tabela w użyciu)");
  constexpr int kProbes = 10;
  json rows = json::array();
  // cells[line][probe - 1], lines 1-12 of the reading.
  std::map<int, std::vector<std::string>> cells;
  std::string rec;
  for (uint32_t r = 1, n = t->RecordCount(); r <= n; ++r) {
    if (!t->Read(r, &rec).ok()) break;
    if (rec[0] == '*') continue;
    Fields f(*t, rec);
    json values = json::array();
    std::vector<std::string> line_cells;
    for (int p = 1; p <= kProbes; ++p) {
      char field[16];
      std::snprintf(field, sizeof field, "ZBIORNIK%02d", p);
      values.push_back(f.Text(field));
      line_cells.push_back(f.Text(field));
    }
    cells[std::atoi(f.Text("LP").c_str())] = std::move(line_cells);
    rows.push_back(json{{"line", f.Text("LP")},
                        {"date", f.Date("DATA")},
                        {"time", f.Text("CZAS")},
                        {"label", f.Text("POMIAR")},
                        {"values", values}});
  }
  auto value = [&](int line, int p) -> std::optional<double> {
    auto it = cells.find(line);
    if (it == cells.end()) return std::nullopt;
    return CellNumber(it->second[p - 1]);
  };
  json tanks = json::array();
  for (int p = 1; p <= kProbes; ++p) {
    bool any = false;
    for (const auto& [line, c] : cells) any = any || !c[p - 1].empty();
    if (!any) continue;  // no such probe, or it did not answer
    const auto status = value(1, p);
    const auto product_l = value(3, p), ullage_l = value(12, p);
    const auto product_mm = value(7, p), water_mm = value(8, p);
    json tank{{"probe", p},
              {"read", status && *status == 0 && product_mm.has_value()},
              {"status", OrNull(status)},
              {"water_l", OrNull(value(2, p))},
              {"product_l", OrNull(product_l)},
              {"net_l", OrNull(value(4, p))},
              {"product_mm", OrNull(product_mm)},
              {"water_mm", OrNull(water_mm)},
              {"temp_c", OrNull(value(10, p))},
              {"ullage_l", OrNull(ullage_l)},
              {"fill", nullptr}};
    if (product_l && ullage_l && *product_l + *ullage_l > 0) {
      tank["fill"] = *product_l / (*product_l + *ullage_l);
    }
    // The monitor's own rule: water above its limit, product below its.
    json alarms = json::array();
    const double water_max = LevelListEntry(limits.water_max, p);
    const double product_min = LevelListEntry(limits.product_min, p);
    if (water_mm && water_max >= 0 && *water_mm > water_max) {
      alarms.push_back("woda " + Fixed2(*water_mm) +
                       " mm powyżej limitu " + Fixed2(water_max) + " mm");
    }
    if (product_mm && product_min >= 0 && *product_mm < product_min) {
      alarms.push_back("produkt " + Fixed2(*product_mm) +
                       " mm poniżej limitu " + Fixed2(product_min) +
                       " mm");
    }
    tank["alarms"] = alarms;
    tanks.push_back(tank);
  }
  return json{{"ok", true}, {"rows", rows}, {"tanks", tanks}};
}

json PollView(const std::string& prefix) {
  auto stamp = station::Stamp(prefix + "dystrybu.dbf");
  json out = json::object();
  if (!stamp) {
    out["ok"] = false;
    out["error"] = "Tabela dystrybutorów niedostępna";
    return out;
  }
  out["ok"] = true;
  out["written_ms"] = stamp->mtime_ns / 1'000'000;
  return out;
}

}  // namespace stacja::web
