#ifndef STACJA_SCREENS_KALK_H_
#define STACJA_SCREENS_KALK_H_

#include <string>
#include <string_view>

namespace stacja {

struct Runtime;

// The pop-up calculator, bound to Alt-K wherever hot keys work (and called
// by the list screens that read Alt-K themselves): an adding machine in the
// lower right corner that works left to right, keeps a paper tape growing
// upwards above its entry line, one memory for the run (M stores, N types
// it in) and can be slid left and right (the column is kept for the run).
//
// Opened on a numeric entry field it starts from the field's number (not
// from a whole number 1-19: those are counts and ports) and on Esc hands
// the shown number back - only one the operator typed or computed, only
// one the field's picture can hold, never an overflow. Arithmetic is
// decimal: results are exact, rounded to 6 decimals (fewer when the entry
// line cannot show them). A division by zero rings the bell and keeps the
// divisor for correcting; after an overflow ("*** *** *** *** ***") the
// operators only ring the bell until C.
void KALK(Runtime& rt);

// The calculator itself; returns true.
bool KALKULATOR(Runtime& rt);

// The calculator's number format (_TRANS): an operand as the entry line and
// the tape show it, 19 characters
// right-aligned: the integer part in groups of three, the decimals typed
// so far grouped from the point ("1 234.567 8", "123."). Longer when the
// operand does not fit.
std::string TRANS(std::string_view operand);

}  // namespace stacja

#endif  // STACJA_SCREENS_KALK_H_
