#include "web/station_files.h"

#include <gtest/gtest.h>

namespace stacja::station {
namespace {

TEST(StationFilesTest, NumbersAsPlainDecimalsOrNone) {
  struct Case {
    const char* field;
    std::optional<std::string> value;
  } cases[] = {
      {"   12.34", "12.34"}, {"    0.00", "0.00"}, {"   -1.50", "-1.50"},
      {"     .50", "0.50"},  {"    -.50", "-0.50"}, {"      7", "7"},
      {"        ", std::nullopt},  // blank
      {"********", std::nullopt},  // overflowed by a writer
      {"  12.3.4", std::nullopt},  {"   1 2  ", std::nullopt}, {"      - ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Number(c.field), c.value) << "[" << c.field << "]";
}

TEST(StationFilesTest, DatesOnlyWhenTheyAreCalendarDates) {
  struct Case {
    const char* field;
    std::optional<std::string> value;
  } cases[] = {
      {"20261213", "2026-12-13"}, {"20240229", "2024-02-29"},
      {"        ", std::nullopt},   {"20230229", std::nullopt}, {"20261301", std::nullopt},
      {"20260431", std::nullopt},   {"2026121 ", std::nullopt}, {"00000000", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Date(c.field), c.value) << "[" << c.field << "]";
}

TEST(StationFilesTest, TextIsUtf8WithoutTrailingBlanks) {
  // "ŁÓDŹ" in code page 852, blank-padded.
  EXPECT_EQ(Text("\x9d\xe0\x44\x8d    "), "ŁÓDŹ");
  EXPECT_EQ(Text("  a b  "), "  a b");
  EXPECT_EQ(Text("        "), "");
}

}  // namespace
}  // namespace stacja::station
