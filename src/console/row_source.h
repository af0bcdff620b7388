#ifndef STACJA_CONSOLE_ROW_SOURCE_H_
#define STACJA_CONSOLE_ROW_SOURCE_H_

#include <cstddef>
#include <string>
#include <vector>

namespace stacja {

// The record pointer of a table walked in its controlling order, rows that
// are not shown (deleted ones) skipped. The browse and other screens move it;
// a table engine implements it.
class RowSource {
 public:
  virtual ~RowSource() = default;

  // First / last row of the order; on an empty table the pointer is at Eof.
  virtual void GoTop() = 0;
  virtual void GoBottom() = 0;
  // Moves up to n rows (negative: back) and returns how many it moved
  // (negative when back). Stops on the first or last row: a Skip from a row
  // never reaches Eof. From Eof a backward Skip goes to the last row first
  // (that counts as one row); a forward one moves nothing.
  virtual long Skip(long n) = 0;
  // The record number of the current row; at Eof, one past the highest
  // record number of the table (1 for an empty table).
  virtual long RecNo() const = 0;
  // Positions on a record. A record that is not a row of the order (deleted)
  // lands on the next row after it, or on the last row when none follows; a
  // number that is no record of the table gives Eof.
  virtual void GoTo(long recno) = 0;
  // Past the last row; always on an empty table.
  virtual bool Eof() const = 0;
  // The last backward Skip stopped at the first row before moving as far as
  // asked; always on an empty table.
  virtual bool Bof() const = 0;
};

// A table held in memory, for tests and small fixed lists: the vector order
// is the controlling order, deleted records are skipped.
class VectorRowSource : public RowSource {
 public:
  struct Record {
    long recno = 0;
    bool deleted = false;
    std::vector<std::string> fields;  // code page 852
  };

  // The pointer starts on the first row.
  VectorRowSource() = default;
  explicit VectorRowSource(std::vector<Record> records);

  // Appends a record numbered one past the highest so far and returns its
  // number; the pointer does not move.
  long Append(std::vector<std::string> fields);
  // The record with this number, or nullptr.
  Record* Find(long recno);
  // All records in order, deleted ones included; edits show through the
  // pointer at once.
  std::vector<Record>& records() { return records_; }
  // Field i of the current row; empty at Eof or past the row's fields.
  const std::string& Field(size_t i) const;

  void GoTop() override;
  void GoBottom() override;
  long Skip(long n) override;
  long RecNo() const override;
  void GoTo(long recno) override;
  bool Eof() const override { return pos_ >= records_.size(); }
  bool Bof() const override;

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // Index of the first row at index `from` or after it, or kNone.
  size_t RowFrom(size_t from) const;
  // Index of the last row below index `end`, or kNone.
  size_t RowBefore(size_t end) const;

  std::vector<Record> records_;
  size_t pos_ = kNone;  // index into records_; kNone (or past the end) is Eof
  bool bof_ = false;
};

}  // namespace stacja

#endif  // STACJA_CONSOLE_ROW_SOURCE_H_
