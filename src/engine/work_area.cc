#include "engine/work_area.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/number_text.h"
#include "platform/file_names.h"

namespace stacja {

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string WithExtension(const std::string& path, std::string_view ext) {
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.find('.', slash == std::string::npos ? 0 : slash + 1);
  if (dot != std::string::npos) return path;
  return path + std::string(ext);
}

// ---------------------------------------------------------------- opening

Status WorkArea::Use(const std::string& path, std::string_view alias,
                     bool exclusive, FileNaming naming) {
  Close();
  std::string file = naming == FileNaming::kAsFound
                         ? WithExtension(path, ".dbf")
                         : FsName(WithExtension(path, ".dbf"));
  std::unique_ptr<DbfTable> table;
  Status s = DbfTable::Open(
      file, exclusive ? DbfTable::Mode::kExclusive : DbfTable::Mode::kShared,
      &table, files_);
  if (!s.ok()) return s;
  table_ = std::move(table);
  alias_ = Upper(alias);
  GoTop();
  return Status::Ok();
}

void WorkArea::Close() {
  (void)FlushKeys();
  DropAhead();
  indexes_.clear();
  table_.reset();  // closing the descriptor releases every lock
  alias_.clear();
  filter_ = nullptr;
  record_.clear();
  recno_ = 0;
  eof_ = bof_ = true;
  found_ = false;
  have_entry_key_ = false;
}

namespace {

FieldLookup LookupFor(const DbfTable& table) {
  return [&table](std::string_view upper) -> std::optional<FieldRef> {
    int i = table.FieldIndex(upper);
    if (i < 0) return std::nullopt;
    const FieldDesc& f = table.fields()[i];
    return FieldRef{static_cast<size_t>(f.offset),
                    static_cast<size_t>(f.length), f.type};
  };
}

}  // namespace

Status WorkArea::SetIndex(const std::string& path, IndexCheck check,
                          FileNaming naming) {
  if (!table_) return Status::NotFound("no table open for an index");
  Status pending = FlushKeys();
  if (!pending.ok()) return pending;
  OpenIndex index;
  index.path = naming == FileNaming::kAsFound
                   ? WithExtension(path, ".ntx")
                   : FsName(WithExtension(path, ".ntx"));
  Status s = NtxIndex::Open(index.path, &index.ntx, clock_, files_);
  // Every change of the table goes to its indexes: one that cannot be
  // written would be left stale under other programs' seeks, so it is not
  // used (and, the table held exclusively, is made again).
  if (s.ok() && !index.ntx->writable()) {
    s = Status::IoError("index " + index.path + " cannot be written (read-only)");
  }
  if (s.ok())
    s = KeyExpr::Parse(index.ntx->key_expression(), LookupFor(*table_),
                       &index.key);
  if (s.ok()) s = CheckIndex(index, check);
  if (!s.ok()) {
    if (s.code() == Status::Code::kNotFound && !index.ntx) return s;
    if (table_->mode() != DbfTable::Mode::kExclusive) return s;
    std::string expression =
        index.ntx ? index.ntx->key_expression() : std::string();
    if (expression.empty()) return s;  // nothing to rebuild it from
    return CreateIndex(index.path, expression);
  }
  indexes_.push_back(std::move(index));
  GoTop();
  return Status::Ok();
}

// An index out of step with its table (a program stopped between writing a
// row and its key, or a damaged file) is found by walking it whole: every
// page sound, entries in order, exactly one entry a row. That walk costs a
// read of the whole file, so it is made when asked for (at start-up, or on
// demand); every other open looks at the end of the table, where a program
// stopped part-way leaves its trace: the last row must have its entry. A
// row another program holds locked is being written and is passed over for
// the one before it.
Status WorkArea::CheckIndex(OpenIndex& index, IndexCheck check) {
  const uint32_t count = table_->RecordCount();
  if (check == IndexCheck::kWalk) {
    size_t entries = 0;
    Status s = index.ntx->Check(count, &entries);
    if (s.ok() && entries != count) {
      s = Status::Corrupt(index.path + " holds " + std::to_string(entries) +
                          " keys for " + std::to_string(count) + " rows");
    }
    return s;
  }
  constexpr uint32_t kRowsLooked = 8;
  for (uint32_t r = count; r >= 1 && r + kRowsLooked > count; --r) {
    if (table_->LockedByOther(r)) continue;
    std::string row;
    Status s = table_->Read(r, &row);
    if (!s.ok()) return s;
    const std::string key = index.key.Evaluate(row.data());
    NtxIndex::Entry e;
    bool found = false;
    s = index.ntx->Find(key, r, &found);
    if (!s.ok()) return s;
    if (!found) {
      return Status::Corrupt(index.path + " has no key for row " +
                             std::to_string(r) + " of " +
                             std::to_string(count));
    }
    return Status::Ok();
  }
  // An empty table, or one whose last rows are all being written: the
  // index must at least be readable.
  NtxIndex::Entry e;
  bool found = false;
  return index.ntx->First(&e, &found);
}

Status WorkArea::FlushKeys() {
  if (pending_recno_ == 0) return Status::Ok();
  const uint32_t recno = pending_recno_;
  pending_recno_ = 0;
  // Pre: record_ is still the appended row (every move flushes first).
  Status result;
  for (OpenIndex& index : indexes_) {
    if (!index.key_pending) continue;
    index.key_pending = false;
    Status s = index.ntx->Insert(index.key.Evaluate(record_.data()), recno);
    if (result.ok()) result = s;
  }
  return result;
}

Status WorkArea::CreateIndex(const std::string& path,
                             std::string_view key_expression) {
  if (!table_) return Status::NotFound("no table open for an index");
  Status pending = FlushKeys();
  if (!pending.ok()) return pending;
  OpenIndex index;
  index.path = FsName(WithExtension(path, ".ntx"));
  Status s = KeyExpr::Parse(key_expression, LookupFor(*table_), &index.key);
  if (!s.ok()) return s;
  std::vector<NtxIndex::Entry> entries;
  const uint32_t count = table_->RecordCount();
  entries.reserve(count);
  const uint32_t kChunk = 4096;
  std::string chunk;
  for (uint32_t first = 1; first <= count; first += kChunk) {
    uint32_t n = std::min(kChunk, count - first + 1);
    s = table_->ReadMany(first, n, &chunk);
    if (!s.ok()) return s;
    for (uint32_t i = 0; i < n; ++i) {
      const char* rec =
          chunk.data() + static_cast<size_t>(i) * table_->record_length();
      entries.push_back({index.key.Evaluate(rec), first + i});
    }
  }
  // Drop an index of the same file that is open already.
  indexes_.erase(
      std::remove_if(indexes_.begin(), indexes_.end(),
                     [&](const OpenIndex& o) { return o.path == index.path; }),
      indexes_.end());
  s = NtxIndex::Create(index.path, std::string(key_expression),
                       index.key.KeySize(), 0, entries, &index.ntx, clock_,
                       files_);
  if (!s.ok()) return s;
  indexes_.insert(indexes_.begin(), std::move(index));
  GoTop();
  return Status::Ok();
}

// ---------------------------------------------------------------- fields

int WorkArea::FieldPos(std::string_view name) const {
  return table_ ? table_->FieldIndex(name) + 1 : 0;
}

int WorkArea::FCount() const {
  return table_ ? static_cast<int>(table_->fields().size()) : 0;
}

std::string WorkArea::FieldName(int pos) const {
  if (!table_ || pos < 1 || pos > FCount()) return "";
  return table_->fields()[pos - 1].name;
}

const FieldDesc* WorkArea::Field(std::string_view name) const {
  int pos = FieldPos(name);
  return pos == 0 ? nullptr : &table_->fields()[pos - 1];
}

std::string WorkArea::GetText(std::string_view name) const {
  const FieldDesc* f = Field(name);
  if (f == nullptr ||
      record_.size() < static_cast<size_t>(f->offset + f->length))
    return "";
  return record_.substr(f->offset, f->length);
}

std::string WorkArea::GetTrimmed(std::string_view name) const {
  std::string s = GetText(name);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

double WorkArea::GetNumber(std::string_view name) const {
  std::string s = GetText(name);
  size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  return std::strtod(s.c_str() + i, nullptr);
}

std::string WorkArea::GetDate(std::string_view name) const {
  std::string s = GetText(name);
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::string(8, ' ');
  }
  return s.size() == 8 ? s : std::string(8, ' ');
}

bool WorkArea::GetLogical(std::string_view name) const {
  std::string s = GetText(name);
  return !s.empty() && std::strchr("TtYy", s[0]) != nullptr;
}

namespace {

Status Unwritable(const std::string& what) {
  return Status::Locked(what + ": the row is not locked");
}

}  // namespace

bool WorkArea::SetInImage(std::string* image, std::string_view name,
                          std::string_view text) const {
  const FieldDesc* f = Field(name);
  if (f == nullptr || image->size() < static_cast<size_t>(f->offset + f->length)) return false;
  std::string bytes(text.substr(0, f->length));
  bytes.resize(f->length, ' ');
  image->replace(f->offset, f->length, bytes);
  return true;
}

Status WorkArea::ReplaceRecord(const std::string& record) {
  if (!table_ || eof_) return Status::NotFound("no row to write");
  if (record.size() != record_.size())
    return Status::IoError("record of the wrong length");
  if (table_->mode() != DbfTable::Mode::kExclusive &&
      !table_->HoldsRecordLock(recno_)) {
    return Unwritable(table_->path());
  }
  std::string before = record_;
  Status s = table_->WriteAt(recno_, 0, record);
  if (!s.ok()) return s;
  record_ = record;
  return UpdateKeys(before);
}

namespace {

// The bytes a value takes in a field; false when it does not fit.
bool Encode(const FieldDesc& f, std::string_view text, std::string* out) {
  out->assign(text.substr(0, f.length));
  out->resize(f.length, ' ');
  return true;
}

}  // namespace

Status WorkArea::ReplaceText(std::string_view name, std::string_view value) {
  const FieldDesc* f = Field(name);
  if (f == nullptr)
    return Status::NotFound(std::string(name) + ": no such field");
  std::string bytes;
  Encode(*f, value, &bytes);
  std::string rec = record_;
  if (rec.empty()) return Status::NotFound("no row to write");
  rec.replace(f->offset, f->length, bytes);
  return ReplaceRecord(rec);
}

Status WorkArea::ReplaceNumber(std::string_view name, double value) {
  const FieldDesc* f = Field(name);
  if (f == nullptr)
    return Status::NotFound(std::string(name) + ": no such field");
  std::string text = FormatNumber(value, f->length, f->decimals);
  if (text.find('*') != std::string::npos) {
    // Never store a number that does not fit: the row would lie.
    return Status::IoError(f->name + ": " + std::to_string(value) +
                           " does not fit in " + std::to_string(f->length) +
                           "." + std::to_string(f->decimals));
  }
  return ReplaceText(name, text);
}

Status WorkArea::ReplaceDate(std::string_view name, std::string_view yyyymmdd) {
  return ReplaceText(name, yyyymmdd);
}

Status WorkArea::ReplaceLogical(std::string_view name, bool value) {
  return ReplaceText(name, value ? "T" : "F");
}

Status WorkArea::UpdateKeys(const std::string& before) {
  for (OpenIndex& index : indexes_) {
    std::string old_key = index.key.Evaluate(before.data());
    std::string new_key = index.key.Evaluate(record_.data());
    if (old_key == new_key) continue;
    Status s;
    if (index.key_pending && pending_recno_ == recno_) {
      // A row appended blank gets its first key straight in.
      index.key_pending = false;
      s = index.ntx->Insert(new_key, recno_);
    } else {
      s = index.ntx->Replace(old_key, new_key, recno_);
    }
    if (!s.ok()) return s;
    if (&index == &indexes_.front()) {
      entry_key_ = new_key;
      have_entry_key_ = true;
    }
  }
  return Status::Ok();
}

// ---------------------------------------------------------------- navigation

bool WorkArea::Visible() const {
  if (eof_ || Deleted()) return false;
  return !filter_ || filter_();
}

void WorkArea::Load(uint32_t recno) {
  DropAhead();
  have_entry_key_ = false;
  if (!table_ || !table_->Read(recno, &record_).ok()) {
    SetEof();
    return;
  }
  recno_ = recno;
  eof_ = false;
}

void WorkArea::SetEof() {
  eof_ = true;
  have_entry_key_ = false;
  recno_ = table_ ? table_->cached_count() + 1 : 0;
  record_ = table_ ? table_->BlankRecord() : std::string();
}

void WorkArea::Refresh() {
  (void)FlushKeys();
  if (eof_ || !table_) return;
  std::string key = entry_key_;
  bool had = have_entry_key_;
  Load(recno_);
  entry_key_ = key;
  have_entry_key_ = had;
}

uint32_t WorkArea::LastRec() { return table_ ? table_->RecordCount() : 0; }

std::string WorkArea::CurrentKey() const {
  if (have_entry_key_) return entry_key_;
  if (indexes_.empty() || record_.empty()) return "";
  return indexes_.front().key.Evaluate(record_.data());
}

void WorkArea::Settle(bool have, NtxIndex::Entry e, bool forward) {
  NtxIndex& ntx = *indexes_.front().ntx;
  while (have) {
    Load(e.recno);
    if (!eof_) {
      entry_key_ = e.key;
      have_entry_key_ = true;
      if (Visible()) return;
    }
    Status s = forward ? ntx.Next(e, &e, &have) : ntx.Prev(e, &e, &have);
    if (!s.ok()) break;
  }
  LastRec();
  SetEof();
}

void WorkArea::GoTop() {
  (void)FlushKeys();
  found_ = false;
  if (!table_) return;
  if (!indexes_.empty()) {
    NtxIndex::Entry e;
    bool have = false;
    if (!indexes_.front().ntx->First(&e, &have).ok()) have = false;
    Settle(have, e, /*forward=*/true);
  } else {
    const uint32_t count = LastRec();
    eof_ = true;
    for (uint32_t r = 1; r <= count; ++r) {
      Load(r);
      if (Visible()) break;
    }
    if (!Visible()) SetEof();
  }
  bof_ = eof_;
}

void WorkArea::GoBottom() {
  (void)FlushKeys();
  found_ = false;
  if (!table_) return;
  if (!indexes_.empty()) {
    NtxIndex::Entry e;
    bool have = false;
    if (!indexes_.front().ntx->Last(&e, &have).ok()) have = false;
    Settle(have, e, /*forward=*/false);
  } else {
    const uint32_t count = LastRec();
    eof_ = true;
    DropAhead();
    for (uint32_t r = count; r >= 1; --r) {
      if (!LoadBehind(r)) break;
      if (Visible()) break;
    }
    if (eof_ || !Visible()) SetEof();
  }
  bof_ = eof_;
}

void WorkArea::GoTo(uint32_t recno) {
  (void)FlushKeys();
  if (!table_) return;
  bof_ = false;
  if (recno < 1 || recno > LastRec()) {
    SetEof();
    return;
  }
  Load(recno);
}

long WorkArea::Skip(long n) {
  (void)FlushKeys();
  if (!table_) return 0;
  if (n == 0) {
    Refresh();
    return 0;
  }
  bof_ = false;
  return indexes_.empty() ? SkipNatural(n) : SkipIndexed(n);
}

void WorkArea::DropAhead() {
  ahead_rows_ = 0;
  ahead_batch_ = 0;
}

bool WorkArea::LoadAhead(uint32_t recno) {
  const size_t length = static_cast<size_t>(table_->record_length());
  if (ahead_rows_ == 0 || recno < ahead_first_ ||
      recno - ahead_first_ >= ahead_rows_ ||
      ahead_generation_ != DbfTable::WriteGeneration()) {
    // Past the batch: the count again (another program may have appended),
    // then the next batch, larger than the last.
    const uint32_t count = LastRec();
    if (recno < 1 || recno > count) return false;
    constexpr uint32_t kFirstBatch = 8;
    const uint32_t most =
        std::max<uint32_t>(1, static_cast<uint32_t>(kReadAheadBytes / length));
    const uint32_t batch =
        std::min(most, ahead_batch_ == 0 ? kFirstBatch : ahead_batch_);
    const uint32_t rows = std::min(batch, count - recno + 1);
    ahead_generation_ = DbfTable::WriteGeneration();
    if (!table_->ReadMany(recno, rows, &ahead_).ok()) {
      Load(recno);  // reads the row alone and says what is wrong with it
      return true;
    }
    ahead_first_ = recno;
    ahead_rows_ = rows;
    ahead_batch_ = std::min(most, batch * 2);
  }
  record_.assign(ahead_.data() + (recno - ahead_first_) * length, length);
  recno_ = recno;
  eof_ = false;
  have_entry_key_ = false;
  return true;
}

bool WorkArea::LoadBehind(uint32_t recno) {
  if (recno < 1) return false;
  const size_t length = static_cast<size_t>(table_->record_length());
  if (ahead_rows_ == 0 || recno < ahead_first_ ||
      recno - ahead_first_ >= ahead_rows_ ||
      ahead_generation_ != DbfTable::WriteGeneration()) {
    // Below the batch: the rows before recno, a batch larger than the last
    // (rows below a row never go away, so the count is not needed).
    constexpr uint32_t kFirstBatch = 8;
    const uint32_t most =
        std::max<uint32_t>(1, static_cast<uint32_t>(kReadAheadBytes / length));
    const uint32_t batch =
        std::min(most, ahead_batch_ == 0 ? kFirstBatch : ahead_batch_);
    const uint32_t rows = std::min(batch, recno);
    const uint32_t first = recno - rows + 1;
    ahead_generation_ = DbfTable::WriteGeneration();
    if (!table_->ReadMany(first, rows, &ahead_).ok()) {
      Load(recno);
      return !eof_;
    }
    ahead_first_ = first;
    ahead_rows_ = rows;
    ahead_batch_ = std::min(most, batch * 2);
  }
  record_.assign(ahead_.data() + (recno - ahead_first_) * length, length);
  recno_ = recno;
  eof_ = false;
  have_entry_key_ = false;
  return true;
}

long WorkArea::SkipNatural(long n) {
  long moved = 0;
  if (n > 0) {
    if (eof_) return 0;
    uint32_t r = recno_;
    while (moved < n) {
      bool got = false;
      while (LoadAhead(++r)) {
        if (Visible()) {
          got = true;
          break;
        }
      }
      if (!got) {
        SetEof();
        return moved;
      }
      ++moved;
    }
    return moved;
  }
  uint32_t here = recno_;
  if (eof_) {
    GoBottom();
    if (eof_) {
      bof_ = true;
      return 0;
    }
    moved = -1;
    here = recno_;
  }
  while (moved > n) {
    bool got = false;
    uint32_t r = here;
    while (r > 1) {
      --r;
      if (!LoadBehind(r)) break;
      if (Visible()) {
        got = true;
        break;
      }
    }
    if (!got) {
      Load(here);  // stays on the first row
      bof_ = true;
      return moved;
    }
    here = r;
    --moved;
  }
  return moved;
}

long WorkArea::SkipIndexed(long n) {
  NtxIndex& ntx = *indexes_.front().ntx;
  long moved = 0;
  if (n > 0) {
    if (eof_) return 0;
    NtxIndex::Entry e{CurrentKey(), recno_};
    while (moved < n) {
      bool have = false;
      bool got = false;
      while (ntx.Next(e, &e, &have).ok() && have) {
        Load(e.recno);
        if (eof_) continue;
        entry_key_ = e.key;
        have_entry_key_ = true;
        if (Visible()) {
          got = true;
          break;
        }
      }
      if (!got) {
        LastRec();
        SetEof();
        return moved;
      }
      ++moved;
    }
    return moved;
  }
  if (eof_) {
    GoBottom();
    if (eof_) {
      bof_ = true;
      return 0;
    }
    moved = -1;
  }
  NtxIndex::Entry here{CurrentKey(), recno_};
  NtxIndex::Entry e = here;
  while (moved > n) {
    bool have = false;
    bool got = false;
    while (ntx.Prev(e, &e, &have).ok() && have) {
      Load(e.recno);
      if (eof_) continue;
      entry_key_ = e.key;
      have_entry_key_ = true;
      if (Visible()) {
        got = true;
        break;
      }
    }
    if (!got) {
      Load(here.recno);  // stays on the first row
      entry_key_ = here.key;
      have_entry_key_ = true;
      bof_ = true;
      return moved;
    }
    here = e;
    --moved;
  }
  return moved;
}

// ---------------------------------------------------------------- changes

Status WorkArea::Delete() {
  if (!table_ || eof_) return Status::NotFound("no row to delete");
  std::string rec = record_;
  rec[0] = '*';
  return ReplaceRecord(rec);
}

Status WorkArea::Append() {
  if (!table_) return Status::NotFound("no table open");
  return AppendRow(table_->BlankRecord(), /*defer_keys=*/true);
}

Status WorkArea::Append(const std::string& image) {
  if (!table_) return Status::NotFound("no table open");
  return AppendRow(image, /*defer_keys=*/false);
}

Status WorkArea::AppendRow(const std::string& image, bool defer_keys) {
  Status s = FlushKeys();
  if (!s.ok()) return s;
  uint32_t recno = 0;
  s = table_->Append(image, clock_.Now(), &recno);
  if (!s.ok()) return s;
  for (OpenIndex& index : indexes_) {
    if (defer_keys) {
      index.key_pending = true;
      continue;
    }
    s = index.ntx->Insert(index.key.Evaluate(image.data()), recno);
    if (!s.ok()) return s;
  }
  if (defer_keys && !indexes_.empty()) pending_recno_ = recno;
  bof_ = false;
  // The row holds what was just written and is locked by us: no need to
  // read it back.
  DropAhead();
  record_ = image;
  recno_ = recno;
  eof_ = false;
  have_entry_key_ = false;
  return Status::Ok();
}

Status WorkArea::RLock() {
  if (!table_ || eof_) return Status::NotFound("no row to lock");
  Status s = table_->LockRecord(recno_);
  // What we write must start from the row as it is now, not as we read it
  // before the lock.
  if (s.ok()) Refresh();
  return s;
}

bool WorkArea::HoldsLock() const {
  return table_ && !eof_ && table_->HoldsRecordLock(recno_);
}

void WorkArea::Unlock() {
  // The row's key goes in while the row is still ours.
  (void)FlushKeys();
  DropAhead();
  if (table_) table_->UnlockAll();
}

Status WorkArea::Commit() {
  Status s = FlushKeys();
  if (!s.ok()) return s;
  return table_ ? table_->Commit() : Status::Ok();
}

// ---------------------------------------------------------------- search

bool WorkArea::Locate(const std::function<bool()>& pred) {
  GoTop();
  while (!eof_) {
    if (pred()) {
      found_ = true;
      return true;
    }
    Skip(1);
  }
  found_ = false;
  return false;
}

bool WorkArea::Seek(std::string_view key) {
  (void)FlushKeys();
  found_ = false;
  if (!table_ || indexes_.empty()) return false;
  NtxIndex& ntx = *indexes_.front().ntx;
  NtxIndex::Entry e;
  bool have = false, matches = false;
  if (!ntx.Seek(key, &e, &have, &matches).ok() || !have || !matches) {
    LastRec();
    SetEof();
    return false;
  }
  Settle(true, e, /*forward=*/true);
  if (!eof_ && StartsWith(entry_key_, key)) {
    found_ = true;
    bof_ = false;
    return true;
  }
  LastRec();
  SetEof();
  return false;
}

// ---------------------------------------------------------------- areas

WorkArea& WorkAreas::Select(int number) {
  selected_ = number;
  auto& slot = areas_[number];
  if (!slot) slot = std::make_unique<WorkArea>(number, clock_, files_);
  return *slot;
}

bool WorkAreas::SelectAlias(std::string_view alias) {
  WorkArea* area = Find(alias);
  if (area == nullptr) return false;
  selected_ = area->number();
  return true;
}

WorkArea* WorkAreas::Find(std::string_view alias) {
  std::string up = Upper(alias);
  for (auto& [number, area] : areas_) {
    if (area->Used() && area->alias() == up) return area.get();
  }
  return nullptr;
}

void WorkAreas::CloseAll() {
  for (auto& [number, area] : areas_) area->Close();
  selected_ = 1;
}

int WorkAreas::FirstFree(int from, int to) {
  for (int n = from; n <= to; ++n) {
    auto it = areas_.find(n);
    if (it == areas_.end() || !it->second->Used()) return n;
  }
  return 0;
}

// ---------------------------------------------------------------- browse

long AreaRowSource::Skip(long n) {
  if (n <= 0) return area_.Skip(n);
  // The browse never stands on the end of the table: a move past the last
  // row goes back to it and is not counted.
  long moved = 0;
  while (moved < n) {
    area_.Skip(1);
    if (area_.Eof()) {
      area_.Skip(-1);
      break;
    }
    ++moved;
  }
  return moved;
}

void AreaRowSource::GoTo(long recno) {
  area_.GoTo(static_cast<uint32_t>(recno));
  if (area_.Eof() || area_.Visible()) return;
  // A hidden row: land on the next shown one, or the last.
  area_.Skip(1);
  if (area_.Eof()) area_.GoBottom();
}

}  // namespace stacja
