#ifndef STACJA_EXPORT_EXPORT_SETTINGS_H_
#define STACJA_EXPORT_EXPORT_SETTINGS_H_

#include <string>
#include <string_view>

#include "export/exporter.h"

namespace stacja::exporter {

// The exporter's settings from vat.ini in the working directory, section of
// this computer (COMPUTERNAME) first, then [System], as the monitor reads
// its own keys:
//   ExportDb=host=hq.example dbname=chain user=station07 sslmode=verify-full
//   ExportStation=7
// ExportDb is a libpq connection string; left out, libpq's PG* environment
// variables and defaults apply. Options given on the command line win.
// False with *error when the station number is missing or not 1-9999.
bool ReadSettings(std::string_view vat_ini_bytes, std::string_view computer,
                  Options* options, std::string* error);

}  // namespace stacja::exporter

#endif  // STACJA_EXPORT_EXPORT_SETTINGS_H_
