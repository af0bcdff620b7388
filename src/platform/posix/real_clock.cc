#include "platform/posix/real_clock.h"

#include <cerrno>
#include <ctime>

namespace stacja {

int64_t RealClock::MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t RealClock::WallMs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  // Local wall time written as if it were UTC.
  return static_cast<int64_t>(timegm(&tm)) * 1000 + ts.tv_nsec / 1000000;
}

void RealClock::SleepMs(int64_t ms) {
  if (ms <= 0) return;
  timespec req{static_cast<time_t>(ms / 1000),
               static_cast<long>((ms % 1000) * 1000000)};
  while (nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

}  // namespace stacja
