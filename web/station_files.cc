#include "web/station_files.h"

#include <sys/stat.h>

#include <cctype>

#include "platform/cp852.h"
#include "platform/file_lock.h"
#include "platform/file_names.h"

namespace stacja::station {

Status DataDirectory(std::string* prefix) {
  std::unique_ptr<DbfTable> par;
  Status s = DbfTable::Open("qvk_par.dbf", DbfTable::Mode::kShared, &par);
  if (!s.ok()) return s;
  int field = par->FieldIndex("VAT_PATH1");
  if (field < 0) return Status::Corrupt("qvk_par.dbf has no VAT_PATH1");
  std::string path;
  if (par->RecordCount() >= 1) {
    std::string record;
    s = par->Read(1, &record);
    if (!s.ok()) return s;
    path = std::string(FieldBytes(*par, record, field));
  }
  std::string dir = FsName(path);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  *prefix = dir;
  return Status::Ok();
}

Status OpenShared(const std::string& prefix, const std::string& name,
                  std::unique_ptr<DbfTable>* out) {
  return DbfTable::Open(prefix + name + ".dbf", DbfTable::Mode::kShared, out);
}

std::string_view FieldBytes(const DbfTable& t, std::string_view record, int i) {
  const FieldDesc& f = t.fields()[i];
  // The offset counts the deletion flag.
  return record.substr(f.offset, f.length);
}

std::string Text(std::string_view cp852) {
  while (!cp852.empty() && (cp852.back() == ' ' || cp852.back() == '\0')) {
    cp852.remove_suffix(1);
  }
  return Utf8(cp852);
}

std::optional<std::string> Number(std::string_view bytes) {
  while (!bytes.empty() && bytes.front() == ' ') bytes.remove_prefix(1);
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  if (bytes.empty()) return std::nullopt;
  std::string out;
  size_t i = 0;
  if (bytes[0] == '-' || bytes[0] == '+') {
    if (bytes[0] == '-') out += '-';
    i = 1;
  }
  bool digits = false, point = false;
  for (; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
    out += c;
  }
  if (!digits) return std::nullopt;
  if (out.front() == '.') out.insert(0, "0");
  if (out.rfind("-.", 0) == 0) out.insert(1, "0");
  return out;
}

std::optional<std::string> Date(std::string_view b) {
  if (b.size() != 8) return std::nullopt;
  for (char c : b) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  int y = std::stoi(std::string(b.substr(0, 4)));
  int m = std::stoi(std::string(b.substr(4, 2)));
  int d = std::stoi(std::string(b.substr(6, 2)));
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return std::nullopt;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (m == 2 && d == 29 && !leap) return std::nullopt;
  return std::string(b.substr(0, 4)) + "-" + std::string(b.substr(4, 2)) +
         "-" + std::string(b.substr(6, 2));
}

bool RowBusy(const DbfTable& t, uint32_t recno) {
  // A lock of the whole table covers the row's byte too.
  return RangeLockedElsewhere(t.fd(), RecordLockOffset(recno), 1);
}

std::optional<FileStamp> Stamp(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp s;
  s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
               st.st_mtim.tv_nsec;
  s.size = st.st_size;
  return s;
}

}  // namespace stacja::station
