#ifndef STACJA_MONITOR_DISPENSER_STATUS_H_
#define STACJA_MONITOR_DISPENSER_STATUS_H_

#include <string>
#include <string_view>

namespace stacja {

// What a dispenser's two-character status code means, decided in one place
// for the poll step and the screens alike. The second character gives the
// class ("0" fuelling, "1" released, "2" finished) when the first is at
// most 2 (a non-digit counts as 0); anything else means no signal or a code
// nobody knows.
enum class DispenserState { kFuelling, kReleased, kFinished, kOther };

struct DispenserStatus {
  std::string code;  // the two characters, blank-padded
  DispenserState state = DispenserState::kOther;
  // The first character is a digit from 0 to 2 (not merely counted as 0).
  bool first_is_low_digit = false;

  static DispenserStatus Decode(std::string_view code) {
    DispenserStatus s;
    s.code = std::string(code.substr(0, 2));
    s.code.resize(2, ' ');
    const char first = s.code[0], second = s.code[1];
    const bool digit = first >= '0' && first <= '9';
    const int value = digit ? first - '0' : 0;
    s.first_is_low_digit = digit && value <= 2;
    if (value <= 2) {
      if (second == '0') s.state = DispenserState::kFuelling;
      if (second == '1') s.state = DispenserState::kReleased;
      if (second == '2') s.state = DispenserState::kFinished;
    }
    return s;
  }

  // A fuelling is going on or waits to be paid: the row holds it.
  bool FuellingOrFinished() const {
    return state == DispenserState::kFuelling || state == DispenserState::kFinished;
  }
};

}  // namespace stacja

#endif  // STACJA_MONITOR_DISPENSER_STATUS_H_
