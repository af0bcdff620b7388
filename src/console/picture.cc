#include "console/picture.h"

#include <cmath>
#include <cstdio>

#include "platform/cp852.h"

namespace stacja {

namespace {

bool IsMaskSymbol(char ch) {
  switch (ch) {
    case '9':
    case '#':
    case '!':
    case 'X':
    case 'x':
    case 'A':
    case 'a':
    case 'N':
    case 'n':
      return true;
    default:
      return false;
  }
}

bool IsLetter(unsigned char ch) { return Cp852Upper(ch) != ch || (ch >= 'A' && ch <= 'Z'); }
bool IsDigit(unsigned char ch) { return ch >= '0' && ch <= '9'; }

}  // namespace

Picture::Picture(std::string_view text) {
  if (!text.empty() && text.front() == '@') {
    size_t blank = text.find(' ');
    std::string_view functions = text.substr(1, blank == std::string_view::npos
                                                    ? std::string_view::npos
                                                    : blank - 1);
    for (char ch : functions) {
      if (ch == 'Z' || ch == 'z') blank_when_zero_ = true;
      if (ch == '!') upper_all_ = true;
    }
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
  }
  mask_ = std::string(text);
}

bool Picture::IsEditable(size_t pos) const {
  if (mask_.empty()) return true;
  return pos < mask_.size() && IsMaskSymbol(mask_[pos]);
}

bool Picture::Accepts(size_t pos, unsigned char ch, bool numeric) const {
  if (numeric) {
    return IsDigit(ch) || ch == '-' || ch == '+' || ch == ' ' || ch == '.';
  }
  if (mask_.empty()) return ch >= 32;
  if (pos >= mask_.size()) return false;
  switch (mask_[pos]) {
    case '9':
      return IsDigit(ch) || ch == '-' || ch == '+';
    case '#':
      return IsDigit(ch) || ch == ' ' || ch == '-' || ch == '+';
    case 'A':
    case 'a':
      return IsLetter(ch);
    case 'N':
    case 'n':
      return IsLetter(ch) || IsDigit(ch);
    default:
      return ch >= 32;
  }
}

unsigned char Picture::Convert(size_t pos, unsigned char ch) const {
  if (upper_all_) return Cp852Upper(ch);
  if (pos < mask_.size() && mask_[pos] == '!') return Cp852Upper(ch);
  return ch;
}

int Picture::Decimals() const {
  size_t dot = mask_.find('.');
  if (dot == std::string::npos) return 0;
  int n = 0;
  for (size_t i = dot + 1; i < mask_.size(); ++i) {
    if (mask_[i] == '9' || mask_[i] == '#') ++n;
  }
  return n;
}

std::string Picture::Format(std::string_view cp852) const {
  std::string out;
  if (mask_.empty()) {
    out = std::string(cp852);
    if (upper_all_) out = Cp852Upper(out);
    return out;
  }
  size_t src = 0;
  for (size_t i = 0; i < mask_.size(); ++i) {
    if (IsMaskSymbol(mask_[i])) {
      unsigned char ch = src < cp852.size() ? static_cast<unsigned char>(cp852[src]) : ' ';
      ++src;
      out += static_cast<char>(Convert(i, ch));
    } else {
      out += mask_[i];
    }
  }
  return out;
}

std::string Picture::Format(double number) const {
  if (mask_.empty()) {
    std::string text = FormatNumber(number, 10, 0);
    if (blank_when_zero_ && number == 0) return std::string(text.size(), ' ');
    return text;
  }
  int width = Width();
  if (blank_when_zero_ && number == 0) return std::string(width, ' ');
  // Digits go into the symbol positions of the mask from the right; commas
  // and other literals stand in between.
  int digits = 0;
  for (char ch : mask_) digits += (ch == '9' || ch == '#' || ch == '.') ? 1 : 0;
  std::string plain = FormatNumber(number, digits, Decimals());
  std::string out(width, ' ');
  int p = static_cast<int>(plain.size()) - 1;
  for (int i = width - 1; i >= 0; --i) {
    char m = mask_[i];
    if (m == '9' || m == '#' || m == '.') {
      out[i] = p >= 0 ? plain[p--] : ' ';
    } else if (m == ',') {
      // A separator shows only between digits.
      out[i] = (p >= 0 && plain[p] >= '0' && plain[p] <= '9') ? ',' : ' ';
    } else {
      out[i] = m;
    }
  }
  return out;
}


}  // namespace stacja
