#ifndef STACJA_PLATFORM_NUMBER_TEXT_H_
#define STACJA_PLATFORM_NUMBER_TEXT_H_

#include <string>

namespace stacja {

// Text of a number width characters wide with decimals digits after the
// point, right-aligned; asterisks when it does not fit. The one number
// format of the program: table fields, pictures and bus frames all use it.
std::string FormatNumber(double number, int width, int decimals);

}  // namespace stacja

#endif  // STACJA_PLATFORM_NUMBER_TEXT_H_
