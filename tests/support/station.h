#ifndef STACJA_TESTS_SUPPORT_STATION_H_
#define STACJA_TESTS_SUPPORT_STATION_H_

#include <memory>
#include <string>

#include "monitor/runtime.h"
#include "platform/fake/fake_link_factory.h"
#include "console/headless_console.h"
#include "platform/fake/temp_dir.h"
#include "sim/forecourt.h"
#include "tests/support/sim_link.h"

namespace stacja {

// A whole station for tests: a fresh station directory, a headless console
// in virtual time, the tables opened as at start-up and the dispenser link
// on the simulated forecourt (serial port 1).
class SimStation {
 public:
  explicit SimStation(const sim::ForecourtConfig& config);

  Runtime& rt() { return rt_; }
  HeadlessConsole& h() { return h_; }
  sim::Forecourt& forecourt() { return *forecourt_; }
  // The dispenser table on the row of address.
  WorkArea& Row(char address);
  // Commands the device at address received since the last call.
  std::string Commands(char address);

 private:
  ScopedStationDir dir_;
  HeadlessConsole h_;
  Runtime rt_{h_.console, h_.clock};
  FakeLinkFactory factory_;
  std::unique_ptr<sim::Forecourt> forecourt_;
  std::shared_ptr<SimLink> link_;
};

}  // namespace stacja

#endif  // STACJA_TESTS_SUPPORT_STATION_H_
