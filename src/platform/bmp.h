#ifndef STACJA_PLATFORM_BMP_H_
#define STACJA_PLATFORM_BMP_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace stacja {

// A decoded bitmap: opaque 0xFFRRGGBB pixels, rows top to bottom.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// True when bytes look like a whole BMP file: "BM" and the size in the
// header equal to the number of bytes.
bool IsWholeBmp(std::string_view bytes);

// Decodes an uncompressed BMP (1, 4, 8, 24 or 32 bits a pixel; bottom-up or
// top-down). Nothing for any other kind or for a file that is cut short.
std::optional<Bitmap> DecodeBmp(std::string_view bytes);

}  // namespace stacja

#endif  // STACJA_PLATFORM_BMP_H_
