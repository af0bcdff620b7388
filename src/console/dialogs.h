#ifndef STACJA_CONSOLE_DIALOGS_H_
#define STACJA_CONSOLE_DIALOGS_H_

#include <string>
#include <string_view>

#include "console/console.h"

namespace stacja {

// The message window (_OKNO_): text in a double frame over rows 15-19,
// columns 30-72, on row 17 from column 31 + (41 - length) / 2.
//
// MSG_OKNO(c, text) shows it for up to one second or until a key; with a
// number of seconds the wait is that long (0: until a key) and a mode other
// than 1 colours it as a warning (frame "W+/R", text "RG+/N" for 0, "R+/N"
// otherwise). A key pressed meanwhile is taken. The screen under the window
// comes back afterwards.
bool MSG_OKNO(Console& console, std::string_view text);
bool MSG_OKNO(Console& console, std::string_view text, int seconds);
// The window without a wait: it stays on the screen until the caller
// restores the region (rows 15-20, columns 30-72) itself.
struct StayOpen {};
bool MSG_OKNO(Console& console, std::string_view text, StayOpen);

// The yes/no question (OKNO). default_answer is " " (T or N must be typed)
// or "T" (Enter answers yes). Esc and every other key are ignored. True for
// yes.
bool OKNO(Console& console, std::string_view text, std::string_view default_answer);

// The password prompt (HASLO): two attempts, letter case and trailing
// blanks ignored; one bell after the first wrong entry. An empty expected
// password is accepted without a prompt.
bool HASLO(Console& console, std::string_view expected);

// The masked entry (GET_HHHHH) of up to ten characters, one "*" shown per
// character; Backspace takes back the last one; Enter, Esc or the tenth
// character end it. Returns the entry blank-padded to ten characters.
std::string GET_HHHHH(Console& console, int row = 19, int col = 50);

// Column where the message window puts a text of this length (may lie left
// of the frame for long texts).
int OknoTextColumn(int length);

}  // namespace stacja

#endif  // STACJA_CONSOLE_DIALOGS_H_
