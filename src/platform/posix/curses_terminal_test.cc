#include "platform/posix/curses_terminal.h"

#include <gtest/gtest.h>

#include "platform/keys.h"

#define NCURSES_NOMACROS
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

namespace stacja {
namespace {

struct KeyCase {
  int curses_code;
  int expected;
};

TEST(CursesKeys, TranslatesKeyCodes) {
  const KeyCase cases[] = {
      {KEY_UP, key::kUp},
      {KEY_DOWN, key::kDown},
      {KEY_LEFT, key::kLeft},
      {KEY_RIGHT, key::kRight},
      {KEY_HOME, key::kHome},
      {KEY_END, key::kEnd},
      {KEY_PPAGE, key::kPgUp},
      {KEY_NPAGE, key::kPgDn},
      {KEY_IC, key::kIns},
      {KEY_DC, key::kDel},
      {KEY_BACKSPACE, key::kBackspace},
      {KEY_ENTER, key::kEnter},
      {KEY_BTAB, key::kShiftTab},
      // Keypad corners and shifted cursor keys act as the plain keys.
      {KEY_A1, key::kHome},
      {KEY_C3, key::kPgDn},
      {KEY_SLEFT, key::kLeft},
      {KEY_SDC, key::kDel},
      {KEY_F(1), key::kF1},
      {KEY_F(2), key::kF2},
      {KEY_F(10), key::kF10},
      {KEY_F(11), key::kF11},
      {KEY_F(12), key::kF12},
      {KEY_F(13), -10},  // Shift-F1
      {KEY_F(24), -43},  // Shift-F12
      {KEY_F(29), key::kCtrlF5},
      {KEY_F(36), key::kCtrlF12},
      {KEY_F(41), key::kCtrlF5},  // Ctrl-Shift-F5 counts as Ctrl-F5
      {KEY_F(53), key::kAltF5},
      {KEY_F(57), key::kAltF9},
      {KEY_F(60), -47},  // Alt-F12
      {KEY_F(61), -30},  // Alt-Shift-F1 counts as Alt-F1
      {curses_key::kCtrlLeft, key::kCtrlLeft},
      {curses_key::kCtrlRight, key::kCtrlRight},
      {curses_key::kCtrlHome, key::kCtrlHome},
      {curses_key::kCtrlEnd, key::kCtrlEnd},
      {curses_key::kCtrlPgUp, key::kCtrlPgUp},
      {curses_key::kCtrlPgDn, key::kCtrlPgDn},
      {KEY_RESIZE, key::kNone},
      {KEY_MOUSE, key::kNone},
      {KEY_B2, key::kNone},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(TranslateCursesKey(true, c.curses_code), c.expected)
        << "curses key " << c.curses_code;
  }
}

struct CharCase {
  wchar_t typed;
  int expected;
};

TEST(CursesKeys, TranslatesTypedCharacters) {
  const CharCase cases[] = {
      {L'a', 'a'},
      {L'Z', 'Z'},
      {L' ', key::kSpace},
      {L'\r', key::kEnter},
      {L'\n', key::kEnter},
      {127, key::kBackspace},
      {8, key::kBackspace},
      {L'\t', key::kTab},
      {27, key::kEsc},
      {3, key::kNone},  // Ctrl-C: neither a break nor PgDn
      {L'ą', 0xA5},
      {L'Ą', 0xA4},
      {L'ć', 0x86},
      {L'ę', 0xA9},
      {L'Ł', 0x9D},
      {L'ń', 0xE4},
      {L'Ó', 0xE0},
      {L'ś', 0x98},
      {L'ź', 0xAB},
      {L'Ż', 0xBD},
      {L'§', 0xF5},
      {L'─', 0xC4},
      // Glyphs of the control range must not become key codes.
      {L'↑', key::kNone},
      {L'►', key::kNone},
      // Not in the code page.
      {L'€', key::kNone},
      {L'¶', key::kNone},
      {0x85, key::kNone},
  };
  for (const CharCase& c : cases) {
    EXPECT_EQ(TranslateCursesKey(false, static_cast<wint_t>(c.typed)),
              c.expected)
        << "character U+" << std::hex << static_cast<int>(c.typed);
  }
}

TEST(CursesKeys, EscapeThenLetterIsAlt) {
  struct Case {
    bool is_key_code;
    wint_t next;
    int expected;
  };
  const Case cases[] = {
      {false, L'k', key::kAltK},
      {false, L'K', key::kAltK},
      {false, L'w', key::kAltW},
      {false, L'b', key::kAltB},
      {false, L'1', 0},
      {false, L'[', 0},
      {false, 27, 0},
      {false, L'ą', 0},
      {true, KEY_LEFT, 0},
      {true, KEY_F(1), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AltCodeAfterEscape(c.is_key_code, c.next), c.expected)
        << "after Escape: " << c.next << (c.is_key_code ? " (key code)" : "");
  }
}

TEST(CursesColour, DepthFollowsColoursAndPairs) {
  struct Case {
    bool has_colours;
    int colours;
    int pairs;
    int expected;
  };
  const Case cases[] = {
      {true, 256, 65536, 16}, {true, 16, 256, 16}, {true, 16, 255, 8},
      {true, 8, 64, 8},       {true, 8, 63, 0},    {true, 2, 64, 0},
      {false, 256, 65536, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColourDepth(c.has_colours, c.colours, c.pairs), c.expected)
        << c.colours << " colours, " << c.pairs << " pairs";
  }
}

TEST(CursesColour, MapsAttributes) {
  struct Case {
    Attr attr;
    int depth;
    CursesColour expected;
  };
  const short kBright = 8;
  const Case cases[] = {
      // Sixteen colours: PC order to curses order, brightness kept.
      {0x07, 16, {COLOR_WHITE, COLOR_BLACK}},
      {0x1F, 16, {COLOR_WHITE + kBright, COLOR_BLUE}},
      {0x4E, 16, {COLOR_YELLOW + kBright, COLOR_RED}},
      {0x63, 16, {COLOR_CYAN, COLOR_YELLOW}},
      {0x5A, 16, {COLOR_GREEN + kBright, COLOR_MAGENTA}},
      {0xF0, 16, {COLOR_BLACK, COLOR_WHITE + kBright}},
      // Eight: bold for a bright foreground, background brightness lost.
      {0x1F, 8, {COLOR_WHITE, COLOR_BLUE, true}},
      {0x08, 8, {COLOR_BLACK, COLOR_BLACK, true}},
      {0xF0, 8, {COLOR_BLACK, COLOR_WHITE}},
      {0x4E, 8, {COLOR_YELLOW, COLOR_RED, true}},
      // Monochrome: inverse where the background is the brighter one.
      {0x07, 0, {}},
      {0x0F, 0, {.bold = true}},
      {0x70, 0, {.reverse = true}},
      {0x71, 0, {.reverse = true}},
      {0x1F, 0, {.bold = true}},
      {0x3E, 0, {.bold = true}},
      {0xE1, 0, {.reverse = true}},
      {0x00, 0, {.invisible = true}},
  };
  for (const Case& c : cases) {
    CursesColour got = MapAttr(c.attr, c.depth);
    EXPECT_EQ(got, c.expected)
        << "attr 0x" << std::hex << int{c.attr} << std::dec << " at depth "
        << c.depth << ": got " << got.fg << "/" << got.bg << " bold "
        << got.bold << " reverse " << got.reverse;
  }
}

TEST(CursesColour, PairsAreNumberedOnFirstUse) {
  struct Step {
    short fg, bg;
    ColourPairs::Pair expected;
  };
  const Step steps[] = {
      {COLOR_WHITE, COLOR_BLACK, {0, false}},
      {COLOR_BLACK, COLOR_WHITE, {1, true}},
      {COLOR_BLACK, COLOR_WHITE, {1, false}},
      {COLOR_WHITE + 8, COLOR_BLUE, {2, true}},
      {COLOR_WHITE, COLOR_BLUE, {3, true}},
      // The limit of four pairs is reached: white on black stands in.
      {COLOR_RED, COLOR_RED, {0, false}},
      {COLOR_WHITE + 8, COLOR_BLUE, {2, false}},
  };
  ColourPairs pairs(4);
  for (const Step& s : steps) {
    EXPECT_EQ(pairs.Get(s.fg, s.bg), s.expected) << s.fg << "/" << s.bg;
  }
}

}  // namespace
}  // namespace stacja
