#include "console/colour.h"

#include <cctype>

namespace stacja {

namespace {

// Colour of one side of a pair. Letters add up (B 1, G 2, R 4, W 7, N 0);
// a number picks the colour directly. Returns 0 for a side with neither.
int ParseSide(std::string_view side) {
  int letters = 0;
  int number = -1;
  for (char ch : side) {
    char up = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (up >= '0' && up <= '9') {
      number = (number < 0 ? 0 : number * 10) + (up - '0');
      continue;
    }
    switch (up) {
      case 'B':
        letters |= 1;
        break;
      case 'G':
        letters |= 2;
        break;
      case 'R':
        letters |= 4;
        break;
      case 'W':
        letters |= 7;
        break;
      default:
        break;  // N, blanks, quotes and anything else add nothing
    }
  }
  if (number >= 0) return number & 0x0F;
  return letters;
}

std::string_view Trim(std::string_view s) {
  auto is_blank = [](char ch) { return ch == ' ' || ch == '"' || ch == '\''; };
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<Attr> ParseColourPair(std::string_view pair) {
  pair = Trim(pair);
  if (pair.empty()) return std::nullopt;
  bool bright = pair.find('+') != std::string_view::npos;
  bool blink = pair.find('*') != std::string_view::npos;
  size_t slash = pair.find('/');
  std::string_view fg_text = pair.substr(0, slash);
  std::string_view bg_text =
      slash == std::string_view::npos ? std::string_view() : pair.substr(slash + 1);
  int fg = ParseSide(fg_text);
  int bg = ParseSide(bg_text);
  if (bright) fg |= 0x08;
  if (blink) bg |= 0x08;
  return static_cast<Attr>((fg & 0x0F) | ((bg & 0x0F) << 4));
}

std::vector<std::optional<Attr>> ParseColourList(std::string_view setting) {
  std::vector<std::optional<Attr>> out;
  size_t start = 0;
  while (true) {
    size_t comma = setting.find(',', start);
    out.push_back(ParseColourPair(setting.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

ColourSetting ColourSetting::Default() { return ColourSetting(); }

ColourSetting ColourSetting::Parse(std::string_view setting) {
  ColourSetting c;
  c.Apply(setting);
  return c;
}

void ColourSetting::Apply(std::string_view setting) {
  if (Trim(setting).empty()) {
    *this = Default();
    return;
  }
  std::vector<std::optional<Attr>> pairs = ParseColourList(setting);
  Attr* slots[] = {&standard, &enhanced, &border, &background, &unselected};
  for (size_t i = 0; i < pairs.size() && i < 5; ++i) {
    if (pairs[i]) *slots[i] = *pairs[i];
  }
  if (pairs.size() == 2 || pairs.size() == 3) unselected = enhanced;
}

std::string AttrToText(Attr attr) {
  static const char* kNames[8] = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};
  std::string out = kNames[attr & 7];
  if (attr & 0x08) out += '+';
  out += '/';
  out += kNames[(attr >> 4) & 7];
  if (attr & 0x80) out += '*';
  return out;
}

std::string ColourSetting::ToString() const {
  return AttrToText(standard) + "," + AttrToText(enhanced) + "," + AttrToText(border) +
         "," + AttrToText(background) + "," + AttrToText(unselected);
}

}  // namespace stacja
