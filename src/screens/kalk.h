#ifndef STACJA_SCREENS_KALK_H_
#define STACJA_SCREENS_KALK_H_

namespace stacja {

struct Runtime;

// The pop-up calculator, bound to Alt-K wherever hot keys work.
void KALK(Runtime& rt);

}  // namespace stacja

#endif  // STACJA_SCREENS_KALK_H_
