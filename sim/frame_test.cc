/*
 * Checks the frame helpers against fixed byte strings: checksums, whole command and reply frames,
 * padding and saturation of digit fields, strict digit parsing and the spelled-out trace form.
 */
#include "sim/frame.h"

#include <gtest/gtest.h>

namespace stacja::sim {
namespace {

TEST(SimFrameTest, ChecksumIsTheXorInTwoUpperCaseHexDigits) {
  const struct {
    const char* text;
    const char* sum;
  } cases[] = {
      {"0AA", "30"},    {"0AI", "38"},      {"0B1", "43"},  {"0I1", "48"},
      {"0E0459", "7D"}, {"0D005000", "71"}, {"0J01", "7B"}, {"", "00"},
      {"01", "01"},     {"0A01", "70"},     {"0AL", "3D"},  {"0AJ", "3B"},
  };
  // For example, "01" is 0x30 ^ 0x31 = 0x01, and the empty string gives "00".
  for (const auto& c : cases) EXPECT_EQ(Checksum(c.text), c.sum) << c.text;
}

TEST(SimFrameTest, BuildsCommandAndReplyFrames) {
  EXPECT_EQ(CommandFrame("0AA", kEtb),
            "\x02"
            "0AA30\x17");
  EXPECT_EQ(CommandFrame("0I2", kEtb),
            "\x02"
            "0I24B\x17");
  // The reply checksum covers "0A01": 0x30 ^ 0x41 ^ 0x30 ^ 0x31 = 0x70, then ETX closes the frame.
  EXPECT_EQ(ReplyFrame('A', "01"),
            "\x02"
            "0A0170\x03");
  EXPECT_EQ(ReplyFrame('G', "00123456"),
            "\x02"
            "0G0012345670\x03");
}

TEST(SimFrameTest, DigitsPadAndSaturate) {
  const struct {
    int64_t value;
    int width;
    const char* digits;
  } cases[] = {
      {0, 6, "000000"},       {1234, 6, "001234"}, {999999, 6, "999999"},
      {1000000, 6, "999999"}, {-5, 4, "0000"},     {7, 1, "7"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Digits(c.value, c.width), c.digits) << c.value;
}

TEST(SimFrameTest, ParsesOnlyPlainDigits) {
  EXPECT_EQ(ParseDigits("0459"), 459);
  EXPECT_EQ(ParseDigits("000000"), 0);
  // Signs, spaces, decimal points and asterisks are all refused, as is empty text.
  for (const char* bad : {"", "12a", " 12", "-1", "*****", "1.5"}) {
    EXPECT_FALSE(ParseDigits(bad).has_value()) << bad;
  }
}

TEST(SimFrameTest, PrintableSpellsOutControlBytes) {
  // '<' and 0x7F fall outside the plain printable set, so they come out as hex escapes.
  EXPECT_EQ(Printable("\x02"
                      "0A0170\x03\x06\x15\x17<\x7F"),
            "<STX>0A0170<ETX><ACK><NAK><ETB><x3C><x7F>");
}

}  // namespace
}  // namespace stacja::sim
