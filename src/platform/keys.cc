#include "platform/keys.h"

#include <cctype>

namespace stacja {

int FunctionKeyCode(int n, bool shift, bool ctrl, bool alt) {
  if (n < 1 || n > 12) return 0;
  if (n <= 10) {
    if (alt) return -29 - n;
    if (ctrl) return -19 - n;
    if (shift) return -9 - n;
    return n == 1 ? key::kF1 : 1 - n;
  }
  int k = n - 11;  // 0 for F11, 1 for F12
  if (alt) return -46 - k;
  if (ctrl) return -44 - k;
  if (shift) return -42 - k;
  return -40 - k;
}

int AltLetterCode(char letter) {
  // The keyboard's scan codes, row by row, offset by 256.
  static const char* const kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  static const int kFirst[] = {272, 286, 300};
  char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; kRows[r][i] != '\0'; ++i) {
      if (kRows[r][i] == up) return kFirst[r] + i;
    }
  }
  return 0;
}

}  // namespace stacja
