#include "console/form.h"

#include <gtest/gtest.h>

#include "platform/cp852.h"
#include "platform/keys.h"
#include "console/active_field.h"
#include "console/headless_console.h"

namespace stacja {
namespace {

struct TextCase {
  const char* picture;
  const char* before;
  const char* typed;  // then Enter
  const char* after;
};

// Typing into one text field with insert mode on (the cursor starts at the
// first position, so typed text goes in front and pushes the rest right).
TEST(EntryFormTest, TextPicturesFilterAndConvert) {
  const TextCase cases[] = {
      {"!!!!!", "     ", "ab1z", "AB1Z "},
      {"XXXXX", "     ", "ab1z", "ab1z "},
      {"99999", "     ", "1a2b3", "123  "},  // letters refused
      {"AAAAA", "     ", "a1b", "ab   "},
      {"!!!", "xyz", "q", "QXY"},             // insert pushes right, drops the last
      {"@! XXXX", "    ", "ab", "AB  "},
      {"!!!!!!!!", "        ", "łódź", "ŁÓDŹ    "},
  };
  for (const TextCase& c : cases) {
    HeadlessConsole h;
    std::string value = Cp852(c.before);
    EntryForm form(h.console);
    form.Get(5, 10, &value, c.picture);
    h.terminal.Type(Cp852(c.typed));
    h.terminal.Keys({key::kEnter});
    EXPECT_EQ(form.Read(), key::kEnter);
    EXPECT_EQ(Utf8(value), c.after) << c.picture << " typed " << c.typed;
  }
}

struct NumberCase {
  const char* picture;
  double before;
  std::vector<int> keys;  // then Enter
  double after;
  const char* shown;      // the field afterwards
};

TEST(EntryFormTest, NumbersStartAfreshAndTakeTheDecimalPoint) {
  const NumberCase cases[] = {
      {"9999", 9600, {'4', '8', '0', '0'}, 4800, "4800"},
      {"9999", 9600, {'1', '2'}, 12, "  12"},
      {"9", 1, {'3'}, 3, "3"},
      {"9", 1, {'x'}, 1, "1"},                            // not a digit: nothing typed
      {"9999.99", 0, {'1', '2', '.', '5'}, 12.5, "  12.50"},
      {"9999.99", 7.25, {key::kRight, key::kRight}, 7.25, "   7.25"},  // moving alone changes nothing
      {"@Z 9999.99", 0, {}, 0, "       "},               // blank while zero
      {"@Z 9999.99", 0, {'3', '.', '0', '5'}, 3.05, "   3.05"},
      {"99", 5, {key::kCtrlY, '7'}, 7, " 7"},
  };
  for (const NumberCase& c : cases) {
    HeadlessConsole h;
    double value = c.before;
    EntryForm form(h.console);
    form.Get(5, 10, &value, c.picture);
    for (int k : c.keys) h.terminal.Keys({k});
    h.terminal.Keys({key::kEnter});
    form.Read();
    EXPECT_DOUBLE_EQ(value, c.after) << c.picture;
    EXPECT_EQ(h.screen().Text(5, 10, static_cast<int>(std::string(c.shown).size())), c.shown)
        << c.picture;
  }
}

class FormNavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h_.console.SetColour("W/N,W+/RG");
    form_.Get(10, 12, &port_, "9", [this] { return port_ >= 1 && port_ <= 4; });
    form_.Get(12, 12, &speed_, "9999");
    form_.Get(14, 12, &path_, "!!!!!");
  }

  HeadlessConsole h_;
  EntryForm form_{h_.console};
  int port_ = 1;
  int speed_ = 9600;
  std::string path_ = "     ";
};

TEST_F(FormNavigationTest, FieldsShowInTheUnselectedColourWhenCreated) {
  EXPECT_EQ(h_.screen().Text(12, 12, 4), "9600");
  EXPECT_EQ(h_.screen().AttrAt(12, 12), 0x6F);  // bright white on brown
  EXPECT_EQ(h_.console.Row(), 14);
  EXPECT_EQ(h_.console.Col(), 17);  // right after the last field
}

TEST_F(FormNavigationTest, ConditionKeepsTheFieldUntilItHolds) {
  h_.terminal.Keys({'5', key::kEnter, key::kDown, key::kUp, '3', key::kEnter,
                    key::kPgDn});
  EXPECT_EQ(form_.Read(), key::kPgDn);
  EXPECT_EQ(port_, 3);
  EXPECT_EQ(speed_, 9600);
}

TEST_F(FormNavigationTest, EscRestoresTheActiveFieldAndKeepsTheOthers) {
  h_.terminal.Keys({'2', key::kEnter, '4', '8', '0', '0', key::kEnter});
  h_.terminal.Type("ab");
  h_.terminal.Keys({key::kEsc});
  EXPECT_EQ(form_.Read(), key::kEsc);
  EXPECT_EQ(port_, 2);
  EXPECT_EQ(speed_, 4800);
  EXPECT_EQ(path_, "     ");
  EXPECT_EQ(h_.screen().Text(14, 12, 5), "     ");
}

TEST_F(FormNavigationTest, EscAfterAFailedConditionRestoresTheValueBeforeIt) {
  h_.terminal.Keys({'7', key::kEnter, key::kEsc});
  form_.Read();
  EXPECT_EQ(port_, 1);
}

TEST_F(FormNavigationTest, DownStaysOnTheLastFieldAndEnterThereEnds) {
  h_.terminal.Keys({key::kDown, key::kDown, key::kDown, key::kDown, 'x', key::kUp,
                    key::kUp, key::kUp, key::kUp, '2', key::kEnter, key::kEnter,
                    key::kEnter});
  EXPECT_EQ(form_.Read(), key::kEnter);
  EXPECT_EQ(path_, "X    ");
  EXPECT_EQ(port_, 2);  // Up went back to the first field, not past it
  EXPECT_FALSE(h_.terminal.KeysLeft());
}

TEST_F(FormNavigationTest, ClearGetsFromAHotKeyEndsTheForm) {
  h_.console.SetKey(key::kF9, [this] { h_.console.ClearGets(); });
  h_.terminal.Keys({'4', key::kEnter, key::kF9});
  EXPECT_EQ(form_.Read(), key::kNone);
  EXPECT_EQ(port_, 4);
  EXPECT_FALSE(h_.terminal.KeysLeft());
}

TEST(EntryFormModesTest, ConfirmModeDecidesWhetherAFullFieldMovesOn) {
  for (bool confirm : {true, false}) {
    HeadlessConsole h;
    h.console.set_confirm_mode(confirm);
    std::string a = "  ", b = "  ";
    EntryForm form(h.console);
    form.Get(1, 0, &a, "XX");
    form.Get(2, 0, &b, "XX");
    h.terminal.Type("abc");
    h.terminal.Keys({key::kEnter, key::kEnter});
    form.Read();
    if (confirm) {
      EXPECT_EQ(a, "ab");  // the third character waited for Enter
      EXPECT_EQ(b, "  ");
    } else {
      EXPECT_EQ(a, "ab");  // full: on to the next field
      EXPECT_EQ(b, "c ");
    }
  }
}

TEST(EntryFormModesTest, InsAndEditingKeysWorkInsideTheField) {
  HeadlessConsole h;
  std::string v = "abcde";
  EntryForm form(h.console);
  form.Get(1, 0, &v, "XXXXX");
  h.terminal.Keys({key::kRight, key::kDel, key::kEnd, key::kBackspace, key::kIns,
                   key::kHome, 'Z', key::kEnter});
  form.Read();
  EXPECT_EQ(v, "Zcd  ");
  EXPECT_FALSE(h.console.insert_mode());
}

}  // namespace
}  // namespace stacja

namespace stacja {
namespace {

// A hot key sees the field being edited (what is typed in it too) and may
// put a number into it: the field shows it at once and editing goes on
// from it; a number the picture cannot hold leaves the field alone.
TEST(EntryFormHotKeyTest, HotKeySeesTheActiveFieldAndItsStoredNumberShows) {
  const struct {
    const char* picture;
    double before;
    const char* typed;   // before the hot key
    const char* stored;  // by the hot key
    const char* seen;    // NumberText() in the hot key
    bool taken;
    double after;        // after Enter
  } cases[] = {
      {"999.99", 4.85, "", "12.345", "4.85", true, 12.35},   // rounded to the picture
      {"999.99", 4.85, "25", "1", "25.00", true, 1},         // typed text counts
      {"999.99", 4.85, "", "1000", "4.85", false, 4.85},     // too wide: not taken
      {"999.99", 4.85, "25", "1000", "25.00", false, 25},    // the typed text stays
      {"@Z 99.99", 0, "", "-0.001", "0.00", true, 0},
  };
  for (const auto& c : cases) {
    HeadlessConsole h;
    double value = c.before;
    std::string seen, shown;
    bool taken = false;
    h.console.SetKey(key::kF2, [&] {
      ActiveField* field = h.console.active_field();
      ASSERT_NE(field, nullptr);
      ASSERT_TRUE(field->Numeric());
      seen = field->NumberText();
      taken = field->StoreNumber(c.stored);
    });
    EntryForm form(h.console);
    form.Get(5, 10, &value, c.picture);
    h.terminal.OnWait([&] { shown = h.screen().Text(5, 10, 6); });
    h.terminal.Type(c.typed);
    h.terminal.Keys({key::kF2, key::kEnter});
    form.Read();
    EXPECT_EQ(seen, c.seen) << c.stored;
    EXPECT_EQ(taken, c.taken) << c.stored;
    EXPECT_DOUBLE_EQ(value, c.after) << c.stored;
    EXPECT_EQ(h.console.active_field(), nullptr);
  }
}

TEST(EntryFormHotKeyTest, WholeNumberFieldTakesOnlyWholeNumbersAndTextFieldsNone) {
  HeadlessConsole h;
  int port = 2;
  std::string name = "ON";
  std::vector<bool> numeric;
  std::vector<bool> taken;
  h.console.SetKey(key::kF2, [&] {
    ActiveField* field = h.console.active_field();
    numeric.push_back(field->Numeric());
    if (field->Numeric()) {
      taken.push_back(field->StoreNumber("2.5"));
      taken.push_back(field->StoreNumber("12"));
      taken.push_back(field->StoreNumber("3"));
    }
  });
  EntryForm form(h.console);
  form.Get(5, 10, &port, "9");
  form.Get(6, 10, &name, "XX");
  h.terminal.Keys({key::kF2, key::kEnter, key::kF2, key::kEnter});
  form.Read();
  EXPECT_EQ(numeric, (std::vector<bool>{true, false}));
  EXPECT_EQ(taken, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(port, 3);
  EXPECT_EQ(name, "ON");
}

}  // namespace
}  // namespace stacja
