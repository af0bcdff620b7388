#include "engine/dbf_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/file_lock.h"

namespace stacja {

namespace {

constexpr int kDescriptorSize = 32;
constexpr char kEndOfFile = 0x1A;

void PutU16(char* p, uint16_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>(v >> 8);
}
void PutU32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint16_t GetU16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t GetU32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

Status PwriteAll(Files& files, int fd, const char* data, size_t size,
                 off_t offset, const std::string& what) {
  while (size > 0) {
    ssize_t n = files.Pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::FromErrno(errno, what);
    }
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return Status::Ok();
}

// Reads up to size bytes; *got tells how many were there.
Status PreadAll(Files& files, int fd, char* data, size_t size, off_t offset,
                size_t* got, const std::string& what) {
  *got = 0;
  while (*got < size) {
    ssize_t n = files.Pread(fd, data + *got, size - *got,
                            offset + static_cast<off_t>(*got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::FromErrno(errno, what);
    }
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return Status::Ok();
}

std::atomic<uint64_t> g_write_generation{0};

void NoteWrite() { g_write_generation.fetch_add(1, std::memory_order_relaxed); }

// Field names are compared without regard to letter case.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

void DateBytes(const LocalTime& t, char* p) {
  p[0] = static_cast<char>(t.year - 1900);
  p[1] = static_cast<char>(t.month);
  p[2] = static_cast<char>(t.day);
}

}  // namespace

Status DbfTable::Create(const std::string& path,
                        const std::vector<FieldSpec>& fields,
                        const LocalTime& today, Files& files) {
  if (fields.empty() || fields.size() > 255) {
    return Status::Corrupt(path + ": a table needs 1 to 255 fields");
  }
  int record_length = 1;
  for (const FieldSpec& f : fields) {
    if (f.name.empty() || f.name.size() > 10 || f.length < 1 ||
        f.length > 254) {
      return Status::Corrupt(path + ": bad field '" + f.name + "'");
    }
    record_length += f.length;
  }
  const int header_length =
      32 + kDescriptorSize * static_cast<int>(fields.size()) + 1;
  std::string header(header_length + 1, '\0');
  header[0] = 0x03;
  DateBytes(today, &header[1]);
  PutU32(&header[4], 0);
  PutU16(&header[8], static_cast<uint16_t>(header_length));
  PutU16(&header[10], static_cast<uint16_t>(record_length));
  int offset = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    char* d = &header[32 + kDescriptorSize * i];
    std::memcpy(d, fields[i].name.data(), fields[i].name.size());
    d[11] = fields[i].type;
    PutU32(d + 12,
           static_cast<uint32_t>(offset));  // displacement, as many writers do
    d[16] = static_cast<char>(fields[i].length);
    d[17] = static_cast<char>(fields[i].decimals);
    offset += fields[i].length;
  }
  header[header_length - 1] = 0x0D;
  header[header_length] = kEndOfFile;

  NoteWrite();
  // A symbolic link at path is not followed: its target, wherever it
  // points, is not emptied.
  int fd = files.Open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0664);
  if (fd < 0 && errno == ELOOP) {
    return Status::IoError(path + " is a symbolic link; not replaced");
  }
  if (fd < 0) return Status::FromErrno(errno, path);
  // A table someone has open (this program's other areas included) is
  // not emptied under them: it is replaced only when it can be had
  // exclusively.
  Status s = TryLockRange(fd, kUseLockOffset, 1, LockKind::kWrite);
  if (!s.ok()) {
    files.Close(fd);
    return s.code() == Status::Code::kLocked
               ? Status::Locked(path + " is in use elsewhere; not replaced")
               : s;
  }
  if (files.Ftruncate(fd, 0) != 0) s = Status::FromErrno(errno, path);
  if (s.ok()) s = PwriteAll(files, fd, header.data(), header.size(), 0, path);
  if (s.ok() && files.Fsync(fd) != 0) s = Status::FromErrno(errno, path);
  if (files.Close(fd) != 0 && s.ok()) s = Status::FromErrno(errno, path);
  return s;
}

Status DbfTable::Open(const std::string& path, Mode mode,
                      std::unique_ptr<DbfTable>* out, Files& files) {
  int fd = files.Open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno, path);
  std::unique_ptr<DbfTable> t(new DbfTable());
  t->files_ = &files;
  t->path_ = path;
  t->mode_ = mode;
  t->fd_ = fd;
  Status s = TryLockRange(
      fd, kUseLockOffset, 1,
      mode == Mode::kExclusive ? LockKind::kWrite : LockKind::kRead);
  if (!s.ok()) {
    return s.code() == Status::Code::kLocked
               ? Status::Locked(path + (mode == Mode::kExclusive
                                            ? " is in use elsewhere"
                                            : " is held exclusively elsewhere"))
               : s;
  }
  s = t->ReadHeader();
  if (!s.ok()) return s;
  *out = std::move(t);
  return Status::Ok();
}

DbfTable::~DbfTable() {
  if (fd_ >= 0) files_->Close(fd_);  // closing the descriptor drops all its locks
}

Status DbfTable::ReadHeader() {
  unsigned char fixed[32];
  size_t got = 0;
  Status s = PreadAll(*files_, fd_, reinterpret_cast<char*>(fixed), sizeof fixed, 0,
                      &got, path_);
  if (!s.ok()) return s;
  if (got < sizeof fixed)
    return Status::Corrupt(path_ + ": too short for a table header");
  if ((fixed[0] & 0x07) != 0x03) {
    return Status::Corrupt(path_ + ": not a dBASE III table (version byte " +
                           std::to_string(fixed[0]) + ")");
  }
  header_length_ = GetU16(fixed + 8);
  record_length_ = GetU16(fixed + 10);
  if (header_length_ < 32 + kDescriptorSize + 1 || record_length_ < 2) {
    return Status::Corrupt(path_ + ": header length " +
                           std::to_string(header_length_) +
                           " or record length " +
                           std::to_string(record_length_) + " is impossible");
  }
  std::string descriptors(header_length_ - 32, '\0');
  s = PreadAll(*files_, fd_, descriptors.data(), descriptors.size(), 32, &got, path_);
  if (!s.ok()) return s;
  if (got < descriptors.size()) {
    return Status::Corrupt(path_ + ": the file ends inside its header");
  }
  fields_.clear();
  int offset = 1;
  bool ended = false;
  for (size_t p = 0; p < descriptors.size(); p += kDescriptorSize) {
    const char* d = descriptors.data() + p;
    if (d[0] == 0x0D) {
      ended = true;
      break;
    }
    if (p + kDescriptorSize > descriptors.size()) break;
    FieldDesc f;
    f.name.assign(d, strnlen(d, 11));
    f.type = d[11];
    f.length = static_cast<unsigned char>(d[16]);
    f.decimals = static_cast<unsigned char>(d[17]);
    if (f.type == 'C' && f.decimals > 0) {
      // Some writers keep long character lengths in the decimals byte.
      f.length += 256 * f.decimals;
      f.decimals = 0;
    }
    f.offset = offset;
    offset += f.length;
    fields_.push_back(f);
  }
  if (fields_.empty())
    return Status::Corrupt(path_ + ": the table has no fields");
  if (!ended) {
    // The header length decides where the rows start: one that ends before
    // the field list does would have every row read and written askew.
    return Status::Corrupt(
        path_ + ": the header length " + std::to_string(header_length_) +
        " ends inside the field list (" + std::to_string(fields_.size()) +
        " fields need " +
        std::to_string(32 + kDescriptorSize * fields_.size() + 1) + ")");
  }
  if (offset != record_length_) {
    return Status::Corrupt(
        path_ + ": the fields make records of " + std::to_string(offset) +
        " bytes but the header says " + std::to_string(record_length_));
  }
  names_differ_in_letters_ = true;
  for (size_t i = 0; i < fields_.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (SameName(fields_[i].name, fields_[j].name)) {
        names_differ_in_letters_ = false;
      }
    }
  }
  RecordCount();
  return Status::Ok();
}

int DbfTable::FieldIndex(std::string_view name) const {
  if (names_differ_in_letters_) {
    // Names mostly come as the header has them; no other field can match
    // too, so the first exact match is the answer.
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].name == name) return static_cast<int>(i);
    }
  }
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (SameName(fields_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

uint32_t DbfTable::RecordCount() {
  unsigned char raw[4];
  size_t got = 0;
  if (!PreadAll(*files_, fd_, reinterpret_cast<char*>(raw), 4, 4, &got, path_).ok() ||
      got < 4) {
    return count_;
  }
  return TakeCount(GetU32(raw), /*always_look=*/true);
}

uint32_t DbfTable::TakeCount(uint32_t counted, bool always_look) {
  if (!always_look && counted <= whole_) {
    damage_.clear();
    return count_ = counted;
  }
  struct stat st {};
  if (fstat(fd_, &st) != 0) return count_ = counted;
  int64_t whole = (st.st_size - header_length_) / record_length_;
  if (whole < 0) whole = 0;
  whole_ = static_cast<uint32_t>(std::min<int64_t>(whole, UINT32_MAX));
  if (counted > whole) {
    damage_ = path_ + ": the header counts " + std::to_string(counted) +
              " records but the file holds " + std::to_string(whole) +
              " whole ones";
    return count_ = static_cast<uint32_t>(whole);
  }
  damage_.clear();
  return count_ = counted;
}

uint64_t DbfTable::WriteGeneration() {
  return g_write_generation.load(std::memory_order_relaxed);
}

Status DbfTable::Read(uint32_t recno, std::string* record) {
  return ReadMany(recno, 1, record);
}

Status DbfTable::ReadMany(uint32_t first, uint32_t count, std::string* out) {
  out->resize(static_cast<size_t>(count) * record_length_);
  if (first < 1) return Status::NotFound(path_ + ": record 0");
  off_t at = header_length_ + static_cast<off_t>(first - 1) * record_length_;
  size_t got = 0;
  Status s = PreadAll(*files_, fd_, out->data(), out->size(), at, &got, path_);
  if (!s.ok()) return s;
  if (got < out->size()) {
    return Status::NotFound(path_ + ": record " +
                            std::to_string(first + got / record_length_) +
                            " is past the end of the file");
  }
  return Status::Ok();
}

Status DbfTable::WriteAt(uint32_t recno, int offset, std::string_view bytes) {
  if (recno < 1 || offset < 0 ||
      offset + static_cast<int>(bytes.size()) > record_length_) {
    return Status::IoError(path_ + ": write outside record " +
                           std::to_string(recno));
  }
  off_t at =
      header_length_ + static_cast<off_t>(recno - 1) * record_length_ + offset;
  NoteWrite();
  return PwriteAll(*files_, fd_, bytes.data(), bytes.size(), at, path_);
}

Status DbfTable::Append(const std::string& record, const LocalTime& today,
                        uint32_t* recno) {
  if (static_cast<int>(record.size()) != record_length_) {
    return Status::IoError(path_ + ": record of the wrong length");
  }
  Status s = TryLockRange(fd_, kAppendLockOffset, 1, LockKind::kWrite);
  if (!s.ok()) return s;
  s = AppendUnderLock(record, today, recno);
  (void)UnlockRange(fd_, kAppendLockOffset, 1);
  return s;
}

Status DbfTable::AppendUnderLock(const std::string& record,
                                 const LocalTime& today, uint32_t* recno) {
  // The count may have grown since we last looked.
  unsigned char raw[4];
  size_t got = 0;
  Status s = PreadAll(*files_, fd_, reinterpret_cast<char*>(raw), 4, 4, &got, path_);
  if (!s.ok()) return s;
  if (got < 4) return Status::Corrupt(path_ + ": header cut short");
  const uint32_t counted = GetU32(raw);
  // Rows another program counted since we last looked must be there whole.
  TakeCount(counted, /*always_look=*/false);
  // Appending past rows that cannot be read would bury them.
  if (!damage_.empty()) return Status::Corrupt(damage_);
  const uint32_t n = counted + 1;
  // The row is ours before any of it is written; another program holding
  // its lock, or the whole file, keeps us out.
  const bool held = HoldsRecordLock(n);
  s = LockRecord(n);
  if (!s.ok()) return s;
  // Readers that go by the end-of-file mark rather than the count must not
  // see the row half written: it goes in behind a mark in its deletion-flag
  // byte, then gets its flag, and only then the count that makes it a row.
  // A stop anywhere leaves every reader the rows there were, or those and
  // the whole new one.
  const off_t at =
      header_length_ + static_cast<off_t>(counted) * record_length_;
  std::string fenced = record;
  fenced[0] = kEndOfFile;
  fenced += kEndOfFile;
  NoteWrite();
  s = PwriteAll(*files_, fd_, fenced.data(), fenced.size(), at, path_);
  if (s.ok()) s = PwriteAll(*files_, fd_, record.data(), 1, at, path_);
  if (s.ok()) {
    char head[7];
    DateBytes(today, head);
    PutU32(head + 3, n);
    s = PwriteAll(*files_, fd_, head, sizeof head, 1, path_);
  }
  if (!s.ok()) {
    if (!held) (void)UnlockRecord(n);
    return s;
  }
  count_ = n;
  whole_ = std::max(whole_, n);  // the row just went in whole
  *recno = n;
  return Status::Ok();
}

Status DbfTable::LockRecord(uint32_t recno) {
  // Held exclusively, every row is ours already.
  if (mode_ == Mode::kExclusive) return Status::Ok();
  if (file_locked_ || HoldsRecordLock(recno)) return Status::Ok();
  Status s = TryLockRange(fd_, RecordLockOffset(recno), 1, LockKind::kWrite);
  if (s.ok()) locked_.push_back(recno);
  return s;
}

Status DbfTable::UnlockRecord(uint32_t recno) {
  auto it = std::find(locked_.begin(), locked_.end(), recno);
  if (it == locked_.end()) return Status::Ok();
  locked_.erase(it);
  return UnlockRange(fd_, RecordLockOffset(recno), 1);
}

Status DbfTable::LockFile() {
  if (file_locked_) return Status::Ok();
  Status s =
      TryLockRange(fd_, kFileLockOffset, kFileLockLength, LockKind::kWrite);
  if (!s.ok()) return s;
  file_locked_ = true;
  // The file lock has taken in the row locks' bytes: unlocking the file
  // leaves no row locked, so none may be counted as held any more.
  locked_.clear();
  return s;
}

Status DbfTable::UnlockFile() {
  if (!file_locked_) return Status::Ok();
  file_locked_ = false;
  return UnlockRange(fd_, kFileLockOffset, kFileLockLength);
}

bool DbfTable::HoldsRecordLock(uint32_t recno) const {
  if (mode_ == Mode::kExclusive || file_locked_) return true;
  return std::find(locked_.begin(), locked_.end(), recno) != locked_.end();
}

bool DbfTable::LockedByOther(uint32_t recno) const {
  if (mode_ == Mode::kExclusive || HoldsRecordLock(recno)) return false;
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = RecordLockOffset(recno);
  probe.l_len = 1;
  probe.l_pid = 0;
  return fcntl(fd_, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

void DbfTable::UnlockAll() {
  for (uint32_t recno : locked_)
    (void)UnlockRange(fd_, RecordLockOffset(recno), 1);
  locked_.clear();
  (void)UnlockFile();
}

Status DbfTable::Commit() {
  if (files_->Fsync(fd_) != 0) return Status::FromErrno(errno, path_);
  return Status::Ok();
}

}  // namespace stacja
