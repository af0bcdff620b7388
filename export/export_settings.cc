#include "export/export_settings.h"

#include <cstdlib>

#include "link/config.h"

namespace stacja::exporter {

bool ReadSettings(std::string_view bytes, std::string_view computer, Options* options,
                  std::string* error) {
  TINIFILE ini = TINIFILE::Parse(bytes);
  auto lookup = [&](std::string_view key) -> std::string {
    auto own = ini.ReadString(computer, key);
    if (own && !own->empty()) return *own;
    return ini.ReadString("System", key).value_or("");
  };
  if (options->conninfo.empty()) options->conninfo = lookup("ExportDb");
  if (options->station == 0) {
    std::string n = lookup("ExportStation");
    options->station = n.empty() ? 0 : std::atoi(n.c_str());
  }
  if (options->station < 1 || options->station > 9999) {
    *error = "the station number (ExportStation in vat.ini or --station) must be 1-9999";
    return false;
  }
  return true;
}

}  // namespace stacja::exporter
