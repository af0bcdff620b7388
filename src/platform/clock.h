#ifndef STACJA_PLATFORM_CLOCK_H_
#define STACJA_PLATFORM_CLOCK_H_

#include <cstdint>
#include <string>

namespace stacja {

// Calendar date and time of day as the station's wall clock shows them.
struct LocalTime {
  int year = 1970;  // four digits
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  // Seconds since midnight with the milliseconds as a fraction.
  double SecondsOfDay() const {
    return hour * 3600.0 + minute * 60.0 + second + millisecond / 1000.0;
  }
  std::string TimeText() const;  // "hh:mm:ss"
  std::string DateText() const;  // "dd.mm.yyyy"
};

// Every wait and every reading of the time goes through a Clock, so tests run
// the program's seconds-long periods in virtual time.
class Clock {
 public:
  virtual ~Clock() = default;

  // Milliseconds on a clock that never jumps; deadlines are measured on it.
  virtual int64_t MonotonicMs() = 0;
  // Milliseconds since 1970-01-01 00:00 of the local wall clock (local time
  // written as if it were UTC), so date and time of day follow the station's
  // clock, midnight and daylight-saving jumps included.
  virtual int64_t WallMs() = 0;
  // Sleeps for ms milliseconds (nothing for ms <= 0).
  virtual void SleepMs(int64_t ms) = 0;

  LocalTime Now();
};

// Splits local wall milliseconds into date and time of day.
LocalTime LocalTimeFromWallMs(int64_t wall_ms);
// The inverse; month and day must be valid.
int64_t WallMsFromLocalTime(const LocalTime& t);

}  // namespace stacja

#endif  // STACJA_PLATFORM_CLOCK_H_
