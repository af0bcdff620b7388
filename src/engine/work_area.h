#ifndef STACJA_ENGINE_WORK_AREA_H_
#define STACJA_ENGINE_WORK_AREA_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/row_source.h"
#include "engine/dbf_table.h"
#include "engine/key_expr.h"
#include "engine/ntx_index.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/status.h"

namespace stacja {

// An index open on a work area's table.
struct OpenIndex {
  std::string path;
  KeyExpr key;
  std::unique_ptr<NtxIndex> ntx;
  // The row appended blank (WorkArea::pending_recno_) has no entry here yet.
  bool key_pending = false;
};

// How a file name given to the work area reaches the file system: through
// FsName (the station's own files, known by lower-case names), or as it is
// (a path found on disk, e.g. another program's "FIRMA.DBF").
enum class FileNaming { kStation, kAsFound };

// How much of an index is looked at when it is opened.
enum class IndexCheck {
  kTail,  // the entries of the last rows: cheap, for every open
  kWalk,  // the whole tree against the whole table: at start-up, on demand
};

// A numbered slot holding at most one open table with its alias, record
// pointer, indexes (the first is the controlling order), filter and locks.
//
// Rows marked deleted, and rows the filter rejects, are hidden from every
// navigation, locate and seek. The pointer is either on a row or at the end
// of the table (RecNo() = LastRec() + 1, every field blank).
//
// Steps in natural order (and the search for the last row) read rows ahead
// in growing batches (up to kReadAheadBytes) and serve the following steps
// from them - forward batches start at the row, backward ones end at it, so
// a run of deleted rows is crossed in a few reads; the count is read again
// whenever a forward step goes past the batch, so rows appended meanwhile
// are followed. A batch is dropped on any other movement, on a lock, unlock
// or refresh, and whenever any table of this process has written, so it
// never hides a change made here; another program's change to a row already
// read ahead shows at the next batch.
class WorkArea {
 public:
  static constexpr uint32_t kReadAheadBytes = 64 * 1024;

  // The area's tables and indexes reach their files through files.
  explicit WorkArea(int number, Clock& clock, Files& files = PosixFiles())
      : number_(number), clock_(clock), files_(files) {}
  // A row appended blank still gets its entries.
  ~WorkArea() { (void)FlushKeys(); }
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;

  int number() const { return number_; }
  Clock& clock() { return clock_; }
  Files& files() { return files_; }
  bool Used() const { return table_ != nullptr; }
  const std::string& alias() const { return alias_; }  // upper case
  DbfTable* table() { return table_.get(); }
  const DbfTable* table() const { return table_.get(); }

  // Opens path (".dbf" added when missing) under alias. Locked when another
  // program's use is in the way.
  Status Use(const std::string& path, std::string_view alias, bool exclusive,
             FileNaming naming = FileNaming::kStation);
  // Opens an index on the open table (".ntx" added when missing) and makes
  // it the controlling order when it is the first. A damaged index, or one
  // out of step with its table (as far as `check` looks), is rebuilt from
  // the table when the table is held exclusively and reported as Corrupt
  // otherwise. One that cannot be written is IoError (rebuilt when the
  // table is held exclusively and the rebuild can write it).
  Status SetIndex(const std::string& path,
                  IndexCheck check = IndexCheck::kTail,
                  FileNaming naming = FileNaming::kStation);
  // Creates (replaces) an index file from a key expression over the rows of
  // the open table (deleted ones included, as other programs expect) and
  // opens it as the controlling order.
  Status CreateIndex(const std::string& path, std::string_view key_expression);
  void Close();

  // ---- Fields (positions are 1-based; 0 means absent)
  int FieldPos(std::string_view name) const;
  int FCount() const;
  std::string FieldName(int pos) const;
  const FieldDesc* Field(std::string_view name) const;
  // Raw text of a field in the current row (blank at the end of the table).
  std::string GetText(std::string_view name) const;
  // Character field without trailing blanks.
  std::string GetTrimmed(std::string_view name) const;
  double GetNumber(std::string_view name) const;
  // Date as "YYYYMMDD", or 8 blanks when empty.
  std::string GetDate(std::string_view name) const;
  bool GetLogical(std::string_view name) const;
  // Replaces a field of the current row in the file and in the indexes.
  // Pre: the row is locked by us or the table is held exclusively.
  Status ReplaceText(std::string_view name, std::string_view value);
  Status ReplaceNumber(std::string_view name, double value);
  Status ReplaceDate(std::string_view name, std::string_view yyyymmdd);
  Status ReplaceLogical(std::string_view name, bool value);
  // The raw record of the current row (deletion flag first).
  const std::string& record() const { return record_; }
  // Sets a field in a record image of this table: text cut or blank-filled
  // to the field (numbers and dates given as the text they are stored as).
  // False when the table has no such field.
  bool SetInImage(std::string* image, std::string_view name, std::string_view text) const;
  // Writes a whole record image over the current row (used by copying).
  Status ReplaceRecord(const std::string& record);

  // ---- Navigation
  void GoTop();
  void GoBottom();
  // Goes to record recno as it is (even a hidden one); past the last record
  // gives the end of the table.
  void GoTo(uint32_t recno);
  // Moves n visible rows; returns how many were moved (signed).
  long Skip(long n);
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  uint32_t RecNo() const { return recno_; }
  // Number of records, deleted ones included (read again from the file).
  uint32_t LastRec();
  bool Deleted() const { return !record_.empty() && record_[0] == '*'; }
  // Re-reads the current row from the file.
  void Refresh();

  // ---- Changes
  // Marks the current row deleted. Pre: locked or exclusive.
  Status Delete();
  // Appends a blank row, makes it current and leaves it locked. Its index
  // entries wait for its first key: a key field replaced gives the entry
  // straight away, and anything else done with the area (a move, a seek,
  // Unlock, Commit, Close) puts the blank key in first. Until then other
  // programs do not find the row through the index (it is locked, and blank
  // for them); a blank entry put in and taken out again at once would split
  // and merge the first leaf of a full index for every such row.
  Status Append();
  // Appends a row holding image whole (one write before the row is
  // counted: a program stopped half-way leaves no half-written row).
  Status Append(const std::string& image);
  Status RLock();
  bool HoldsLock() const;
  void Unlock();
  Status Commit();

  // ---- Search
  // The first visible row from the top for which pred holds; sets Found().
  bool Locate(const std::function<bool()>& pred);
  // On the controlling index: the first visible row whose key starts with
  // key; not found leaves the end of the table. Sets Found().
  bool Seek(std::string_view key);
  bool Found() const { return found_; }
  void SetFilter(std::function<bool()> filter) { filter_ = std::move(filter); }
  void ClearFilter() { filter_ = nullptr; }

  // The key of the current row in the controlling index.
  std::string CurrentKey() const;
  // Whether the current row is shown: not deleted and passing the filter.
  bool Visible() const;

 private:
  void Load(uint32_t recno);
  void SetEof();
  // Positions on the first visible row at (index) entry e or beyond it,
  // forward or backward in the index order.
  void Settle(bool have, NtxIndex::Entry e, bool forward);
  long SkipNatural(long n);
  // Loads row recno on a forward step in natural order, through the rows
  // read ahead. False when recno lies past the last row.
  bool LoadAhead(uint32_t recno);
  // The same for a backward step: the batch ends at recno.
  bool LoadBehind(uint32_t recno);
  void DropAhead();
  long SkipIndexed(long n);
  Status UpdateKeys(const std::string& before);
  Status AppendRow(const std::string& image, bool defer_keys);
  // Puts the pending entries of a row appended blank into the indexes.
  Status FlushKeys();
  Status CheckIndex(OpenIndex& index, IndexCheck check);

  int number_;
  Clock& clock_;
  Files& files_;
  std::unique_ptr<DbfTable> table_;
  std::string alias_;
  std::vector<OpenIndex> indexes_;
  std::function<bool()> filter_;
  std::string record_;
  // The controlling index's entry the pointer came from, when it came
  // through the index: stepping on from it stays right even if another
  // program has changed the row's key meanwhile.
  std::string entry_key_;
  bool have_entry_key_ = false;
  // Rows read ahead: records ahead_first_ onwards, ahead_rows_ of them, read
  // while DbfTable::WriteGeneration() was ahead_generation_.
  std::string ahead_;
  uint32_t ahead_first_ = 0;
  uint32_t ahead_rows_ = 0;
  uint32_t ahead_batch_ = 0;  // rows the next batch reads; 0: the first size
  uint64_t ahead_generation_ = 0;
  uint32_t recno_ = 0;
  uint32_t pending_recno_ = 0;  // a row appended blank, its keys not yet in
  bool eof_ = true;
  bool bof_ = true;
  bool found_ = false;
};

// All work areas of the program and the selected one.
class WorkAreas {
 public:
  explicit WorkAreas(Clock& clock, Files& files = PosixFiles())
      : clock_(clock), files_(files) {}
  Files& files() { return files_; }

  WorkArea& Select(int number);
  // Selects the area holding alias (letter case ignored); false when none.
  bool SelectAlias(std::string_view alias);
  WorkArea& Current() { return Select(selected_); }
  int selected() const { return selected_; }
  WorkArea* Find(std::string_view alias);
  // Closes every area; area 1 is selected afterwards.
  void CloseAll();
  // The first area in [from, to] with no table.
  int FirstFree(int from, int to);

 private:
  Clock& clock_;
  Files& files_;
  std::map<int, std::unique_ptr<WorkArea>> areas_;
  int selected_ = 1;
};

// Selects the caller's work area again, on the row it was on, when it goes:
// for routines that move between tables on the caller's behalf.
class CallersArea {
 public:
  explicit CallersArea(WorkAreas& areas) : areas_(areas), area_(areas.selected()) {
    WorkArea& a = areas_.Current();
    if (a.Used()) recno_ = a.RecNo();
  }
  ~CallersArea() {
    WorkArea& a = areas_.Select(area_);
    if (recno_ != 0 && a.Used()) a.GoTo(recno_);
  }
  CallersArea(const CallersArea&) = delete;
  CallersArea& operator=(const CallersArea&) = delete;

 private:
  WorkAreas& areas_;
  int area_;
  uint32_t recno_ = 0;
};

// The browse's view of a work area: its rows in the controlling order.
class AreaRowSource : public RowSource {
 public:
  explicit AreaRowSource(WorkArea& area) : area_(area) {}
  void GoTop() override { area_.GoTop(); }
  void GoBottom() override { area_.GoBottom(); }
  long Skip(long n) override;
  long RecNo() const override { return area_.RecNo(); }
  void GoTo(long recno) override;
  bool Eof() const override { return area_.Eof(); }
  bool Bof() const override { return area_.Bof(); }

 private:
  WorkArea& area_;
};

// Adds the extension when the name has none.
std::string WithExtension(const std::string& path, std::string_view ext);

}  // namespace stacja

#endif  // STACJA_ENGINE_WORK_AREA_H_
