#include "tables/dispenser_row.h"

#include "platform/number_text.h"
#include "tables/net.h"

namespace stacja {

namespace {

// The row with its fuelling fields cleared. A release asked for by another
// program ("U" in B) stays unless it has been carried out: written between
// a poll step's look at the mark and its clearing, it would otherwise be
// lost without the dispenser ever being released.
std::string Cleared(const WorkArea& a, std::string image, bool keep_release_request) {
  for (const char* f : {"NR_WEZA", "WAZ", "MAG", "INDEKS"}) a.SetInImage(&image, f, "");
  if (const FieldDesc* b = a.Field("B")) {
    const bool requested = image.compare(b->offset, 1, "U") == 0;
    if (!(requested && keep_release_request)) a.SetInImage(&image, "B", "");
  }
  for (const char* f : {"LITRY", "WARTOSC", "KWOTA"}) {
    if (const FieldDesc* d = a.Field(f)) {
      a.SetInImage(&image, f, FormatNumber(0, d->length, d->decimals));
    }
  }
  bool documents = true;
  for (const char* f : {"RD", "NRD", "DATA", "CZAS", "OPERATOR", "ODB"}) {
    documents = documents && a.FieldPos(f) > 0;
  }
  if (documents) {
    for (const char* f : {"RD", "NRD", "DATA", "CZAS", "ODB", "OPERATOR"}) {
      a.SetInImage(&image, f, "");
    }
  }
  return image;
}

}  // namespace

bool ClearFuelling(TableContext& rt, bool keep_release_request) {
  WorkArea& a = rt.areas.Current();
  if (!a.Used() || a.Eof()) return false;
  // An idle dispenser's row is clear already: no lock, no write (every
  // poll step of every idle dispenser comes here).
  if (Cleared(a, a.record(), keep_release_request) == a.record()) return true;
  if (!REC_LOCK(rt, 1)) return false;  // the lock re-reads the row
  // One write of the whole row; a write that failed leaves the fuelling
  // in the row, and the caller must not count it as cleared.
  const Status s = a.ReplaceRecord(Cleared(a, a.record(), keep_release_request));
  a.Unlock();
  if (!s.ok()) rt.table_error = s.message();
  return s.ok();
}

}  // namespace stacja
