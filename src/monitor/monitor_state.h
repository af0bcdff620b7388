#ifndef STACJA_MONITOR_MONITOR_STATE_H_
#define STACJA_MONITOR_MONITOR_STATE_H_

#include <cstdint>
#include <map>
#include <string>

namespace stacja {

// How long a dispenser must stay silent before its open fuelling is
// recorded as ended: a single lost or garbled status reply is no news
// (the dispenser still reports the whole fuelling when it answers again),
// but a switched-off dispenser's fuelling must still reach the sales
// program. Both bounds must be passed.
inline constexpr int kSilentPollsForEnd = 3;
inline constexpr int64_t kSilentMsForEnd = 10'000;

// What the poll step remembers of each dispenser between passes.
struct DispenserWatch {
  int silent_polls = 0;          // consecutive status queries without a valid reply
  int64_t silent_since_ms = -1;  // monotonic time of the first of them
  // A fuelling recorded because its dispenser fell silent may go on when
  // the dispenser answers again, reporting its whole litres: the litres
  // already recorded, and the nozzle, so that only the rest is recorded
  // when it ends.
  double carried_litres = 0;
  std::string carried_nozzle;
  // The nozzle of a fuelling released (the dispenser showing 0 litres on
  // it) whose litres the row does not hold yet; "" when none. Should the
  // dispenser fall silent for the whole of it, it is still recorded from
  // what the dispenser shows when it answers again.
  std::string awaited_nozzle;
};

// A fuelling on its way into the transaction table (see fuelling_record.h).
struct Intent {
  std::string fingerprint;  // address, nozzle, fuel and litres of the fuelling
  uint32_t cdow_rows_before = 0;
  std::string stamp;        // "YYYYMMDDhh:mm:ss" when recording began
  bool appended = false;    // its transaction row is known to be there
};

struct MonitorState {
  std::map<std::string, DispenserWatch> watch;  // by address
  // Unsettled fuellings by address, mirrored in the journal file.
  std::map<std::string, Intent> intents;
  bool journal_loaded = false;
  // Why fuellings cannot be recorded now ("" while they can): the table or
  // journal and the reason. Shown on every screen until a recording works.
  std::string recording_problem;
  // A polling pass is running (a wait inside it must not start another).
  bool pass_running = false;
  // Passes started so far, and the one the last remote price download ("W"
  // in a dispenser row) ran in: at most one download a pass, however many
  // rows ask for it.
  uint64_t passes = 0;
  uint64_t price_download_pass = 0;
  // The report of a remote price download, written but not shown (the
  // forecourt is polled on meanwhile); F2 shows it. "" when none waits.
  std::string remote_price_report;
};

}  // namespace stacja

#endif  // STACJA_MONITOR_MONITOR_STATE_H_
