#include "console/row_source.h"

#include <algorithm>
#include <utility>

namespace stacja {

VectorRowSource::VectorRowSource(std::vector<Record> records)
    : records_(std::move(records)) {
  GoTop();
}

long VectorRowSource::Append(std::vector<std::string> fields) {
  long recno = 1;
  for (const Record& r : records_) recno = std::max(recno, r.recno + 1);
  records_.push_back(Record{recno, false, std::move(fields)});
  return recno;
}

VectorRowSource::Record* VectorRowSource::Find(long recno) {
  for (Record& r : records_) {
    if (r.recno == recno) return &r;
  }
  return nullptr;
}

const std::string& VectorRowSource::Field(size_t i) const {
  static const std::string kBlank;
  if (Eof() || i >= records_[pos_].fields.size()) return kBlank;
  return records_[pos_].fields[i];
}

size_t VectorRowSource::RowFrom(size_t from) const {
  for (size_t i = from; i < records_.size(); ++i) {
    if (!records_[i].deleted) return i;
  }
  return kNone;
}

size_t VectorRowSource::RowBefore(size_t end) const {
  for (size_t i = std::min(end, records_.size()); i-- > 0;) {
    if (!records_[i].deleted) return i;
  }
  return kNone;
}

void VectorRowSource::GoTop() {
  pos_ = RowFrom(0);
  bof_ = false;
}

void VectorRowSource::GoBottom() {
  pos_ = RowBefore(records_.size());
  bof_ = false;
}

long VectorRowSource::Skip(long n) {
  bof_ = false;
  long moved = 0;
  if (n > 0) {
    if (Eof()) return 0;
    while (moved < n) {
      size_t next = RowFrom(pos_ + 1);
      if (next == kNone) break;
      pos_ = next;
      ++moved;
    }
  } else if (n < 0) {
    if (Eof()) {
      size_t last = RowBefore(records_.size());
      if (last == kNone) {
        bof_ = true;
        return 0;
      }
      pos_ = last;
      moved = -1;
    }
    while (moved > n) {
      size_t prev = RowBefore(pos_);
      if (prev == kNone) {
        bof_ = true;
        break;
      }
      pos_ = prev;
      --moved;
    }
  }
  return moved;
}

long VectorRowSource::RecNo() const {
  if (!Eof()) return records_[pos_].recno;
  long past = 1;
  for (const Record& r : records_) past = std::max(past, r.recno + 1);
  return past;
}

void VectorRowSource::GoTo(long recno) {
  bof_ = false;
  pos_ = kNone;
  for (size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].recno != recno) continue;
    pos_ = RowFrom(i);
    if (pos_ == kNone) pos_ = RowBefore(i);
    return;
  }
}

bool VectorRowSource::Bof() const { return bof_ || RowFrom(0) == kNone; }

}  // namespace stacja
