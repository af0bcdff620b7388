#include "platform/number_text.h"

#include <cmath>
#include <cstdio>

namespace stacja {

std::string FormatNumber(double number, int width, int decimals) {
  char buf[64];
  if (std::isnan(number) || std::isinf(number)) return std::string(width, '*');
  // Round half away from zero on the decimal digits (2.675 shows 2.68, as a
  // cashier expects), and never show "-0.00".
  double scale = std::pow(10.0, decimals);
  double scaled = number * scale;
  double rounded = std::round(scaled + (scaled >= 0 ? 1e-7 : -1e-7));
  number = rounded == 0 ? 0.0 : rounded / scale;
  int n = std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, number);
  if (n < 0 || n > width) return std::string(width, '*');
  return buf;
}

}  // namespace stacja
