#ifndef STACJA_SCREENS_METERS_TANKS_H_
#define STACJA_SCREENS_METERS_TANKS_H_

#include <string>
#include <string_view>
#include <vector>

#include "monitor/runtime.h"

namespace stacja {

// The tank gauging: the tank gauge ("_" on the dispenser bus) is asked,
// probe by probe, for the probe's status and, when it is 0, for eleven
// more quantities. Two reports: the probe dump (every frame, reply and
// value; ODCZYT1_ZBIORNIKOW, "odczyt1.prn") and the tank table (one row
// per quantity, one column per probe, stored in pal\zbNN;
// ODCZYT2_ZBIORNIKOW, "odczyt2.prn" or "odczyt_z.prn").
//
// A probe is read only when it acknowledges its selection and its status
// query gets a valid reply of 0; a probe whose status reply is missing or
// garbled is "not read" (no further queries). Esc stops a reading between
// probes. The tank table has columns for probes 1-10: with more probes it
// shows those and says so; the dump has no limit.
//
// Alarms: a probe whose water level (query H, mm) is above its limit, or
// whose product level (query G, mm) is below its limit, is named in both
// reports and in a notice on the bottom row of every screen. The limits
// are the vat.ini keys TankWaterMax and TankProductMin: lists of levels
// in mm, one per probe in order, separated by commas or semicolons
// ("TankWaterMax=80,80,120"); an empty or missing entry means no limit
// for that probe.

// One of the twelve queries of a probe.
struct TankQuery {
  int line;
  char letter;
  int digits;
  int divisor;
  int decimals;
  const char* label;  // UTF-8 source; converted for output
  const char* unit;
};
const std::vector<TankQuery>& TankQueries();
// The frame of a query: STX "0A" letter checksum, ETB (ETX for the last).
std::string TankFrame(const TankQuery& q);

// What one query got.
struct TankValue {
  std::string reply;     // as received
  bool valid = false;    // STX "0" letter, digits, checksum (unless off), ETX
  bool garbled = false;  // the right header, but the digits are not digits
  double value = 0;      // 0 unless valid
};
// Decodes a reply to q.
TankValue DecodeTankReply(const TankQuery& q, std::string_view reply,
                          bool check_sum);

// Alarm limits of probe p (1-based), in mm; < 0 when there is none.
struct TankLimits {
  double water_max = -1;
  double product_min = -1;
};
TankLimits LimitsOf(Runtime& rt, int probe);

bool ODCZYT1_ZBIORNIKOW(Runtime& rt);
bool ODCZYT2_ZBIORNIKOW(Runtime& rt);

// The keys of the panel and the fuel list: F9 (tank table) and Alt-F9
// (probe dump).
void TankTableKey(Runtime& rt);
void ProbeDumpKey(Runtime& rt);

// Registers the totalizer and tank report procedures with the viewer.
void RegisterMeterReports(Runtime& rt);

}  // namespace stacja

#endif  // STACJA_SCREENS_METERS_TANKS_H_
