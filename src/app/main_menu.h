#ifndef STACJA_APP_MAIN_MENU_H_
#define STACJA_APP_MAIN_MENU_H_

#include "monitor/runtime.h"

namespace stacja {

// The run settings every screen assumes.
void ApplyRunSettings(Runtime& rt);

// The program: start-up, the main menu until Esc, leaving.
void MAIN(Runtime& rt);

// One drawing and choice of the main menu; false when Esc was pressed.
bool MainMenuOnce(Runtime& rt);

// Leaving: clears the screen, closes tables and the link.
void Leave(Runtime& rt);

}  // namespace stacja

#endif  // STACJA_APP_MAIN_MENU_H_
