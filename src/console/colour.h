#ifndef STACJA_CONSOLE_COLOUR_H_
#define STACJA_CONSOLE_COLOUR_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"

namespace stacja {

// One "fg/bg" pair of a colour setting: letters N B G R W (combinable, "RG"
// is brown) or a number 0-15 on each side; "+" anywhere in the pair makes the
// foreground bright, "*" the background bright (blinking on old consoles);
// any other character (blanks, quote characters) is ignored. A missing side
// is black. Returns nothing for an empty pair.
std::optional<Attr> ParseColourPair(std::string_view pair);

// Every pair of a comma-separated colour setting in order; empty pairs give
// nothing. The browse's colour sets use this, numbered from 1.
std::vector<std::optional<Attr>> ParseColourList(std::string_view setting);

// The console's colour setting: standard, enhanced (current menu item,
// active field), border, background and unselected (fields without focus).
struct ColourSetting {
  static constexpr const char* kDefault = "W/N,N/W,N/N,N/N,N/W";

  Attr standard = 0x07;
  Attr enhanced = 0x70;
  Attr border = 0x00;
  Attr background = 0x00;
  Attr unselected = 0x70;

  // Applies a setting on top of this one: an empty pair keeps its value;
  // with two or three pairs given, unselected takes the enhanced value; the
  // empty setting restores the default.
  void Apply(std::string_view setting);
  static ColourSetting Default();
  static ColourSetting Parse(std::string_view setting);
  // Canonical text of the setting, for saving and restoring by text.
  std::string ToString() const;

  bool operator==(const ColourSetting&) const = default;
};

// "W+/N" style text of one attribute.
std::string AttrToText(Attr attr);

}  // namespace stacja

#endif  // STACJA_CONSOLE_COLOUR_H_
