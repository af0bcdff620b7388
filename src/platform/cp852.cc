#include "platform/cp852.h"

#include <iconv.h>

#include <array>
#include <unordered_map>

namespace stacja {

namespace {

// Glyphs of the control range, as the text console draws them.
constexpr char32_t kControlGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

struct Tables {
  std::array<char32_t, 256> to_unicode{};
  std::unordered_map<char32_t, unsigned char> from_unicode;

  Tables() {
    // The upper half comes from the C library's converter, built once.
    iconv_t cd = iconv_open("UTF-32LE", "CP852");
    for (int b = 0; b < 256; ++b) {
      char32_t u = static_cast<char32_t>(b);
      if (b < 32) {
        u = kControlGlyphs[b];
      } else if (b == 127) {
        u = 0x2302;  // "⌂"
      } else if (b >= 128 && cd != reinterpret_cast<iconv_t>(-1)) {
        char in = static_cast<char>(b);
        unsigned char out[4] = {};
        char* inp = &in;
        char* outp = reinterpret_cast<char*>(out);
        size_t inleft = 1, outleft = 4;
        if (iconv(cd, &inp, &inleft, &outp, &outleft) != static_cast<size_t>(-1) &&
            outleft == 0) {
          u = out[0] | (out[1] << 8) | (out[2] << 16) |
              (static_cast<char32_t>(out[3]) << 24);
        } else {
          u = '?';
        }
      }
      to_unicode[b] = u;
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    // Where a control-range glyph and an upper-half letter share a character
    // ("§"), the upper-half byte is the real one.
    for (int b = 0; b < 256; ++b) from_unicode[to_unicode[b]] = b;
    // Plain ASCII control characters keep their own bytes.
    for (int b = 0; b < 32; ++b) from_unicode[static_cast<char32_t>(b)] = b;
  }
};

const Tables& GetTables() {
  static const Tables tables;
  return tables;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

char32_t Cp852ToUnicode(unsigned char byte) {
  return GetTables().to_unicode[byte];
}

unsigned char UnicodeToCp852(char32_t c) {
  if (c < 0x80) return static_cast<unsigned char>(c);
  const auto& map = GetTables().from_unicode;
  auto it = map.find(c);
  return it == map.end() ? 0 : it->second;
}

std::string Cp852(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char b = utf8[i];
    char32_t c;
    int extra;
    if (b < 0x80) {
      c = b;
      extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      extra = 3;
    } else {
      out += '?';
      ++i;
      continue;
    }
    ++i;
    bool bad = false;
    for (int k = 0; k < extra; ++k, ++i) {
      if (i >= utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
        bad = true;
        break;
      }
      c = (c << 6) | (utf8[i] & 0x3F);
    }
    if (bad) {
      out += '?';
      continue;
    }
    unsigned char cp = UnicodeToCp852(c);
    out += (cp == 0 && c != 0) ? '?' : static_cast<char>(cp);
  }
  return out;
}

std::string Utf8(std::string_view cp852) {
  std::string out;
  out.reserve(cp852.size());
  for (unsigned char b : cp852) {
    // Plain text keeps its control characters (line ends in reports);
    // only the screen shows them as glyphs.
    if (b < 32) {
      out += static_cast<char>(b);
    } else {
      AppendUtf8(out, Cp852ToUnicode(b));
    }
  }
  return out;
}

std::string GlyphsUtf8(std::string_view cp852) {
  std::string out;
  out.reserve(cp852.size());
  for (unsigned char b : cp852) AppendUtf8(out, Cp852ToUnicode(b));
  return out;
}

unsigned char Cp852Upper(unsigned char byte) {
  if (byte >= 'a' && byte <= 'z') return byte - 'a' + 'A';
  if (byte < 128) return byte;
  char32_t u = Cp852ToUnicode(byte);
  char32_t upper = u;
  // Latin-1 Supplement and Latin Extended-A, the ranges code page 852 uses.
  if (u >= 0xE0 && u <= 0xFE && u != 0xF7) {
    upper = u - 0x20;
  } else if (u >= 0x100 && u <= 0x17F) {
    bool odd_is_upper = (u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E);
    if (odd_is_upper ? (u % 2 == 0) : (u % 2 == 1)) upper = u - 1;
  }
  unsigned char cp = UnicodeToCp852(upper);
  return cp == 0 ? byte : cp;
}

std::string Cp852Upper(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = static_cast<char>(Cp852Upper(static_cast<unsigned char>(ch)));
  return out;
}

}  // namespace stacja
