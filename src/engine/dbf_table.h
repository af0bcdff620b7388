#ifndef STACJA_ENGINE_DBF_TABLE_H_
#define STACJA_ENGINE_DBF_TABLE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/status.h"

namespace stacja {

// One field of a table layout.
struct FieldSpec {
  std::string name;  // upper case, at most 10 characters
  char type = 'C';   // C character, N numeric, D date, L logical
  int length = 1;
  int decimals = 0;
};

struct FieldDesc : FieldSpec {
  int offset = 0;  // within the record, after the deletion flag
};

// Where the other programs sharing the table files place their locks; our
// locks go to the same bytes so that theirs stop us and ours stop them.
inline constexpr int64_t kLockBase = 1'000'000'000;
inline constexpr int64_t kAppendLockOffset = kLockBase;    // 1 byte
inline constexpr int64_t kFileLockOffset = kLockBase + 1;  // ...
inline constexpr int64_t kFileLockLength = 1'000'000'000;  // bytes
inline int64_t RecordLockOffset(uint32_t recno) { return kLockBase + recno; }
// Shared and exclusive use of a table between processes: every open holds
// a lock on this byte, a read lock when shared and a write lock when
// exclusive, so an exclusive open fails while anyone has the table open and
// nobody opens it while it is held exclusively. It lies past the whole-file
// lock range, where no record lock can reach.
inline constexpr int64_t kUseLockOffset = 4'000'000'000;

// A dBASE III table file (no memo fields) shared with other programs.
//
// The header's record count is the truth of how many rows exist. It is read
// again wherever another program may have appended (RecordCount with
// refresh, every append). Rows are read and written in place with positioned
// I/O; nothing of the file's contents is cached across calls. What is kept is
// how many rows the file was last seen to hold whole: files only grow while
// shared, so an append whose count has not gone past them needs no new look
// at the file's size.
class DbfTable {
 public:
  enum class Mode { kShared, kExclusive };

  // Creates (replaces) an empty table with these fields. Locked, and the
  // file left as it is, while the table is open anywhere; IoError, and the
  // link and its target left as they are, when path is a symbolic link.
  // Every file access of the table goes through files.
  static Status Create(const std::string& path,
                       const std::vector<FieldSpec>& fields,
                       const LocalTime& today, Files& files = PosixFiles());
  // Opens a table. Locked when another program's use is in the way (a
  // refusal, not an error); Corrupt with a message when the header does not
  // describe the file.
  static Status Open(const std::string& path, Mode mode,
                     std::unique_ptr<DbfTable>* out,
                     Files& files = PosixFiles());
  ~DbfTable();
  DbfTable(const DbfTable&) = delete;
  DbfTable& operator=(const DbfTable&) = delete;

  const std::string& path() const { return path_; }
  Mode mode() const { return mode_; }
  const std::vector<FieldDesc>& fields() const { return fields_; }
  // Index of a field by name (letter case ignored), -1 when absent.
  int FieldIndex(std::string_view name) const;
  int record_length() const { return record_length_; }
  int header_length() const { return header_length_; }

  // Number of rows, deleted ones included, as the header says now (read
  // again from the file) but never more than the file holds whole.
  uint32_t RecordCount();
  // The count from the last time the header was read.
  uint32_t cached_count() const { return count_; }
  // A message when the file holds fewer whole records than its header
  // counts (the rows past the last whole one are not read), else empty.
  const std::string& damage() const { return damage_; }

  // Reads record recno (1-based) including its deletion flag.
  Status Read(uint32_t recno, std::string* record);
  // Reads count records from first into out (record_length() each); the
  // bulk path for scans and copies.
  Status ReadMany(uint32_t first, uint32_t count, std::string* out);
  // Writes bytes of record recno from offset within the record.
  Status WriteAt(uint32_t recno, int offset, std::string_view bytes);
  // A blank record: deletion flag and every field blank.
  std::string BlankRecord() const { return std::string(record_length_, ' '); }

  // Appends record under the append lock: re-reads the count, locks the new
  // row, writes the record with the end-of-file mark after it, then the new
  // count and date. The new row is left locked. Locked when another program
  // is appending or holds the new row or the whole file; Corrupt when the
  // file holds fewer rows than counted. A refusal writes nothing.
  Status Append(const std::string& record, const LocalTime& today,
                uint32_t* recno);

  Status LockRecord(uint32_t recno);
  Status UnlockRecord(uint32_t recno);
  // Locks every row. It takes the place of the row locks held: after
  // UnlockFile no row is locked.
  Status LockFile();
  Status UnlockFile();
  bool HoldsRecordLock(uint32_t recno) const;
  // Whether another open of the file (another program) holds row recno
  // locked, or the whole file, at this moment.
  bool LockedByOther(uint32_t recno) const;
  // Releases every record and file lock this table holds.
  void UnlockAll();
  // Writes pending data to the disk.
  Status Commit();

  int fd() const { return fd_; }

  // A number that moves whenever any table object of this process writes to
  // its file (rows, counts, new tables). Read-ahead copies of rows taken at
  // one value are still what the files hold, as far as this process goes,
  // while it stays.
  static uint64_t WriteGeneration();

 private:
  DbfTable() = default;
  Status ReadHeader();
  // Takes a count just read from the header: never more than the file holds
  // whole (damage_ says so when it is). Unless always_look, the file's size
  // is looked at only when the count goes past the rows already seen whole.
  uint32_t TakeCount(uint32_t counted, bool always_look);
  Status AppendUnderLock(const std::string& record, const LocalTime& today,
                         uint32_t* recno);

  std::string path_;
  Mode mode_ = Mode::kShared;
  Files* files_ = nullptr;
  int fd_ = -1;
  std::vector<FieldDesc> fields_;
  int header_length_ = 0;
  int record_length_ = 0;
  uint32_t count_ = 0;
  uint32_t whole_ = 0;  // rows the file was last seen to hold whole
  // No two field names are the same but for letter case.
  bool names_differ_in_letters_ = false;
  std::string damage_;
  std::vector<uint32_t> locked_;
  bool file_locked_ = false;
};

}  // namespace stacja

#endif  // STACJA_ENGINE_DBF_TABLE_H_
