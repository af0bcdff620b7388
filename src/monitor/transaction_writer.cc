#include "monitor/transaction_writer.h"

#include <cstdio>

#include "tables/init_dbf.h"
#include "tables/net.h"
#include "console/picture.h"
#include "engine/table_ops.h"

namespace stacja {

namespace {

// image (a record of to's table) with every field that from's table has
// too taken from from's current row.
std::string WithFieldsOf(const WorkArea& to, const WorkArea& from, std::string image) {
  for (const FieldDesc& tf : to.table()->fields()) {
    const FieldDesc* sf = from.Field(tf.name);
    if (sf == nullptr) continue;
    std::string_view bytes = std::string_view(from.record()).substr(sf->offset, sf->length);
    image.replace(tf.offset, tf.length, ConvertField(*sf, bytes, tf));
  }
  return image;
}

}  // namespace

bool REP_X_W_Y(Runtime& rt, int target, int source) {
  WorkArea& from = rt.areas.Select(source);
  WorkArea& to = rt.areas.Select(target);
  if (!from.Used() || !to.Used() || to.Eof()) return true;
  (void)to.ReplaceRecord(WithFieldsOf(to, from, to.record()));
  return true;
}

bool ZAPISZ_CDOW(Runtime& rt, double already) {
  const int remembered = rt.areas.selected();
  WorkArea& dystr = rt.areas.Current();
  if (INIT_CDOW(rt)) {
    WorkArea& cdow = rt.areas.Current();
    std::string oper = " ";
    if (!cdow.Eof() && cdow.FieldPos("OPERATOR") > 0) oper = cdow.GetText("OPERATOR");
    // The whole row is made first and appended in one piece, so that a
    // program stopped at any moment leaves either the full row or none.
    std::string image = WithFieldsOf(cdow, dystr, cdow.table()->BlankRecord());
    LocalTime now = rt.clock.Now();
    char date[9];
    std::snprintf(date, sizeof date, "%04d%02d%02d", now.year, now.month, now.day);
    cdow.SetInImage(&image, "R_DATA", date);
    cdow.SetInImage(&image, "R_CZAS", now.TimeText());
    cdow.SetInImage(&image, "OPERATOR", oper);
    if (already > 0) {
      if (const FieldDesc* f = cdow.Field("LITRY")) {
        cdow.SetInImage(&image, "LITRY",
                 FormatNumber(dystr.GetNumber("LITRY") - already, f->length, f->decimals));
      }
    }
    if (ADD_REC(rt, 1, image)) cdow.Unlock();

    int hms = now.hour * 10000 + now.minute * 100 + now.second;
    if (cdow.LastRec() % 10 == 0 && hms >= 20000 && hms <= 55959) {
      // In the quiet early hours the table is opened afresh every tenth row.
      cdow.Close();
      if (INIT_CDOW(rt)) rt.areas.Current().GoBottom();
    }
  }
  rt.areas.Select(remembered);  // still on its row: nothing here moved it
  return true;
}

}  // namespace stacja
