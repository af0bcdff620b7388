#ifndef STACJA_APP_SPLASH_H_
#define STACJA_APP_SPLASH_H_

#include "console/console.h"

namespace stacja {

// The picture behind the main menu: a backdrop of blocks on rows 0-23, a
// personal computer with the title on its screen (top-left corner at row,
// col) and the strap line on row 24. Only draws. Leaves the default colours.
bool KOMPUTER(Console& console, int row, int col);

}  // namespace stacja

#endif  // STACJA_APP_SPLASH_H_
