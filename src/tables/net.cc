#include "tables/net.h"

#include "platform/cp852.h"
#include "console/dialogs.h"

namespace stacja {

namespace {

// Tries op on the lock schedule: at once, then while seconds remain (or
// without end for 0) again and again with half-second waits between.
// Only a refusal (another holder) is worth waiting for.
bool OnLockSchedule(TableContext& rt, double seconds,
                    const std::function<Status()>& op) {
  rt.table_error.clear();
  Status s = op();
  if (s.ok()) return true;
  if (s.code() != Status::Code::kLocked) {
    rt.table_error = s.message();
    return false;
  }
  double left = seconds;
  while (seconds == 0 || left > 0) {
    s = op();
    if (s.ok()) return true;
    if (s.code() != Status::Code::kLocked) {
      rt.table_error = s.message();
      return false;
    }
    rt.console.Inkey(0.5);
    left -= 0.5;
  }
  return false;
}

}  // namespace

bool NET_USE(TableContext& rt, const std::string& file, const std::string& alias,
             bool exclusive, int attempts) {
  Console& c = rt.console;
  const Region saved = c.SaveRegion(15, 30, 20, 72);
  std::string upper = Cp852Upper(file);
  if (exclusive && upper.rfind("ROB\\", 0) != 0 &&
      upper.rfind("STRUKT", 0) != 0) {
    MSG_OKNO(c, "Otwieram plik " + file + ".dbf", StayOpen{});
  }
  WorkArea& area = rt.areas.Current();
  bool ok = false;
  rt.table_error.clear();
  for (int tried = 0; attempts == 0 || tried < attempts; ++tried) {
    Status s = area.Use(file, alias, exclusive);
    if (s.ok()) {
      ok = true;
      break;
    }
    if (s.code() != Status::Code::kLocked) {
      rt.table_error = s.message();
      break;  // missing or damaged: no use waiting
    }
    c.Inkey(1);
  }
  c.RestoreRegion(saved);
  return ok;
}

bool REC_LOCK(TableContext& rt, double seconds) {
  WorkArea& area = rt.areas.Current();
  return OnLockSchedule(rt, seconds, [&area] { return area.RLock(); });
}

bool ADD_REC(TableContext& rt, double seconds) {
  WorkArea& area = rt.areas.Current();
  return OnLockSchedule(rt, seconds, [&area] { return area.Append(); });
}

bool ADD_REC(TableContext& rt, double seconds, const std::string& image) {
  WorkArea& area = rt.areas.Current();
  return OnLockSchedule(rt, seconds, [&area, &image] { return area.Append(image); });
}

}  // namespace stacja
