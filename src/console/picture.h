#ifndef STACJA_CONSOLE_PICTURE_H_
#define STACJA_CONSOLE_PICTURE_H_

#include <string>
#include <string_view>

#include "platform/number_text.h"

namespace stacja {

// A display and entry picture: an optional function part ("@Z", "@!")
// followed by a blank and a template of position symbols: "9" digit (and
// sign), "#" digit, blank or sign, "!" any character with letters
// upper-cased, "X" any character, "A" letter, "N" letter or digit, "." the
// decimal point, "," a thousands separator; anything else stands as it is.
// n symbols give n characters.
class Picture {
 public:
  Picture() = default;
  explicit Picture(std::string_view text);

  bool blank_when_zero() const { return blank_when_zero_; }
  bool upper_all() const { return upper_all_; }
  const std::string& mask() const { return mask_; }
  bool has_mask() const { return !mask_.empty(); }

  // True for positions the operator types into.
  bool IsEditable(size_t pos) const;
  // Whether ch may stand at an editable position, and what it becomes
  // there (letters upper-cased by "!"). numeric: the field holds a number.
  bool Accepts(size_t pos, unsigned char ch, bool numeric) const;
  unsigned char Convert(size_t pos, unsigned char ch) const;

  // Digits after the decimal point of a numeric mask.
  int Decimals() const;
  int Width() const { return static_cast<int>(mask_.size()); }

  // Text of a value through the picture.
  std::string Format(std::string_view cp852) const;
  std::string Format(double number) const;

 private:
  std::string mask_;
  bool blank_when_zero_ = false;
  bool upper_all_ = false;
};

}  // namespace stacja

#endif  // STACJA_CONSOLE_PICTURE_H_
