#include "console/dialogs.h"

#include <algorithm>
#include <functional>

#include "platform/cp852.h"
#include "console/form.h"
#include "platform/keys.h"

namespace stacja {

namespace {

constexpr int kTop = 15, kLeft = 30, kBottom = 19, kRight = 72;
constexpr int kSavedBottom = 20;  // the frame's shadow row is kept too

enum class OknoKind { kOneSecond, kSeconds, kStay };

// The window of a message: its text centred as the screens have it; a text
// longer than the window widens it to the text's ends (up to the screen's
// width, the rest cut) instead of running over its frame.
struct OknoFit {
  int left, right, col;
  std::string_view text;
};
OknoFit Fit(std::string_view text) {
  text = text.substr(0, 78);
  const int len = static_cast<int>(text.size());
  int col = std::max(1, OknoTextColumn(len));
  if (col + len > 79) col = 79 - len;
  return {std::min(kLeft, col - 1), std::max(kRight, col + len), col, text};
}

bool ShowOkno(Console& console, std::string_view text, OknoKind kind, int seconds) {
  const int row = console.Row(), col = console.Col();
  const ColourSetting colour = console.colour();
  Region saved;
  const OknoFit fit = Fit(text);
  bool keep = kind != OknoKind::kStay;
  if (keep) saved = console.SaveRegion(kTop, fit.left, kSavedBottom, fit.right);

  console.SetColour("");
  console.Clear(kTop, fit.left, kBottom, fit.right);
  std::string frame = "0/7", text_colour = "W+/N";
  if (kind == OknoKind::kSeconds && seconds != 1) {
    frame = "W+/R";
    text_colour = seconds == 0 ? "RG+/N" : "R+/N";
  }
  console.Box(kTop, fit.left, kBottom, fit.right, 2, frame);
  console.Say(17, fit.col, fit.text, text_colour);

  if (kind == OknoKind::kOneSecond) {
    console.Inkey(1);
  } else if (kind == OknoKind::kSeconds) {
    console.Inkey(seconds);  // 0 waits for a key
  }

  console.SetColour(colour);
  if (keep) console.RestoreRegion(saved);
  console.SetPos(row, col);
  return true;
}

// "    HASŁO : " and the masked entry.
std::string AskPassword(Console& console) {
  console.Say(19, 38, Cp852("    HASŁO : "), "7+/0");
  return GET_HHHHH(console, 19, 50);
}

std::string Normalise(std::string_view text) {
  std::string up = Cp852Upper(text);
  while (!up.empty() && up.back() == ' ') up.pop_back();
  return up;
}

}  // namespace

int OknoTextColumn(int length) { return 31 + (41 - length) / 2; }

bool MSG_OKNO(Console& console, std::string_view text) {
  return ShowOkno(console, text, OknoKind::kOneSecond, 1);
}

bool MSG_OKNO(Console& console, std::string_view text, int seconds) {
  return ShowOkno(console, text, OknoKind::kSeconds, seconds);
}

bool MSG_OKNO(Console& console, std::string_view text, StayOpen) {
  return ShowOkno(console, text, OknoKind::kStay, 0);
}

bool OKNO(Console& console, std::string_view text, std::string_view default_answer) {
  const OknoFit fit = Fit(text);
  const Region saved = console.SaveRegion(kTop, fit.left, kSavedBottom, fit.right);
  const ColourSetting colour = console.colour();
  const int row = console.Row(), col = console.Col();

  console.Clear(kTop, fit.left, kBottom, fit.right);
  console.Box(kTop, fit.left, kBottom, fit.right, 2, "0/7");
  console.Say(17, fit.col, fit.text, "W+/N");
  console.SetColour("");
  console.Clear(18, 37, 20, 65);
  console.Box(18, 37, 20, 65, 1);
  console.SetCursorVisible(true);
  console.Say(19, 38, "      [T/N]  ? ");
  const std::string answer = default_answer.empty() ? " " : std::string(default_answer.substr(0, 1));
  console.Say(19, 53, answer, console.IsColour() ? "W+/R" : "N/W");
  console.SetPos(19, 53);

  bool yes = false;
  while (true) {
    int k = console.Inkey(0);
    if (k == 'T' || k == 't') {
      yes = true;
      break;
    }
    if (k == 'N' || k == 'n') break;
    if (k == key::kEnter && answer != " ") {
      yes = Cp852Upper(answer) == "T";
      break;
    }
  }

  console.SetColour(colour);
  console.RestoreRegion(saved);
  console.SetPos(row, col);
  return yes;
}

bool HASLO(Console& console, std::string_view expected) {
  if (expected.empty()) return true;
  const Region saved = console.SaveRegion(kTop, kLeft, kSavedBottom, kRight);
  const int row = console.Row(), col = console.Col();
  console.ClearGets();
  console.SetCursorVisible(false);
  console.Clear(kTop, kLeft, kBottom, kRight);
  console.Box(kTop, kLeft, kBottom, kRight, 2, "0/7");
  console.Say(17, 37, Cp852("      PODAJ  HASŁO  !"), "7+/0");
  console.Clear(18, 37, 20, 65);
  console.Box(18, 37, 20, 65, 1);

  const std::string want = Normalise(expected);
  bool ok = Normalise(AskPassword(console)) == want;
  if (!ok) {
    console.Clear(17, 31, 17, 71);
    console.Say(17, 39, Cp852("       ZŁE  HASŁO !"), "7+/0");
    console.Bell();
    ok = Normalise(AskPassword(console)) == want;
  }
  console.RestoreRegion(saved);
  console.SetPos(row, col);
  return ok;
}

std::string GET_HHHHH(Console& console, int row, int col) {
  const bool confirm = console.confirm_mode();
  const ColourSetting colour = console.colour();
  console.set_confirm_mode(false);
  console.SetCursorVisible(true);
  console.SetColour("W+/B+,B+/B+");
  console.Say(row, col, std::string(10, ' '));
  std::function<void()> backspace_before =
      console.SetKey(key::kBackspace, [&console] { console.ClearGets(); });

  auto draw = [&](const std::string& collected) {
    std::string shown = collected.size() >= 10
                            ? std::string(10, '*')
                            : std::string(collected.size(), '*') + "_" +
                                  std::string(9 - collected.size(), ' ');
    console.Say(row, col, shown);
  };

  std::string collected;
  while (collected.size() < 10) {
    size_t used = collected.find_last_not_of(' ');
    used = used == std::string::npos ? 0 : used + 1;
    draw(collected);
    std::string one = " ";
    EntryForm form(console);
    form.Get(row, col + static_cast<int>(used), &one, "!");
    int ended_by = form.Read();
    collected += one.empty() ? " " : one.substr(0, 1);
    if (ended_by == key::kNone && console.LastKey() == key::kBackspace) {
      collected.pop_back();  // the blank of this round
      if (!collected.empty()) collected.pop_back();
    }
    draw(collected);
    if (ended_by == key::kEsc) break;
    if (ended_by == key::kEnter && console.LastKey() == key::kEnter) break;
  }

  console.SetKey(key::kBackspace, std::move(backspace_before));
  console.SetColour(colour);
  console.set_confirm_mode(confirm);
  console.SetCursorVisible(false);
  collected.resize(10, ' ');
  return collected;
}

}  // namespace stacja
