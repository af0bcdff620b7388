#ifndef STACJA_PLATFORM_FAKE_FAKE_CLOCK_H_
#define STACJA_PLATFORM_FAKE_FAKE_CLOCK_H_

#include "platform/clock.h"

namespace stacja {

// Virtual time: it stands still until the program sleeps or waits, then jumps
// by exactly the time waited. Both clocks advance together.
class FakeClock : public Clock {
 public:
  // Starts at 2026-06-15 10:00:00.000 unless told otherwise.
  FakeClock();
  explicit FakeClock(const LocalTime& start);

  int64_t MonotonicMs() override { return monotonic_ms_; }
  int64_t WallMs() override { return wall_ms_; }
  void SleepMs(int64_t ms) override { Advance(ms); }

  void Advance(int64_t ms);
  void SetLocalTime(const LocalTime& t);
  // Total virtual time slept or waited since construction.
  int64_t ElapsedMs() const { return monotonic_ms_; }

 private:
  int64_t monotonic_ms_ = 0;
  int64_t wall_ms_ = 0;
};

}  // namespace stacja

#endif  // STACJA_PLATFORM_FAKE_FAKE_CLOCK_H_
