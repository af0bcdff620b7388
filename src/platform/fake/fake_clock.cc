#include "platform/fake/fake_clock.h"

namespace stacja {

FakeClock::FakeClock() : FakeClock(LocalTime{2026, 6, 15, 10, 0, 0, 0}) {}

FakeClock::FakeClock(const LocalTime& start)
    : wall_ms_(WallMsFromLocalTime(start)) {}

void FakeClock::Advance(int64_t ms) {
  if (ms <= 0) return;
  monotonic_ms_ += ms;
  wall_ms_ += ms;
}

void FakeClock::SetLocalTime(const LocalTime& t) {
  wall_ms_ = WallMsFromLocalTime(t);
}

}  // namespace stacja
