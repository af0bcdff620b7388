#ifndef STACJA_CONSOLE_MENU_H_
#define STACJA_CONSOLE_MENU_H_

#include <string>
#include <vector>

#include "console/console.h"

namespace stacja {

struct MenuPrompt {
  int row;
  int col;
  std::string text;  // code page 852
};

// The light-bar menu. Shows the prompts in the standard colour and the
// current one in the enhanced colour, starting on the item held in choice
// (below 1: the first, above the count: the last). Down/Right go to the
// next item and Up/Left to the previous one, wrapping round; Home/End go to
// the first/last; Enter, PgUp and PgDn choose; Esc gives 0; any other key
// chooses at once the first item whose first non-blank character is that
// key, letter case ignored. Hot keys run inside. The result is stored back
// into choice and returned.
int MenuTo(Console& console, const std::vector<MenuPrompt>& prompts, int& choice);

}  // namespace stacja

#endif  // STACJA_CONSOLE_MENU_H_
