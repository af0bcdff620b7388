#include "screens/print/raw_print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/fake/fake_printer.h"

namespace stacja {
namespace {

// Copies bytes read in pieces of at most piece bytes.
std::string Copy(const std::string& bytes, int margin, long start, long end,
                 size_t piece = 20480) {
  FakePrinters printers;
  auto sink = printers.OpenRaw("q", nullptr);
  size_t at = 0;
  Status st = CopyRawLines(
      [&](char* buf, size_t size) -> long {
        size_t n = std::min({size, piece, bytes.size() - at});
        std::memcpy(buf, bytes.data() + at, n);
        at += n;
        return static_cast<long>(n);
      },
      *sink, margin, start, end);
  EXPECT_TRUE(st.ok());
  return printers.raw["q"];
}

TEST(RawPrint, CopiesTheBytesAsTheyAre) {
  const std::string report = "\r\n\x1b(s20H\r\nZa\xbe\xa2\x88\b.\r\n\x0c\r\n";
  EXPECT_EQ(Copy(report, 0, 0, 999999), "\r\n" + report);
  EXPECT_EQ(Copy(report, 0, 0, 999999, 1), "\r\n" + report);
  // The left margin goes in front of every line.
  EXPECT_EQ(Copy("a\r\nb\r\n", 3, 0, 999999), "\r\n   a\r\n   b\r\n");
}

TEST(RawPrint, RangeStopsBeforeTheEndLine) {
  std::string report, expected = "\r\n";
  for (int i = 1; i <= 20; ++i) report += "L" + std::to_string(i) + "\r\n";
  for (int i = 5; i <= 11; ++i) expected += "L" + std::to_string(i) + "\r\n";
  EXPECT_EQ(Copy(report, 0, 5, 12), expected);
  EXPECT_EQ(Copy(report, 0, 5, 12, 4), expected);
}

TEST(RawPrint, LineLongerThanAPieceIsCopiedWhole) {
  std::string long_line(50000, 'x');
  std::string report = "a\r\n" + long_line + "\r\nb\r\n";
  EXPECT_EQ(Copy(report, 0, 0, 999999), "\r\n" + report);
}

TEST(RawPrint, LastLineWithoutLineEndIsCopied) {
  EXPECT_EQ(Copy("a\r\nend", 0, 0, 999999), "\r\na\r\nend");
  EXPECT_EQ(Copy("a\r", 0, 0, 999999), "\r\na\r");
}

}  // namespace
}  // namespace stacja
