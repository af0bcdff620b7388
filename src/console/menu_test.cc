#include "console/menu.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/keys.h"
#include "console/headless_console.h"

namespace stacja {
namespace {

class MenuTest : public ::testing::Test {
 protected:
  const std::vector<MenuPrompt> prompts_ = {
      {10, 20, "1. Monitoring"}, {11, 20, "Parametry"}, {12, 20, "  3. pomiar"}};
  HeadlessConsole h_;
};

struct MenuCase {
  int start;
  std::vector<int> keys;
  int expect;
};

TEST_F(MenuTest, MovesWrapsAndChooses) {
  const MenuCase cases[] = {
      {1, {key::kEnter}, 1},
      {1, {key::kUp, key::kEnter}, 3},          // wraps to the last
      {3, {key::kDown, key::kEnter}, 1},        // and back to the first
      {1, {key::kRight, key::kRight, key::kPgDn}, 3},
      {3, {key::kLeft, key::kPgUp}, 2},
      {2, {key::kEnd, key::kEnter}, 3},
      {3, {key::kHome, key::kEnter}, 1},
      {1, {'3'}, 3},                            // first character chooses at once
      {1, {'p'}, 2},                            // letter case ignored
      {3, {'1'}, 1},
      {1, {'x', 'Q', '2', key::kDown, key::kEnter}, 2},  // keys no prompt starts with
      {2, {key::kEsc}, 0},
      {0, {key::kEnter}, 1},                    // below the range: the first
      {7, {key::kEnter}, 3},                    // above it: the last
      {-4, {key::kEnter}, 1},
  };
  for (const MenuCase& c : cases) {
    HeadlessConsole h;
    for (int k : c.keys) h.terminal.Keys({k});
    int choice = c.start;
    EXPECT_EQ(MenuTo(h.console, prompts_, choice), c.expect) << "start " << c.start;
    EXPECT_EQ(choice, c.expect);
    EXPECT_FALSE(h.terminal.KeysLeft());
  }
}

TEST_F(MenuTest, CurrentItemShowsInTheEnhancedColour) {
  h_.console.SetColour("W/N,N/W");
  h_.terminal.Keys({key::kDown, key::kEnter});
  int choice = 1;
  MenuTo(h_.console, prompts_, choice);
  EXPECT_EQ(h_.Row(10).substr(20, 13), "1. Monitoring");
  EXPECT_EQ(h_.screen().AttrAt(10, 20), 0x07);  // left behind: standard
  EXPECT_EQ(h_.screen().AttrAt(11, 20), 0x70);  // chosen: enhanced
  EXPECT_EQ(h_.screen().AttrAt(12, 22), 0x07);
}

TEST_F(MenuTest, HotKeysRunInsideAndTheMenuGoesOn) {
  int calls = 0;
  h_.console.SetKey(key::kAltK, [&] { ++calls; });
  h_.terminal.Keys({key::kDown, key::kAltK, key::kEnter});
  int choice = 1;
  EXPECT_EQ(MenuTo(h_.console, prompts_, choice), 2);
  EXPECT_EQ(calls, 1);
}

TEST_F(MenuTest, StuffedEscEndsAtOnceWithoutTouchingTheTerminal) {
  h_.console.SetColour("W/N,W/N");
  h_.console.Keyboard({key::kEsc});
  int choice = 2;
  EXPECT_EQ(MenuTo(h_.console, prompts_, choice), 0);
  EXPECT_EQ(choice, 0);
  EXPECT_EQ(h_.terminal.waits(), 0);
  EXPECT_EQ(h_.Row(11).substr(20, 9), "Parametry");
}

}  // namespace
}  // namespace stacja
