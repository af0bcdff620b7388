#include "screens/kalk.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "console/form.h"
#include "console/headless_console.h"
#include "monitor/runtime.h"
#include "platform/keys.h"
#include "screens/decimal.h"

namespace stacja {
namespace {

std::string Trim(std::string text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// What the calculator showed at its last key wait: the tape from the top
// (its paper is black on white) and the entry line, both trimmed.
struct Shown {
  std::vector<std::string> tape;
  std::string entry;
};

class KalkTest : public ::testing::Test {
 protected:
  // Types keys (a text: "\b" is Backspace, "E" Enter, "<" and ">" the
  // arrows) into a fresh calculator and closes it with Esc.
  Shown Run(const std::string& keys) {
    for (char ch : keys) Press(ch);
    h_.terminal.Keys({key::kEsc});
    Shown shown;
    h_.terminal.OnWait([&] {
      const int col = rt_.LX_KALK;
      shown.tape.clear();
      for (int r = 0; r <= 22; ++r) {
        if (h_.screen().AttrAt(r, col) == 0x70) shown.tape.push_back(Trim(h_.screen().Text(r, col, 19)));
      }
      shown.entry = Trim(h_.screen().Text(23, col, 19));
    });
    KALK(rt_);
    h_.terminal.OnWait({});
    return shown;
  }

  void Press(char ch) {
    switch (ch) {
      case '\b':
        h_.terminal.Keys({key::kBackspace});
        break;
      case 'E':
        h_.terminal.Keys({key::kEnter});
        break;
      case '<':
        h_.terminal.Keys({key::kLeft});
        break;
      case '>':
        h_.terminal.Keys({key::kRight});
        break;
      default:
        h_.terminal.Keys({static_cast<unsigned char>(ch)});
    }
  }

  HeadlessConsole h_;
  Runtime rt_{h_.console, h_.clock};
};

const std::string kDash(19, '-');

TEST_F(KalkTest, WorksLeftToRightWithTheTape) {
  const struct {
    const char* keys;
    const char* entry;
    std::vector<std::string> tape;  // empty: not looked at
    int bells;
  } cases[] = {
      // No precedence: (2 + 3) * 4, the tape from top to bottom.
      {"2+3*4=", "20", {"2", "+", "3", kDash, "5", "*", "4", kDash}, 0},
      {"-5+3=", "-2", {"-5", "+", "3", kDash}, 0},
      {"10/4=", "2.5", {}, 0},
      {"1/3=", "0.333 333", {}, 0},
      {"2/3=", "0.666 667", {}, 0},
      // Decimal arithmetic: no binary fractions.
      {"0.1+0.2=", "0.3", {}, 0},
      {"123456789012.34+0.01=", "123 456 789 012.35", {}, 0},
      {"999999999999999-1=", "999 999 999 999 998", {}, 0},
      // A digit after "=" changes nothing; an operator goes on from the
      // result.
      {"2+3=7", "5", {}, 0},
      {"2+3=7+1=", "6", {"2", "+", "3", kDash, "5", "+", "1", kDash}, 0},
      {"2+3=E", "5", {}, 0},
      {"2+3=<>", "5", {}, 0},  // sliding keeps the result on the line
      // Typing: a comma is the point, Backspace takes back, a sixteenth
      // digit does not fit the line.
      {"1,5+1=", "2.5", {}, 0},
      {"125\b", "12", {}, 0},
      {"5\b", "0", {}, 0},
      {"1..5", "1.5", {}, 0},
      {"1234.5678", "1 234.567 8", {}, 0},
      {"9999999999999999", "999 999 999 999 999", {}, 0},
      {"0.1234567890123", "0.123 456 789 012 3", {}, 0},
      // A result with more decimals than the line shows keeps what fits.
      {"10000000000/3=", "3 333 333 333.333 3", {}, 0},
      {"1000000000/3=", "333 333 333.333 333", {}, 0},
      // A second operator replaces the first.
      {"8+*2=", "16", {}, 0},
      // C starts afresh.
      {"7+5C2*3=", "6", {"2", "*", "3", kDash}, 0},
      // Division by zero: the bell, the divisor stays to be corrected.
      {"5/0.=", "0.", {}, 1},
      {"5/0.=5=", "10", {}, 1},
      // Overflow: stars and the bell; operators only ring until C.
      {"999999999999999*10=", "*** *** *** *** ***", {}, 1},
      {"999999999999999*10=+5=", "*** *** *** *** ***", {}, 3},
      {"999999999999999*10+",
       "*** *** *** *** ***",
       {"999 999 999 999 999", "*", "10", kDash, "*** *** *** *** ***", ""},
       1},
      {"999999999999999*10=C2+2=", "4", {}, 1},
      {"-99999999999999-5=", "*** *** *** *** ***", {}, 1},
      {"-99999999999999+5=", "-99 999 999 999 994", {}, 0},
  };
  for (const auto& c : cases) {
    const int bells = h_.terminal.bells();
    Shown shown = Run(c.keys);
    EXPECT_EQ(shown.entry, c.entry) << c.keys;
    if (!c.tape.empty()) {
      EXPECT_EQ(shown.tape, c.tape) << c.keys;
    }
    EXPECT_EQ(h_.terminal.bells() - bells, c.bells) << c.keys;
  }
}

TEST_F(KalkTest, ClosingGivesTheScreenBackAndTheTapeReachesTheTop) {
  h_.console.Say(23, 70, "pod spodem");
  h_.console.SetPos(3, 4);
  const Region before = h_.console.SaveRegion(0, 0, 24, 79);
  // Thirty additions: the tape fills rows 0-22 and its oldest lines scroll
  // off the top.
  std::string keys;
  for (int i = 1; i <= 30; ++i) keys += "1+";
  Shown shown = Run(keys);
  EXPECT_EQ(shown.tape.size(), 23u);
  EXPECT_EQ(shown.tape.back(), "+");
  EXPECT_EQ(shown.tape[shown.tape.size() - 2], "30");
  EXPECT_EQ(h_.console.SaveRegion(0, 0, 24, 79).cells, before.cells);
  EXPECT_EQ(h_.console.Row(), 3);
  EXPECT_EQ(h_.console.Col(), 4);
}

TEST_F(KalkTest, MemoryIsTypedIntoTheNextCalculationAndEmptied) {
  Run("12+0.5=M");
  EXPECT_EQ(rt_.M_KALK, "12.5");
  Shown shown = Run("N");
  EXPECT_EQ(shown.entry, "12.5");
  EXPECT_EQ(rt_.M_KALK, "");
  EXPECT_EQ(Run("N").entry, "0");  // nothing left to recall
  rt_.M_KALK = "7";
  EXPECT_EQ(Run("N+1=").entry, "8");
}

TEST_F(KalkTest, SlidesBetweenColumnOneAndSixtyAndKeepsItsPlace) {
  const struct {
    int from;
    const char* keys;
    int to;
  } cases[] = {{60, ">", 60}, {60, "<<", 58}, {2, "<<<", 1}, {59, ">>", 60}};
  for (const auto& c : cases) {
    rt_.LX_KALK = c.from;
    Shown shown = Run(std::string("4") + c.keys);
    EXPECT_EQ(rt_.LX_KALK, c.to) << c.from << c.keys;
    EXPECT_EQ(shown.entry, "4") << c.from << c.keys;  // read at the new column
    EXPECT_EQ(h_.screen().Text(24, c.to, 19), std::string(19, ' '));  // closed
  }
  // The next opening is where the last one ended.
  rt_.LX_KALK = 30;
  Run("<");
  std::string label;
  h_.terminal.OnWait([&] { label = h_.screen().Text(24, 29, 19); });
  h_.terminal.Keys({key::kEsc});
  KALK(rt_);
  EXPECT_EQ(label, "+ - * /  KALKULATOR");
}

TEST_F(KalkTest, AltKIsUnboundWhileTheCalculatorRunsAndBoundAfter) {
  int opened = 0;
  h_.console.SetKey(key::kAltK, [&] {
    ++opened;
    KALK(rt_);
  });
  std::vector<bool> bound;
  h_.terminal.OnWait([&] { bound.push_back(h_.console.HasHotKey(key::kAltK)); });
  h_.terminal.Keys({key::kAltK, key::kEsc});
  EXPECT_TRUE(h_.console.RunHotKey(key::kAltK));
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(bound, (std::vector<bool>{false, false}));  // Alt-K inside is just a key
  EXPECT_TRUE(h_.console.HasHotKey(key::kAltK));
}

// The calculator opened on an entry field: what it starts from and what it
// hands back.
TEST_F(KalkTest, WritesBackOnlyAComputedNumberThatFitsTheField) {
  const struct {
    const char* name;
    const char* picture;
    bool whole;  // an int field
    double before;
    const char* keys;  // in the calculator, then Esc
    const char* preloaded;
    double after;
    int bells;
  } cases[] = {
      {"price preloaded", "@Z 999.99", false, 4.85, "", "4.85", 4.85, 0},
      {"price computed", "@Z 999.99", false, 4.85, "*2=", "4.85", 9.70, 0},
      {"price rounded", "@Z 999.99", false, 4.85, "C1/3=", "4.85", 0.33, 0},
      {"amount 12.5", "9999.99", false, 12.5, "", "12.50", 12.5, 0},
      {"amount from a sum", "9999.99", false, 0, "100+23.45=", "0", 123.45, 0},
      {"amount typed over", "9999.99", false, 50, "C75", "50", 75, 0},
      {"port, Esc at once", "9", true, 2, "", "0", 2, 0},
      {"port typed", "9", true, 2, "3", "0", 3, 0},
      {"port too wide", "9", true, 2, "12", "0", 2, 1},
      {"port with a fraction", "9", true, 2, "2.5", "0", 2, 1},
      {"probe count 20 preloads", "99", true, 20, "", "20", 20, 0},
      {"price overflow", "@Z 999.99", false, 4.85, "C999999999999999*10=", "4.85", 4.85, 1},
      {"price cleared", "@Z 999.99", false, 4.85, "C", "4.85", 4.85, 0},
      {"price cleared, 0 typed", "@Z 999.99", false, 4.85, "C0", "4.85", 0, 0},
  };
  rt_.console.SetKey(key::kAltK, [this] { KALK(rt_); });
  for (const auto& c : cases) {
    double number = c.before;
    int whole = static_cast<int>(c.before);
    EntryForm form(h_.console);
    if (c.whole) {
      form.Get(5, 10, &whole, c.picture);
    } else {
      form.Get(5, 10, &number, c.picture);
    }
    std::string preloaded;
    bool first = true;
    h_.terminal.OnWait([&] {
      if (h_.screen().Text(24, rt_.LX_KALK, 5) == "+ - *" && first) {
        first = false;
        preloaded = Trim(h_.screen().Text(23, rt_.LX_KALK, 19));
      }
    });
    const int bells = h_.terminal.bells();
    h_.terminal.Keys({key::kAltK});
    for (char ch : std::string(c.keys)) Press(ch);
    h_.terminal.Keys({key::kEsc, key::kEnter});
    form.Read();
    h_.terminal.OnWait({});
    EXPECT_EQ(preloaded, c.preloaded) << c.name;
    EXPECT_DOUBLE_EQ(c.whole ? whole : number, c.after) << c.name;
    EXPECT_EQ(h_.terminal.bells() - bells, c.bells) << c.name;
  }
}

TEST(DecimalTest, ExactWhereADoubleIsNot) {
  const struct {
    const char* a;
    char op;
    const char* b;
    const char* result;  // "" for out of range
  } cases[] = {
      {"0.1", '+', "0.2", "0.3"},
      {"999999999999999.99", '+', "0.01", "1000000000000000"},
      {"9999999999999999", '+', "1", ""},
      {"123456789.123", '*', "1000", "123456789123"},
      {"-2.5", '*', "4", "-10"},
      {"99999999", '*', "99999999", "9999999800000001"},
      {"100000000", '*', "100000000", ""},
      {"1", '/', "3", "0.3333333333333"},
      {"-7", '/', "2", "-3.5"},
      {"1", '/', "0.0000000000001", "10000000000000"},
      {"1000", '/', "0.0000000000001", ""},
  };
  for (const auto& c : cases) {
    const Decimal a = *Decimal::Parse(c.a), b = *Decimal::Parse(c.b);
    std::optional<Decimal> r = c.op == '+' ? a.Add(b) : c.op == '*' ? a.Multiply(b) : a.Divide(b);
    EXPECT_EQ(r ? r->Text() : "", c.result) << c.a << c.op << c.b;
  }
  EXPECT_EQ(Decimal::Parse("2.675")->Text(2), "2.68");
  EXPECT_EQ(Decimal::Parse("-2.675")->Text(2), "-2.68");
  EXPECT_FALSE(Decimal::Parse("1.2.3"));
  EXPECT_FALSE(Decimal::Parse("-"));
}

}  // namespace
}  // namespace stacja
