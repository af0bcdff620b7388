#include "platform/bmp.h"

#include <cstdlib>

namespace stacja {

namespace {

uint32_t U16(std::string_view b, size_t at) {
  return static_cast<unsigned char>(b[at]) |
         static_cast<unsigned char>(b[at + 1]) << 8;
}
uint32_t U32(std::string_view b, size_t at) {
  return U16(b, at) | U16(b, at + 2) << 16;
}

constexpr int64_t kMaxPixels = 64LL * 1024 * 1024;

}  // namespace

bool IsWholeBmp(std::string_view bytes) {
  return bytes.size() >= 14 && bytes[0] == 'B' && bytes[1] == 'M' &&
         U32(bytes, 2) == bytes.size();
}

std::optional<Bitmap> DecodeBmp(std::string_view b) {
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
  uint32_t data_offset = U32(b, 10);
  uint32_t header_size = U32(b, 14);
  if (header_size < 40 || 14 + uint64_t{header_size} > b.size())
    return std::nullopt;
  int32_t width = static_cast<int32_t>(U32(b, 18));
  int32_t raw_height = static_cast<int32_t>(U32(b, 22));
  uint32_t bpp = U16(b, 28);
  uint32_t compression = U32(b, 30);
  uint32_t colours_used = U32(b, 46);
  bool top_down = raw_height < 0;
  int64_t height = std::llabs(static_cast<int64_t>(raw_height));
  if (width <= 0 || height <= 0 || int64_t{width} * height > kMaxPixels)
    return std::nullopt;
  bool bitfields32 = compression == 3 && bpp == 32;
  if (compression != 0 && !bitfields32) return std::nullopt;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
    return std::nullopt;

  std::vector<uint32_t> palette;
  if (bpp <= 8) {
    uint32_t count = colours_used != 0 ? colours_used : 1u << bpp;
    if (count > 256) return std::nullopt;
    size_t at = 14 + header_size;
    if (at + uint64_t{count} * 4 > b.size()) return std::nullopt;
    for (uint32_t i = 0; i < count; ++i)
      palette.push_back(0xFF000000u | (U32(b, at + i * 4) & 0xFFFFFFu));
  }

  uint64_t row_bytes = ((uint64_t{bpp} * width + 31) / 32) * 4;
  if (data_offset + row_bytes * height > b.size()) return std::nullopt;

  Bitmap out;
  out.width = width;
  out.height = static_cast<int>(height);
  out.pixels.resize(static_cast<size_t>(width) * height);
  for (int64_t r = 0; r < height; ++r) {
    size_t row = data_offset + row_bytes * (top_down ? r : height - 1 - r);
    uint32_t* dst = &out.pixels[static_cast<size_t>(r) * width];
    for (int32_t x = 0; x < width; ++x) {
      uint32_t px = 0;
      if (bpp >= 24) {
        size_t at = row + static_cast<size_t>(x) * (bpp / 8);
        px = 0xFF000000u | static_cast<unsigned char>(b[at + 2]) << 16 |
             static_cast<unsigned char>(b[at + 1]) << 8 |
             static_cast<unsigned char>(b[at]);
      } else {
        size_t bit = static_cast<size_t>(x) * bpp;
        unsigned byte = static_cast<unsigned char>(b[row + bit / 8]);
        unsigned index = (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        px = index < palette.size() ? palette[index] : 0xFF000000u;
      }
      dst[x] = px;
    }
  }
  return out;
}

}  // namespace stacja
