#ifndef STACJA_SCREENS_DECIMAL_H_
#define STACJA_SCREENS_DECIMAL_H_

#include <optional>
#include <string>
#include <string_view>

namespace stacja {

// A decimal number in fixed point for the calculator: 13 decimals, and
// magnitudes up to 10^16, held exactly (0.1 + 0.2 is 0.3; fifteen-digit
// amounts, which a double cannot hold with their cents, stay exact).
class Decimal {
 public:
  static constexpr int kDecimals = 13;

  Decimal() = default;

  // Plain text: an optional "-", digits, at most one "." and digits (an
  // empty part counts as 0: "12." and ".5" are numbers). Nothing when the
  // text is not such a number, has more than kDecimals decimals or more
  // than 16 integer digits.
  static std::optional<Decimal> Parse(std::string_view text);

  // The results, nothing when they would leave the range (|x| >= 10^16);
  // a quotient is cut (towards zero) after kDecimals decimals, which
  // rounding to 6 decimals never notices. Pre for Divide: !divisor.IsZero().
  std::optional<Decimal> Add(const Decimal& other) const;
  std::optional<Decimal> Subtract(const Decimal& other) const;
  std::optional<Decimal> Multiply(const Decimal& other) const;
  std::optional<Decimal> Divide(const Decimal& divisor) const;

  // Rounded half away from zero to this many decimals (0..kDecimals).
  Decimal Rounded(int decimals) const;

  bool IsZero() const { return units_ == 0; }
  bool IsNegative() const { return units_ < 0; }
  bool IsWhole() const;
  // Digits of the integer part (1 for 0).
  int IntegerDigits() const;
  // Plain text with exactly this many decimals ("-2.50"; "3" for 0).
  std::string Text(int decimals) const;
  // Plain text without trailing zeros of the decimals ("2.5", "20").
  std::string Text() const;

  bool operator==(const Decimal&) const = default;

 private:
  explicit Decimal(__int128 units) : units_(units) {}

  __int128 units_ = 0;  // the value in units of 10^-kDecimals
};

}  // namespace stacja

#endif  // STACJA_SCREENS_DECIMAL_H_
