#include "platform/bmp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace stacja {
namespace {

// A BMP file: 40-byte header, bpp bits a pixel, the given palette and rows
// (already padded, in file order).
std::string Bmp(int32_t width, int32_t height, int bpp,
                const std::vector<uint32_t>& palette, const std::string& rows) {
  std::string b = "BM";
  auto u32 = [&b](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto u16 = [&b](uint16_t v) {
    b.push_back(static_cast<char>(v));
    b.push_back(static_cast<char>(v >> 8));
  };
  uint32_t offset = 54 + 4 * static_cast<uint32_t>(palette.size());
  u32(offset + static_cast<uint32_t>(rows.size()));
  u32(0);
  u32(offset);
  u32(40);
  u32(static_cast<uint32_t>(width));
  u32(static_cast<uint32_t>(height));
  u16(1);
  u16(static_cast<uint16_t>(bpp));
  u32(0);
  u32(static_cast<uint32_t>(rows.size()));
  u32(2835);
  u32(2835);
  u32(static_cast<uint32_t>(palette.size()));
  u32(0);
  for (uint32_t p : palette) u32(p);
  return b + rows;
}

TEST(Bmp, TwentyFourBitRowsBottomUp) {
  // Bottom row red, green; top row blue, white (BGR, padded to 8 bytes).
  std::string rows = std::string("\0\0\xff\0\xff\0\0\0", 8) +
                     std::string("\xff\0\0\xff\xff\xff\0\0", 8);
  std::string file = Bmp(2, 2, 24, {}, rows);
  ASSERT_TRUE(IsWholeBmp(file));
  auto bmp = DecodeBmp(file);
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->pixels, (std::vector<uint32_t>{0xFF0000FF, 0xFFFFFFFF,
                                                0xFFFF0000, 0xFF00FF00}));
}

TEST(Bmp, OneBitWithPaletteTopDown) {
  std::string file =
      Bmp(3, -1, 1, {0x000000, 0xFFFFFF}, std::string("\xa0\0\0\0", 4));
  auto bmp = DecodeBmp(file);
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->pixels,
            (std::vector<uint32_t>{0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}));
}

TEST(Bmp, DamagedFilesAreRefused) {
  std::string good = Bmp(2, 2, 24, {}, std::string(16, '\0'));
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"cut short", good.substr(0, good.size() - 1)},
      {"no BM", "XX" + good.substr(2)},
      {"too small", "BM"},
      {"huge", Bmp(100000, 100000, 24, {}, std::string(16, '\0'))},
      {"compressed",
       [&] {
         std::string b = good;
         b[30] = 1;
         return b;
       }()},
  };
  for (const Case& c : cases) EXPECT_FALSE(DecodeBmp(c.bytes)) << c.what;
  // A palette index past the palette reads nothing outside it: black.
  auto bmp = DecodeBmp(Bmp(1, 1, 8, {0xFFFFFF}, std::string("\x05\0\0\0", 4)));
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->pixels[0], 0xFF000000u);
  EXPECT_FALSE(IsWholeBmp(good.substr(0, good.size() - 1)));
  EXPECT_FALSE(IsWholeBmp(good + "x"));
}

}  // namespace
}  // namespace stacja
