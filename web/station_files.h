#ifndef STACJA_WEB_STATION_FILES_H_
#define STACJA_WEB_STATION_FILES_H_

// Reading the station's shared tables as one more program of the station:
// every table is opened shared for one look and closed again, so no lock is
// held between looks and a table is never kept from being rebuilt; nothing
// is ever written to a station table.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/dbf_table.h"
#include "platform/status.h"

namespace stacja::station {

// The data directory the station's programs use, as a prefix for file names
// ("" for the working directory, else ending with "/"): the VAT_PATH1 of the
// parameter table qvk_par.dbf in the current working directory, turned into
// a file-system name the way the monitor turns it. Pre: the process runs in
// the station's working directory.
Status DataDirectory(std::string* prefix);

// Opens data-directory table name ("dystrybu") shared.
Status OpenShared(const std::string& prefix, const std::string& name,
                  std::unique_ptr<DbfTable>* out);

// Raw bytes of field i of a record read with DbfTable::Read.
std::string_view FieldBytes(const DbfTable& t, std::string_view record, int i);

// A character field as UTF-8 with its trailing blanks dropped.
std::string Text(std::string_view cp852);
// A numeric field as plain decimal text ("-12.50"), none when blank or not a
// number (a field another program overflowed with "*").
std::optional<std::string> Number(std::string_view bytes);
// A date field as "yyyy-mm-dd", none when blank or not a calendar date.
std::optional<std::string> Date(std::string_view bytes);

// Whether another program holds row recno (or the whole table) locked: a
// row just appended is locked until its writer has filled it in.
bool RowBusy(const DbfTable& t, uint32_t recno);

// Modification time of a data-directory file in nanoseconds since the
// epoch with its size, or none when it cannot be looked at.
struct FileStamp {
  int64_t mtime_ns = 0;
  int64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> Stamp(const std::string& path);

}  // namespace stacja::station

#endif  // STACJA_WEB_STATION_FILES_H_
