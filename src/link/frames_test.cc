#include "link/frames.h"

#include <gtest/gtest.h>

#include "link/commands.h"

namespace stacja {
namespace {

TEST(ChecksumTest, XorAsTwoHexDigits) {
  const struct {
    const char* text;
    const char* sum;
  } cases[] = {{"0AA", "30"},     {"0AI", "38"},       {"0B1", "43"}, {"0I1", "48"},
               {"0E0459", "7D"},  {"0D005000", "71"},  {"0J01", "7B"}, {"", "00"},
               {"01", "01"},      {"0I2", "4B"}};
  for (auto c : cases) EXPECT_EQ(CHECKSUM(c.text), c.sum) << c.text;
}

TEST(FrameTest, FixedFramesCarryTheirChecksums) {
  EXPECT_EQ(Frame("AA", kEtb), kFrameAA);
  EXPECT_EQ(Frame("AI", kEtx), kFrameAI);
  EXPECT_EQ(Frame("AC", kEtx), kFrameAC);
  EXPECT_EQ(Frame("AD", kEtx), kFrameAD);
  EXPECT_EQ(Frame("B0", kEtx), kFrameB0);
  EXPECT_EQ(Frame("B1", kEtx), kFrameB1);
  EXPECT_EQ(Frame("AG", kEtb), kFrameAG);
  EXPECT_EQ(Frame("D" + QVKENA(50, 7), kEtx), "\x02" "0D00500071\x03");
  EXPECT_EQ(Frame("I2", kEtb), "\x02" "0I24B\x17");
}

TEST(WireNumbersTest, QvkenaAndTheDecoders) {
  const struct {
    double value;
    int width;
    const char* digits;
  } out[] = {{4.59, 5, "0459"},  {50, 7, "005000"}, {100, 5, "*****"}, {123.45, 7, "012345"},
             {9999.99, 7, "999999"}, {0, 7, "000000"}, {2.675, 5, "0268"}};
  for (auto c : out) EXPECT_EQ(QVKENA(c.value, c.width), c.digits) << c.value;

  const struct {
    const char* digits;
    double value;
  } in[] = {{"001234", 12.34}, {"000000", 0}, {"      ", 0}, {"012345", 123.45},
            {"999999", 9999.99}, {"00 12x", 0.12}, {"0010a0", 0.1}};
  for (auto c : in) {
    EXPECT_DOUBLE_EQ(LITROW(c.digits), c.value) << c.digits;
    EXPECT_DOUBLE_EQ(WARTOSCL(c.digits), c.value) << c.digits;
  }
  // What a silent line leaves in serial mode.
  EXPECT_DOUBLE_EQ(LITROW(std::string(6, '\0')), 0);
}

}  // namespace
}  // namespace stacja
