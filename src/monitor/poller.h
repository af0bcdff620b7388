#ifndef STACJA_MONITOR_POLLER_H_
#define STACJA_MONITOR_POLLER_H_

#include <functional>
#include <string>

#include "console/console.h"
#include "monitor/runtime.h"

namespace stacja {

// Polls the forecourt: the poll step for every dispenser row in turn. It is
// the console's idle work for the whole run, so the dispensers are watched
// from every key wait of every screen (a fuelling that ends while the
// operator is in a form is recorded with its full litres, and the sales
// program's requests are carried out at once); the dispenser panel runs the
// same passes itself to repaint after each.
//
// A pass starts at the first row and ends when a key is waiting (looked for
// after every dispenser, and left for the screen to take), after 15 seconds
// by the time of day, or at the end of the table. It leaves the selected
// work area and the dispenser table's record where they were, so that the
// screen under it (the dispenser list itself, too) does not notice.
class Poller : public IdleWork {
 public:
  static constexpr double kPassSeconds = 15;

  explicit Poller(Runtime& rt) : rt_(rt) {}

  // One pass. After each poll step on_row, when given, gets the row's
  // display number (the panel's indicator); the bottom-right marker shows it
  // too. Returns how many rows were polled: 0 when there is no dispenser
  // table or a pass is running already.
  int Pass(const std::function<void(const std::string& display)>& on_row = {});

  // IdleWork: a pass; more to do only while the link is open (without one,
  // the rows are still walked now and then, so that a silent dispenser's
  // fuelling is recorded, but not in a tight loop).
  bool RunRound(Console& console) override;

 private:
  Runtime& rt_;
};

}  // namespace stacja

#endif  // STACJA_MONITOR_POLLER_H_
