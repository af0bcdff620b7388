#include "screens/decimal.h"

namespace stacja {

namespace {

using Int = __int128;

constexpr Int Pow10(int n) {
  Int p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

constexpr Int kOne = Pow10(Decimal::kDecimals);
constexpr Int kLimit = Pow10(16) * kOne;  // |value| < 10^16

Int Abs(Int x) { return x < 0 ? -x : x; }

}  // namespace

std::optional<Decimal> Decimal::Parse(std::string_view text) {
  bool negative = false;
  size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  Int whole = 0, fraction = 0;
  int integer_digits = 0, decimals = 0;
  bool point = false, any_digit = false;
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '.') {
      if (point) return std::nullopt;
      point = true;
    } else if (ch >= '0' && ch <= '9') {
      any_digit = true;
      if (point) {
        if (++decimals > kDecimals) return std::nullopt;
        fraction = fraction * 10 + (ch - '0');
      } else {
        if (++integer_digits > 16) return std::nullopt;
        whole = whole * 10 + (ch - '0');
      }
    } else {
      return std::nullopt;
    }
  }
  if (!any_digit && !point) return std::nullopt;
  Int units = whole * kOne + fraction * Pow10(kDecimals - decimals);
  if (units >= kLimit) return std::nullopt;
  return Decimal(negative ? -units : units);
}

std::optional<Decimal> Decimal::Add(const Decimal& other) const {
  const Int sum = units_ + other.units_;
  if (Abs(sum) >= kLimit) return std::nullopt;
  return Decimal(sum);
}

std::optional<Decimal> Decimal::Subtract(const Decimal& other) const {
  return Add(Decimal(-other.units_));
}

std::optional<Decimal> Decimal::Multiply(const Decimal& other) const {
  // (ai + af)(bi + bf) with integer parts ai, bi and fractions af, bf (in
  // units): every partial product stays far inside 128 bits once the
  // integer parts' product is known to be in range.
  const bool negative = (units_ < 0) != (other.units_ < 0);
  const Int a = Abs(units_), b = Abs(other.units_);
  const Int ai = a / kOne, af = a % kOne, bi = b / kOne, bf = b % kOne;
  if (ai != 0 && bi != 0 && ai * bi >= Pow10(16)) return std::nullopt;
  const Int units = ai * bi * kOne + ai * bf + af * bi + af * bf / kOne;
  if (units >= kLimit) return std::nullopt;
  return Decimal(negative ? -units : units);
}

std::optional<Decimal> Decimal::Divide(const Decimal& divisor) const {
  const bool negative = (units_ < 0) != (divisor.units_ < 0);
  const Int a = Abs(units_), b = Abs(divisor.units_);
  // Long division, one decimal digit at a time: the remainder stays below
  // the divisor, so nothing overflows.
  const Int whole = a / b;
  if (whole >= Pow10(16)) return std::nullopt;
  Int rest = a % b, fraction = 0;
  for (int d = 0; d < kDecimals; ++d) {
    rest *= 10;
    fraction = fraction * 10 + rest / b;
    rest %= b;
  }
  const Int units = whole * kOne + fraction;
  if (units >= kLimit) return std::nullopt;
  return Decimal(negative ? -units : units);
}

Decimal Decimal::Rounded(int decimals) const {
  const Int step = Pow10(kDecimals - decimals);
  const Int a = Abs(units_);
  const Int rounded = (a + step / 2) / step * step;
  return Decimal(units_ < 0 ? -rounded : rounded);
}

bool Decimal::IsWhole() const { return units_ % kOne == 0; }

int Decimal::IntegerDigits() const {
  Int whole = Abs(units_) / kOne;
  int digits = 1;
  while (whole >= 10) {
    whole /= 10;
    ++digits;
  }
  return digits;
}

std::string Decimal::Text(int decimals) const {
  const Decimal r = Rounded(decimals);
  Int a = Abs(r.units_);
  Int whole = a / kOne;
  Int fraction = a % kOne / Pow10(kDecimals - decimals);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(whole % 10)));
    whole /= 10;
  } while (whole > 0);
  std::string text = (r.units_ < 0 ? "-" : "") + digits;
  if (decimals > 0) {
    std::string part(decimals, '0');
    for (int i = decimals - 1; i >= 0; --i) {
      part[i] = static_cast<char>('0' + static_cast<int>(fraction % 10));
      fraction /= 10;
    }
    text += "." + part;
  }
  return text;
}

std::string Decimal::Text() const {
  std::string text = Text(kDecimals);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

}  // namespace stacja
