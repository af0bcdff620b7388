#ifndef STACJA_PLATFORM_CP852_H_
#define STACJA_PLATFORM_CP852_H_

#include <string>
#include <string_view>

namespace stacja {

// Operator text is single-byte code page 852 everywhere: on screen, in tables
// and in reports. Source files are UTF-8; text is converted once where it
// enters the program (Cp852) and where it leaves for the terminal (Utf8).

// The Unicode character a code-page-852 byte shows on screen. Bytes below 32
// and 127 show their classic glyphs (0x10 is the arrow "►").
char32_t Cp852ToUnicode(unsigned char byte);
// The code-page-852 byte for a Unicode character, or 0 when it has none.
unsigned char UnicodeToCp852(char32_t c);

// UTF-8 text to code page 852; characters the code page lacks become "?".
std::string Cp852(std::string_view utf8);
// Code page 852 text to UTF-8, as the screen shows it.
std::string Utf8(std::string_view cp852);

// Code page 852 text to UTF-8 as the screen draws it: control bytes show
// their glyphs too.
std::string GlyphsUtf8(std::string_view cp852);

// Upper case of a code-page-852 byte (Polish letters included).
unsigned char Cp852Upper(unsigned char byte);
std::string Cp852Upper(std::string_view text);

}  // namespace stacja

#endif  // STACJA_PLATFORM_CP852_H_
