#include "console/menu.h"

#include "platform/cp852.h"
#include "platform/keys.h"

namespace stacja {

namespace {

unsigned char FirstNonBlank(const std::string& text) {
  for (char ch : text) {
    if (ch != ' ') return static_cast<unsigned char>(ch);
  }
  return 0;
}

}  // namespace

int MenuTo(Console& console, const std::vector<MenuPrompt>& prompts, int& choice) {
  const int n = static_cast<int>(prompts.size());
  if (n == 0) {
    choice = 0;
    return 0;
  }
  int current = choice < 1 ? 1 : (choice > n ? n : choice);
  auto paint = [&](int item, bool lit) {
    const MenuPrompt& p = prompts[item - 1];
    Attr attr = lit ? console.colour().enhanced : console.colour().standard;
    console.SayAttr(p.row, p.col, p.text, attr);
  };
  for (int i = 1; i <= n; ++i) paint(i, false);

  int result = -1;
  while (result < 0) {
    paint(current, true);
    console.SetPos(prompts[current - 1].row, prompts[current - 1].col);
    int k = console.Inkey(0);
    int next = current;
    switch (k) {
      case key::kDown:
      case key::kRight:
        next = current == n ? 1 : current + 1;
        break;
      case key::kUp:
      case key::kLeft:
        next = current == 1 ? n : current - 1;
        break;
      case key::kHome:
        next = 1;
        break;
      case key::kEnd:
        next = n;
        break;
      case key::kEnter:
      case key::kPgUp:
      case key::kPgDn:
        result = current;
        break;
      case key::kEsc:
        result = 0;
        break;
      default:
        if (console.RunHotKey(k)) break;
        if (k > 32 && k < 256) {
          unsigned char want = Cp852Upper(static_cast<unsigned char>(k));
          for (int i = 1; i <= n; ++i) {
            if (Cp852Upper(FirstNonBlank(prompts[i - 1].text)) == want) {
              next = i;
              result = i;
              break;
            }
          }
        }
        break;
    }
    if (next != current) {
      paint(current, false);
      current = next;
    }
  }
  if (result > 0) paint(result, true);
  choice = result;
  return result;
}

}  // namespace stacja
