#include "console/memo_edit.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/headless_console.h"
#include "platform/keys.h"

namespace stacja {
namespace {

constexpr int kCtrlN = 14;
constexpr int kCtrlW = 23;

struct EditCase {
  const char* name;
  std::string text;
  std::vector<int> keys;  // Ctrl-W is added
  std::string result;
  bool insert = true;
};

MemoResult Edit(HeadlessConsole& h, const std::string& text, std::vector<int> keys,
                MemoOptions o = {}) {
  for (int k : keys) h.terminal.Keys({k});
  return MemoEdit(h.console, text, o);
}

TEST(MemoEditTest, KeysEditTheText) {
  const EditCase cases[] = {
      {"typing inserts", "ab", {key::kRight, 'X'}, "aXb"},
      {"overwrite", "ab", {'X'}, "Xb", false},
      {"overwrite past the end appends", "a", {key::kEnd, 'X'}, "aX", false},
      {"Enter splits the line", "abcd", {key::kRight, key::kRight, key::kEnter}, "ab\r\ncd"},
      {"Backspace at a line start joins", "ab\r\ncd", {key::kDown, key::kBackspace}, "abcd"},
      {"Del at a line end joins", "ab\r\ncd", {key::kEnd, key::kDel}, "abcd"},
      {"Ctrl-Y deletes the line", "a\r\nb\r\nc", {key::kDown, key::kCtrlY}, "a\r\nc"},
      {"Ctrl-Y on the only line empties it", "abc", {key::kCtrlY}, ""},
      {"Ctrl-N inserts a line", "a\r\nb", {key::kDown, kCtrlN, 'X'}, "a\r\nX\r\nb"},
      {"Tab goes to the next stop of 4", "ab", {key::kEnd, key::kTab, 'X'}, "ab  X"},
      {"Down keeps the column within the line", "abcdef\r\nab", {key::kEnd, key::kDown, 'X'},
       "abcdef\r\nabX"},
      {"Ctrl-PgDn goes to the end", "a\r\nb\r\ncc", {key::kCtrlPgDn, 'X'}, "a\r\nb\r\nccX"},
      {"Left wraps to the line above", "ab\r\ncd", {key::kDown, key::kLeft, 'X'}, "abX\r\ncd"},
  };
  for (const auto& c : cases) {
    HeadlessConsole h;
    h.console.set_insert_mode(c.insert);
    std::vector<int> keys = c.keys;
    keys.push_back(kCtrlW);
    MemoResult r = Edit(h, c.text, keys);
    EXPECT_TRUE(r.saved) << c.name;
    EXPECT_EQ(r.text, c.result) << c.name;
  }
}

TEST(MemoEditTest, BytesAndLongLinesComeBackUnchanged) {
  // A 174-character line (the tank grid with ten probes), printer escapes,
  // a form feed, a lone CR and a lone LF, and a last line without a line
  // end: nothing is cut, wrapped or translated.
  const std::string text = std::string(174, 'g') + "\r\n\x1b&l0O\x1b(s4101T\r\n\x0c\r\na\rb\nc\r\n" +
                           "\x1a ost";
  HeadlessConsole h;
  MemoResult r = Edit(h, text, {key::kDown, key::kDown, key::kDown, key::kEnd, kCtrlW});
  EXPECT_EQ(r.text, text);
  // Control bytes are in the window's cells as they are; the terminal shows
  // their glyphs.
  EXPECT_EQ(h.screen().At(2, 1).ch, 0x1b);
  EXPECT_EQ(h.screen().At(3, 1).ch, 0x0c);
}

TEST(MemoEditTest, TypingStopsAtTheLineLengthButLongerLinesStayWhole) {
  HeadlessConsole h;
  MemoOptions o;
  o.line_length = 160;
  MemoResult r = Edit(h, std::string(160, 'a') + "\r\n" + std::string(174, 'b'),
                      {key::kEnd, 'X', key::kDown, key::kEnd, 'Y', key::kBackspace, kCtrlW}, o);
  EXPECT_EQ(r.text, std::string(160, 'a') + "\r\n" + std::string(173, 'b'));
  EXPECT_EQ(h.terminal.bells(), 2);
}

TEST(MemoEditTest, WindowScrollsSidewaysAndDown) {
  HeadlessConsole h;
  MemoOptions o;  // rows 1-22, columns 1-78
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "L" + std::to_string(i) + "\r\n";
  text += std::string(150, '-') + "KONIEC";
  Edit(h, text, {key::kCtrlPgDn, kCtrlW}, o);
  // The last line's end is in view at the window's bottom row.
  EXPECT_EQ(h.screen().Text(22, 1, 78), std::string(71, '-') + "KONIEC ");
  EXPECT_EQ(h.screen().Text(1, 1, 3), "   ");  // "L20" scrolled sideways out of view
  EXPECT_EQ(h.console.Row(), 22);
  EXPECT_EQ(h.console.Col(), 78);
}

TEST(MemoEditTest, HookSeesStartKeysAndCanEndTheWidget) {
  HeadlessConsole h;
  std::vector<std::pair<int, MemoPlace>> calls;
  MemoOptions o;
  o.start = {2, 1, 0, 0};
  o.hook = [&](int mode, const MemoPlace& p) {
    calls.push_back({mode, p});
    return mode == kMemoUnknown && h.console.LastKey() == key::kF5 ? kMemoEnd : kMemoDefault;
  };
  h.terminal.KeyAfter(100, 'X');
  h.terminal.Keys({key::kAltP});  // at once after 'X'
  h.terminal.KeyAfter(200, key::kF5);
  MemoResult r = MemoEdit(h.console, "ab\r\ncd", o);
  EXPECT_TRUE(r.saved);
  EXPECT_EQ(r.text, "ab\r\ncXd");
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].first, kMemoInit);
  EXPECT_EQ(calls[0].second.line, 2);
  EXPECT_EQ(calls[0].second.column, 1);
  EXPECT_EQ(calls[1].first, kMemoIdle);  // before the first key
  // 'X' was followed at once by Alt-P: no idle call between them.
  EXPECT_EQ(calls[2].first, kMemoUnknown);
  EXPECT_EQ(calls[2].second.column, 2);
  EXPECT_EQ(calls[3].first, kMemoIdle);
  EXPECT_EQ(calls[4].first, kMemoUnknown);
}

TEST(MemoEditTest, EscWithoutTheHookGivesBackTheOriginal) {
  HeadlessConsole h;
  MemoResult r = Edit(h, "abc", {'X', key::kEsc});
  EXPECT_FALSE(r.saved);
  EXPECT_EQ(r.text, "abc");
}

}  // namespace
}  // namespace stacja
