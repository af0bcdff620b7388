#ifndef STACJA_PLATFORM_KEYS_H_
#define STACJA_PLATFORM_KEYS_H_

namespace stacja {

// Key codes as every screen of the program sees them. Printable keys give
// their code-page-852 byte.
namespace key {
inline constexpr int kNone = 0;
inline constexpr int kHome = 1;
inline constexpr int kCtrlRight = 2;
inline constexpr int kPgDn = 3;
inline constexpr int kRight = 4;
inline constexpr int kUp = 5;
inline constexpr int kEnd = 6;
inline constexpr int kDel = 7;
inline constexpr int kBackspace = 8;
inline constexpr int kTab = 9;
inline constexpr int kEnter = 13;
inline constexpr int kPgUp = 18;
inline constexpr int kLeft = 19;
inline constexpr int kIns = 22;
inline constexpr int kCtrlEnd = 23;
inline constexpr int kDown = 24;
inline constexpr int kCtrlY = 25;
inline constexpr int kCtrlLeft = 26;
inline constexpr int kEsc = 27;
inline constexpr int kF1 = 28;
inline constexpr int kCtrlHome = 29;
inline constexpr int kCtrlPgDn = 30;
inline constexpr int kCtrlPgUp = 31;
inline constexpr int kSpace = 32;
inline constexpr int kShiftTab = 271;

inline constexpr int kF2 = -1;
inline constexpr int kF3 = -2;
inline constexpr int kF4 = -3;
inline constexpr int kF5 = -4;
inline constexpr int kF6 = -5;
inline constexpr int kF7 = -6;
inline constexpr int kF8 = -7;
inline constexpr int kF9 = -8;
inline constexpr int kF10 = -9;
inline constexpr int kF11 = -40;
inline constexpr int kF12 = -41;
// Shift-F1..F10 -10..-19, Ctrl-F1..F10 -20..-29, Alt-F1..F10 -30..-39;
// Shift-F11/F12 -42/-43, Ctrl-F11/F12 -44/-45, Alt-F11/F12 -46/-47.
inline constexpr int kCtrlF5 = -24;
inline constexpr int kCtrlF12 = -45;
inline constexpr int kAltF5 = -34;
inline constexpr int kAltF9 = -38;

// Alt and a letter.
inline constexpr int kAltW = 273;
inline constexpr int kAltT = 276;
inline constexpr int kAltP = 281;
inline constexpr int kAltK = 293;
inline constexpr int kAltB = 304;
}  // namespace key

// Code of a function key with modifiers: n 1-12.
int FunctionKeyCode(int n, bool shift, bool ctrl, bool alt);
// Code of Alt and a letter (either case); 0 for a character without one.
int AltLetterCode(char letter);

}  // namespace stacja

#endif  // STACJA_PLATFORM_KEYS_H_
