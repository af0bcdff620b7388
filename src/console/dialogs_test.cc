#include "console/dialogs.h"

#include <gtest/gtest.h>

#include "platform/cp852.h"
#include "platform/keys.h"
#include "console/headless_console.h"

namespace stacja {
namespace {

TEST(OknoTest, TextColumnFollowsTheLengthFormula) {
  const struct {
    int length, col;
  } cases[] = {{45, 29}, {41, 31}, {40, 31}, {39, 32}, {1, 51}, {0, 51}, {44, 30}};
  for (auto c : cases) EXPECT_EQ(OknoTextColumn(c.length), c.col) << c.length;

  HeadlessConsole h;
  std::string text(45, 'x');
  MSG_OKNO(h.console, text, StayOpen{});
  EXPECT_EQ(h.screen().Text(17, 29, 45), text);
  // A text longer than the window widens its frame to the text's ends
  // rather than running over it.
  EXPECT_EQ(h.Row(15).substr(28), "╔═════════════════════════════════════════════╗     ");
  EXPECT_EQ(h.Row(17).substr(28).rfind("║" + text + "║", 0), 0u) << h.Row(17);
}

TEST(OknoTest, ALongMessageLeavesNothingBehind) {
  const struct {
    size_t length;
  } cases[] = {{41}, {53}, {78}, {120}};
  for (auto c : cases) {
    HeadlessConsole h;
    for (int r = 14; r <= 21; ++r) h.console.Say(r, 0, std::string(80, '.'));
    const std::string before = h.screen().Text(17, 0, 80);
    MSG_OKNO(h.console, std::string(c.length, 'x'));
    for (int r = 14; r <= 21; ++r) {
      EXPECT_EQ(h.screen().Text(r, 0, 80), std::string(80, '.')) << c.length << " row " << r;
    }
    EXPECT_EQ(h.screen().Text(17, 0, 80), before);
  }
}

TEST(OknoTest, OneArgumentWaitsOneSecondAndRestoresTheScreen) {
  HeadlessConsole h;
  h.console.Say(17, 40, "under");
  h.console.SetPos(3, 4);
  h.console.SetColour("RG/N");
  ColourSetting before = h.console.colour();
  MSG_OKNO(h.console, "Blad zamkniecia portu COM1");
  EXPECT_EQ(h.clock.ElapsedMs(), 1000);
  EXPECT_EQ(h.screen().Text(17, 40, 5), "under");
  EXPECT_EQ(h.screen().Text(15, 30, 1), " ");
  EXPECT_EQ(h.console.Row(), 3);
  EXPECT_EQ(h.console.Col(), 4);
  EXPECT_EQ(h.console.colour(), before);
}

TEST(OknoTest, AKeyEndsTheWaitAndIsTaken) {
  HeadlessConsole h;
  h.terminal.KeyAfter(300, 'x');
  MSG_OKNO(h.console, "tekst", 5);
  EXPECT_EQ(h.clock.ElapsedMs(), 300);
  EXPECT_EQ(h.console.PollKey(), key::kNone);
}

TEST(OknoTest, ModeZeroWaitsForAKeyInWarningColours) {
  HeadlessConsole h;
  Attr frame = 0, text = 0;
  h.terminal.OnWait([&] {
    frame = h.screen().AttrAt(15, 30);
    text = h.screen().AttrAt(17, 51 - 2);
  });
  h.terminal.KeyAfter(60000, key::kEnter);
  MSG_OKNO(h.console, "Uwaga", 0);
  EXPECT_EQ(h.clock.ElapsedMs(), 60000);
  EXPECT_EQ(frame, 0x4F);  // W+/R
  EXPECT_EQ(text, 0x0E);   // RG+/N
}

TEST(OknoTest, StayOpenDoesNotWait) {
  HeadlessConsole h;
  MSG_OKNO(h.console, "Otwieram plik", StayOpen{});
  EXPECT_EQ(h.clock.ElapsedMs(), 0);
  EXPECT_EQ(h.terminal.waits(), 0);
  EXPECT_EQ(h.screen().AttrAt(15, 30), 0x70);  // 0/7
}

struct OknoCase {
  const char* default_answer;
  std::vector<int> keys;
  bool yes;
};

TEST(OknoQuestionTest, AnswersWithLettersAndEnterOnlyWithADefault) {
  const OknoCase cases[] = {
      {" ", {key::kEnter, key::kEsc, 'x', 't'}, true},
      {" ", {key::kEnter, 'N'}, false},
      {"T", {key::kEnter}, true},
      {"T", {key::kEsc, 'n'}, false},
      {"T", {'T'}, true},
  };
  for (const OknoCase& c : cases) {
    HeadlessConsole h;
    for (int k : c.keys) h.terminal.Keys({k});
    h.console.Say(19, 40, "tlo");
    EXPECT_EQ(OKNO(h.console, "Skasowac pozycje ?", c.default_answer), c.yes)
        << "default '" << c.default_answer << "'";
    EXPECT_FALSE(h.terminal.KeysLeft());
    EXPECT_EQ(h.screen().Text(19, 40, 3), "tlo");
    EXPECT_TRUE(h.console.CursorVisible());
  }
}

TEST(OknoQuestionTest, ShowsTheDefaultInTheAnswerColour) {
  for (bool colour : {true, false}) {
    HeadlessConsole h;
    h.terminal.set_colour(colour);
    Attr attr = 0;
    std::string prompt;
    h.terminal.OnWait([&] {
      attr = h.screen().AttrAt(19, 53);
      prompt = h.screen().Text(19, 38, 16);
    });
    h.terminal.Keys({key::kEnter});
    OKNO(h.console, "Uwolnic dystrybutor 1 ?", "T");
    EXPECT_EQ(prompt, "      [T/N]  ? T");
    EXPECT_EQ(attr, colour ? 0x4F : 0x70);
  }
}

struct HasloCase {
  const char* expected;
  std::vector<const char*> attempts;  // each followed by Enter
  bool ok;
  int bells;
};

TEST(HasloTest, TwoAttemptsLetterCaseIgnored) {
  const HasloCase cases[] = {
      {"BELMOT", {"belmot"}, true, 0},
      {"BELMOT", {"wrong", "BelMot"}, true, 1},
      {"BELMOT", {"wrong", "wrong2"}, false, 1},
      {"BELMOT   ", {"BELMOT"}, true, 0},  // trailing blanks ignored
      {"HASŁO", {"hasło"}, true, 0},
  };
  for (const HasloCase& c : cases) {
    HeadlessConsole h;
    for (const char* a : c.attempts) {
      h.terminal.Type(Cp852(a));
      h.terminal.Keys({key::kEnter});
    }
    EXPECT_EQ(HASLO(h.console, Cp852(c.expected)), c.ok) << c.attempts[0];
    EXPECT_EQ(h.terminal.bells(), c.bells);
    EXPECT_FALSE(h.terminal.KeysLeft());
  }
}

TEST(HasloTest, EmptyPasswordNeedsNoPrompt) {
  HeadlessConsole h;
  EXPECT_TRUE(HASLO(h.console, ""));
  EXPECT_EQ(h.terminal.waits(), 0);
}

TEST(HasloTest, SecondAttemptShowsTheRefusal) {
  HeadlessConsole h;
  std::string seen;
  h.terminal.Type("zle");
  h.terminal.Keys({key::kEnter});
  h.terminal.OnWait([&] { seen = h.Row(17); });
  h.terminal.KeyAfter(1, key::kEsc);
  h.console.Say(17, 0, "background");
  EXPECT_FALSE(HASLO(h.console, "BELMOT"));
  EXPECT_EQ(seen.substr(0, 0), "");
  EXPECT_NE(seen.find("ZŁE  HASŁO !"), std::string::npos);
  EXPECT_EQ(h.screen().Text(17, 0, 10), "background");  // restored
}

TEST(GetHhhhhTest, MasksTheEntryAndEndsAtTenCharacters) {
  HeadlessConsole h;
  std::string shown;
  h.terminal.Type("abc");
  h.terminal.OnWait([&] { shown = h.screen().Text(19, 50, 10); });
  h.terminal.Type("defghij");
  h.terminal.Keys({'Z'});  // must stay unread
  EXPECT_EQ(GET_HHHHH(h.console), "ABCDEFGHIJ");
  EXPECT_EQ(h.screen().Text(19, 50, 10), "**********");
  EXPECT_TRUE(h.terminal.KeysLeft());
  // The tenth position is the field being read (blue on blue).
  EXPECT_EQ(shown, "********* ");
}

TEST(GetHhhhhTest, BackspaceTakesBackTheLastCharacter) {
  const struct {
    std::vector<int> keys;
    const char* result;
  } cases[] = {
      {{key::kBackspace, key::kBackspace, 'a', key::kEnter}, "A         "},
      {{'a', 'b', key::kBackspace, 'c', key::kEnter}, "AC        "},
      {{'a', key::kEsc}, "A         "},
  };
  for (const auto& c : cases) {
    HeadlessConsole h;
    for (int k : c.keys) h.terminal.Keys({k});
    EXPECT_EQ(GET_HHHHH(h.console, 5, 5), c.result);
    EXPECT_FALSE(h.console.HasHotKey(key::kBackspace));
    EXPECT_TRUE(h.console.confirm_mode());
  }
}

}  // namespace
}  // namespace stacja
