#include "platform/cp852.h"

#include <gtest/gtest.h>

namespace stacja {
namespace {

TEST(Cp852Test, PolishLettersAndBoxCharactersRoundTrip) {
  const struct {
    const char* utf8;
    const char* bytes;
  } cases[] = {
      {"ąćęłńóśźż", "\xA5\x86\xA9\x88\xE4\xA2\x98\xAB\xBE"},
      {"ĄĆĘŁŃÓŚŹŻ", "\xA4\x8F\xA8\x9D\xE3\xE0\x97\x8D\xBD"},
      {"┌─┐│┘└╔═╗║╝╚┼┴", "\xDA\xC4\xBF\xB3\xD9\xC0\xC9\xCD\xBB\xBA\xBC\xC8\xC5\xC1"},
      {"█▀▄■", "\xDB\xDF\xDC\xFE"},
      {"►", "\x10"},
      {"§", "\xF5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp852(c.utf8), c.bytes) << c.utf8;
    EXPECT_EQ(GlyphsUtf8(c.bytes), c.utf8);
  }
  EXPECT_EQ(Cp852("€"), "?");  // not in the code page
}

TEST(Cp852Test, UpperCaseCoversPolishLetters) {
  EXPECT_EQ(Cp852Upper(Cp852("zażółć gęślą jaźń 1!")), Cp852("ZAŻÓŁĆ GĘŚLĄ JAŹŃ 1!"));
  EXPECT_EQ(Cp852Upper(Cp852("ŁÓDŹ")), Cp852("ŁÓDŹ"));
}

}  // namespace
}  // namespace stacja
