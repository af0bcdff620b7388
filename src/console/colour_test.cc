#include "console/colour.h"

#include <gtest/gtest.h>

namespace stacja {
namespace {

struct PairCase {
  const char* text;
  int attr;  // -1: empty pair
};

TEST(ColourPairTest, ParsesLettersNumbersAndModifiers) {
  const PairCase cases[] = {
      {"W/N", 0x07},       {"N/W", 0x70},      {"RG/N", 0x06},
      {"RG+/N", 0x0E},     {"W+/N+", 0x0F},    {"W+/N", 0x0F},
      {"0/7", 0x70},       {"7+/0", 0x0F},     {"\"W+/N\"", 0x0F},
      {" W+ / R ", 0x4F},  {"W+/B+", 0x1F},    {"B+/B+", 0x19},
      {"N/W*", 0xF0},      {"*W/N", 0x87},     {"GR/N", 0x06},
      {"BG/N", 0x03},      {"w+/r", 0x4F},     {"W+", 0x0F},
      {"/W", 0x70},        {"", -1},           {"  ", -1},
      {"15/1", 0x1F},
  };
  for (const PairCase& c : cases) {
    std::optional<Attr> got = ParseColourPair(c.text);
    if (c.attr < 0) {
      EXPECT_FALSE(got.has_value()) << c.text;
    } else {
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(*got, c.attr) << c.text;
    }
  }
}

struct SettingCase {
  const char* before;
  const char* apply;
  const char* expect;
};

TEST(ColourSettingTest, AppliesPairsAndFillsUnselected) {
  const SettingCase cases[] = {
      // The empty setting restores the default.
      {"W+/R,R/W,G/G,B/B,RG/N", "", "W/N,N/W,N/N,N/N,N/W"},
      // Two or three pairs: unselected takes the enhanced value.
      {"", "W/N,W+/RG", "W/N,W+/GR,N/N,N/N,W+/GR"},
      {"", "W/N,W+/RG,R/N", "W/N,W+/GR,R/N,N/N,W+/GR"},
      // One pair changes only the standard colour.
      {"W/N,N/W,N/N,N/N,G/N", "RG/N", "GR/N,N/W,N/N,N/N,G/N"},
      // An empty pair keeps its value.
      {"W/N,B/W,N/N,N/N,N/W", ",,R/N", "W/N,B/W,R/N,N/N,B/W"},
      {"W/N,B/W,N/N,N/N,N/W", "R/N,,,,", "R/N,B/W,N/N,N/N,N/W"},
      // Four or five pairs set unselected only when given.
      {"", "W/N,N/W,N/N,N/N,G/N", "W/N,N/W,N/N,N/N,G/N"},
      {"", "W/N,R/W,N/N,N/N", "W/N,R/W,N/N,N/N,N/W"},
      // Quote characters are ignored.
      {"", "\"W+/N\"", "W+/N,N/W,N/N,N/N,N/W"},
  };
  for (const SettingCase& c : cases) {
    ColourSetting s = ColourSetting::Parse(c.before);
    s.Apply(c.apply);
    EXPECT_EQ(s.ToString(), c.expect) << "'" << c.before << "' + '" << c.apply << "'";
  }
}

TEST(ColourListTest, NumbersTheBrowseColourSetFromOne) {
  auto list = ParseColourList("W/N,N/W, RG+/N,N/RG, G/N,N/G, R+/N,N/R");
  ASSERT_EQ(list.size(), 8u);
  const int expect[] = {0x07, 0x70, 0x0E, 0x60, 0x02, 0x20, 0x0C, 0x40};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(*list[i], expect[i]) << "entry " << i + 1;
}

}  // namespace
}  // namespace stacja
