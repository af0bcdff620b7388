#ifndef STACJA_TESTS_SUPPORT_SIM_LINK_H_
#define STACJA_TESTS_SUPPORT_SIM_LINK_H_

#include <string>

#include "platform/byte_link.h"
#include "platform/fake/fake_clock.h"
#include "sim/forecourt.h"

namespace stacja {

// The simulated forecourt as the program's link, in virtual time: what
// the program writes reaches the simulator at the fake clock's time, and a
// read waits (advancing the fake clock) until the simulator's next byte
// arrives or the time-out passes.
class SimLink : public ByteLink {
 public:
  SimLink(sim::Forecourt& forecourt, FakeClock& clock) : forecourt_(forecourt), clock_(clock) {}

  Status Write(std::string_view bytes) override;
  Status Read(size_t max, int64_t timeout_ms, int64_t gap_ms, std::string* out) override;
  size_t Available() override;
  Status DiscardOutput() override { return Status::Ok(); }

  // Everything the program wrote, in order.
  const std::string& written() const { return written_; }

 private:
  void Take();

  sim::Forecourt& forecourt_;
  FakeClock& clock_;
  std::string pending_;  // arrived, not yet read
  std::string written_;
};

}  // namespace stacja

#endif  // STACJA_TESTS_SUPPORT_SIM_LINK_H_
