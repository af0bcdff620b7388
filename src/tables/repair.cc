#include "tables/repair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/dbf_table.h"
#include "engine/work_area.h"
#include "platform/durable_file.h"
#include "platform/file_lock.h"
#include "platform/file_names.h"
#include "tables/init_dbf.h"

namespace stacja {

namespace {

uint32_t U32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The header's count and the whole rows after the header, read from the
// file's bytes (the engine refuses a table whose count is wrong, which is
// just what must be looked at here).
Status CountRows(int fd, uint32_t* counted, uint32_t* whole) {
  unsigned char head[12];
  if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) {
    return Status::Corrupt("too short for a table header");
  }
  *counted = U32(head + 4);
  const uint32_t header = head[8] | (head[9] << 8);
  const uint32_t length = head[10] | (head[11] << 8);
  if (length == 0 || header < 33) return Status::Corrupt("header lengths make no sense");
  struct stat st {};
  if (fstat(fd, &st) != 0) return Status::FromErrno(errno, "stat");
  *whole = 0;
  for (off_t at = header; at + static_cast<off_t>(length) <= st.st_size; at += length) {
    char mark = 0;
    if (pread(fd, &mark, 1, at) != 1) break;
    if (mark != ' ' && mark != '*') break;  // a row begun and not finished
    ++*whole;
  }
  return Status::Ok();
}

}  // namespace

const TableDescriptor* StationTableNamed(const std::string& name) {
  for (const TableDescriptor* d : {&ParTable(), &DystrTable(), &PaliwoTable(), &CdowTable()}) {
    if (FsName(name) == d->file || FsName(name) == d->file + ".dbf") return d;
  }
  return nullptr;
}

TableCheck CheckStationTable(TableContext& rt, const TableDescriptor& d) {
  TableCheck c;
  const std::string path = TablePath(rt, d);
  c.path = FsName(path + ".dbf");
  const int fd = open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
  c.exists = fd >= 0;
  if (!c.exists) {
    c.problem = Status::FromErrno(errno, c.path).message();
    return c;
  }
  Status s = CountRows(fd, &c.counted, &c.whole);
  close(fd);
  if (!s.ok()) {
    c.problem = s.message();
    return c;
  }
  WorkArea area(0, rt.clock, rt.files);
  s = area.Use(path, "CHECK", /*exclusive=*/false);
  if (!s.ok()) {
    c.problem = s.message();
  } else if (c.counted != c.whole) {
    c.problem = "the header counts " + std::to_string(c.counted) + " rows, the file holds " +
                std::to_string(c.whole) + " whole";
  }
  if (!d.index_key.empty()) {
    c.index = FsName(path + ".ntx");
    if (s.ok()) {
      const Status i = area.SetIndex(path, IndexCheck::kWalk);
      if (!i.ok()) c.index_problem = i.message();
    } else {
      c.index_problem = "not looked at (the table cannot be read)";
    }
  }
  area.Close();
  return c;
}

Status RepairStationTable(TableContext& rt, const TableDescriptor& d) {
  const std::string path = TablePath(rt, d);
  const std::string file = FsName(path + ".dbf");
  const int fd = open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno, file);
  Status s = TryLockRange(fd, kUseLockOffset, 1, LockKind::kWrite);
  if (!s.ok()) {
    close(fd);
    return Status::Locked(file + ": open in another program; close it there first");
  }
  uint32_t counted = 0, whole = 0;
  s = CountRows(fd, &counted, &whole);
  if (s.ok() && counted != whole) {
    s = CopyFileSynced(file, FsName(path + ".bak"));
    if (s.ok()) {
      unsigned char raw[4] = {static_cast<unsigned char>(whole), static_cast<unsigned char>(whole >> 8),
                              static_cast<unsigned char>(whole >> 16),
                              static_cast<unsigned char>(whole >> 24)};
      if (pwrite(fd, raw, 4, 4) != 4 || fsync(fd) != 0) s = Status::FromErrno(errno, file);
    }
  }
  (void)UnlockRange(fd, kUseLockOffset, 1);
  close(fd);
  if (!s.ok()) return s;
  if (!d.index_key.empty()) {
    WorkArea area(0, rt.clock, rt.files);
    s = area.Use(path, d.alias, /*exclusive=*/true);
    if (s.ok()) s = area.CreateIndex(path, d.index_key);
    area.Close();
  }
  return s;
}

void LoadDataDirectory(TableContext& rt) {
  WorkArea par(0, rt.clock, rt.files);
  if (!par.Use("qvk_par", "PAR1", /*exclusive=*/false).ok()) return;
  par.GoTop();
  if (!par.Eof()) {
    const std::string path = par.GetTrimmed("VAT_PATH1");
    rt.VAT_PATH = path.empty() || path.back() == '\\' ? path : path + "\\";
  }
  par.Close();
}

int RunCheck(TableContext& rt, std::string* out) {
  int code = 0;
  for (const TableDescriptor* d : {&ParTable(), &DystrTable(), &PaliwoTable(), &CdowTable()}) {
    const TableCheck c = CheckStationTable(rt, *d);
    *out += c.path + ": " + (c.problem.empty() ? "ok, " + std::to_string(c.counted) + " rows" : c.problem) +
            "\n";
    if (!c.index.empty()) {
      *out += c.index + ": " + (c.index_problem.empty() ? "ok" : c.index_problem) + "\n";
    }
    if (!c.problem.empty() || !c.index_problem.empty()) code = 1;
  }
  return code;
}

int RunRepair(TableContext& rt, const std::string& table, std::string* out) {
  const TableDescriptor* d = StationTableNamed(table);
  if (d == nullptr) {
    *out += table + ": not a station table (qvk_par, dystrybu, paliwo, cdow)\n";
    return 1;
  }
  const Status s = RepairStationTable(rt, *d);
  if (!s.ok()) {
    *out += table + ": not repaired: " + s.message() + "\n";
    return 1;
  }
  const TableCheck c = CheckStationTable(rt, *d);
  *out += c.path + ": " + (c.problem.empty() ? "ok, " + std::to_string(c.counted) + " rows" : c.problem) +
          "\n";
  if (!c.index.empty()) *out += c.index + ": " + (c.index_problem.empty() ? "ok" : c.index_problem) + "\n";
  return c.problem.empty() && c.index_problem.empty() ? 0 : 1;
}

}  // namespace stacja
