#ifndef STACJA_PLATFORM_POSIX_REAL_CLOCK_H_
#define STACJA_PLATFORM_POSIX_REAL_CLOCK_H_

#include "platform/clock.h"

namespace stacja {

class RealClock : public Clock {
 public:
  int64_t MonotonicMs() override;
  int64_t WallMs() override;
  void SleepMs(int64_t ms) override;
};

}  // namespace stacja

#endif  // STACJA_PLATFORM_POSIX_REAL_CLOCK_H_
