#include "app/splash.h"

#include <string>

#include "app/version.h"
#include "platform/cp852.h"

namespace stacja {

namespace {

std::string Repeat(const char* utf8, int n) {
  std::string one = Cp852(utf8), out;
  for (int i = 0; i < n; ++i) out += one;
  return out;
}

}  // namespace

bool KOMPUTER(Console& console, int row, int col) {
  const std::string block = Cp852("█");

  console.SetColour("RG/N");
  for (int r = 0; r <= 23; ++r) console.Say(r, 0, Repeat("█", 80));

  console.SetColour("W+/N+");
  console.Say(row, col + 4, block + Repeat("▀", 18) + block);
  for (int r = row + 1; r <= row + 4; ++r) {
    console.Say(r, col + 4, block + std::string(18, ' ') + block);
  }
  console.Say(row + 5, col + 4, block + Repeat("▄", 18) + block);
  console.Say(row + 6, col, Repeat("▄", 13) + Repeat("█", 2) + Repeat("▄", 17) + " ");
  console.Say(row + 7, col,
              block + "IBM" + Repeat("█", 14) + Repeat("═", 6) + Cp852("■") +
                  Repeat("═", 6) + block + " ");
  console.Say(row + 8, col, Repeat("█", 32) + " ");
  console.Say(row + 9, col, Repeat("█", 32) + " ");

  console.Say(row + 9, col, std::string(32, ' '), "N/W");

  // The credits on the drawing's screen, sixteen characters at most.
  console.SetColour("");
  console.Say(row + 1, col + 6, (std::string("Stacja ") + STACJA_VERSION).substr(0, 16));
  console.Say(row + 2, col + 6, "monitor stacji");

  console.Say(row + 7, col + 1, "IBM", "N/W");
  const std::string title = "MONITORING";
  // Centred in the 18 columns of the drawing's screen, halves rounded up.
  int title_col = col + 5 + static_cast<int>((18 - static_cast<int>(title.size())) / 2.0 + 0.5);
  console.Say(row + 4, title_col, title, "RG/N");
  console.Say(24, 9, "Rewelacyjny system do monitoringu dystrybutorow na stacji paliw", "RG/N");
  console.SetColour("");
  return true;
}

}  // namespace stacja
