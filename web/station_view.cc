#include "web/station_view.h"

#include <map>
#include <memory>

#include "engine/dbf_table.h"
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

json TanksView(int station_number) {
  char name[16];
  int two = station_number >= 0 && station_number <= 99 ? station_number : 0;
  std::snprintf(name, sizeof name, "pal/zb%02d.dbf", two);
  if (!station::Stamp(name)) return Unavailable("Brak odczytów zbiorników");
  std::unique_ptr<DbfTable> t;
  Status s = DbfTable::Open(name, DbfTable::Mode::kShared, &t);
  if (!s.ok()) return Unavailable("Odczyt zbiorników niedostępny (tabela w użyciu)");
  json rows = json::array();
  std::string rec;
  for (uint32_t r = 1, n = t->RecordCount(); r <= n; ++r) {
    if (!t->Read(r, &rec).ok()) break;
    if (rec[0] == '*') continue;
    Fields f(*t, rec);
    json values = json::array();
    for (int p = 1; p <= 10; ++p) {
      char field[16];
      std::snprintf(field, sizeof field, "ZBIORNIK%02d", p);
      values.push_back(f.Text(field));
    }
    rows.push_back(json{{"line", f.Text("LP")},
                        {"date", f.Date("DATA")},
                        {"time", f.Text("CZAS")},
                        {"label", f.Text("POMIAR")},
                        {"values", values}});
  }
  return json{{"ok", true}, {"rows", rows}};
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
