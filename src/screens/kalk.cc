#include "screens/kalk.h"

#include <algorithm>
#include <deque>
#include <functional>

#include "console/active_field.h"
#include "monitor/runtime.h"
#include "platform/keys.h"
#include "screens/decimal.h"

namespace stacja {

namespace {

constexpr int kWidth = 19;       // entry line and tape
constexpr int kTapeBottom = 22;  // the newest tape line
constexpr int kEntryRow = 23;
constexpr int kLabelRow = 24;
constexpr int kLeftmost = 1, kRightmost = 60;
constexpr const char* kCleared = "0";
constexpr const char* kStars = "*** *** *** *** ***";
constexpr std::string_view kDashes = "-------------------";

bool IsOperator(int k) { return k == '+' || k == '-' || k == '*' || k == '/'; }

// Groups of three from the right, blanks between.
std::string GroupLeft(std::string_view digits) {
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

// Groups of three from the left, blanks between.
std::string GroupRight(std::string_view digits) {
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && i % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

// The number a field hands the calculator: nothing for 0 and for a whole
// number 1-19 (a port, a probe count: no amount to work on); a fraction
// with at least 2 decimals (12.5 as 12.50).
std::string Preload(const Decimal& value) {
  if (value.IsZero()) return "";
  if (value.IsWhole()) {
    const std::string text = value.Text(0);
    if (!value.IsNegative() && text.size() <= 2 && std::stoi(text) <= 19) return "";
    return TRANS(text).size() <= kWidth ? text : "";
  }
  const std::string plain = value.Text();
  const int decimals = static_cast<int>(plain.size() - plain.find('.') - 1);
  const std::string text = value.Text(std::max(2, decimals));
  return TRANS(text).size() <= kWidth ? text : "";
}

class Calculator {
 public:
  explicit Calculator(Runtime& rt) : rt_(rt), c_(rt.console) {}

  void Run();

 private:
  std::string& Edited() { return editing_b_ ? b_ : a_; }
  // What the entry line shows when the calculator closes.
  const std::string& Shown() const { return b_ != kCleared ? b_ : a_; }
  int col() const { return rt_.LX_KALK; }

  void Clear(const std::string& preload);
  void Draw();
  void ShowEntry(const std::string& operand);
  void PushTape();
  void SayTape(const std::string& text);  // over row 22, blanks skipped
  void MarkTape(char k);                  // at the right end of row 22
  void Edit(int k);
  void OperatorStep(int k);
  // A := A op B; false (with the bell) on an overflow or a zero divisor.
  bool Apply();
  void Overflow();
  void Slide(int delta);
  void WriteBack();

  Runtime& rt_;
  Console& c_;
  Region screen_;
  std::string a_ = kCleared, b_ = kCleared;
  bool editing_b_ = false;
  char pending_ = '+';      // ' ': just finished with "="
  bool after_equals_ = false;
  bool overflow_ = false;   // operators are refused until C
  bool entered_ = false;    // the operator typed or computed something
  std::deque<std::string> tape_;  // back() is row 22
  std::string entry_ = kCleared;  // the operand on the entry line
  ActiveField* field_ = nullptr;
};

void Calculator::Clear(const std::string& preload) {
  a_ = preload.empty() ? kCleared : preload;
  b_ = kCleared;
  editing_b_ = false;
  pending_ = '+';
  after_equals_ = false;
  overflow_ = false;
  entered_ = false;
  tape_.assign(1, std::string(kWidth, ' '));
  Draw();
  ShowEntry(a_);
}

void Calculator::Draw() {
  c_.RestoreRegion(screen_);
  const bool colour = c_.IsColour();
  const int x = col();
  c_.screen().Fill(kTapeBottom, x - 1, kLabelRow, x + kWidth, ' ',
                   *ParseColourPair(colour ? "B/B" : "G/G"));
  c_.SayAttr(kLabelRow, x, "+ - * /  KALKULATOR", *ParseColourPair(colour ? "N/B" : "N/G"));
  const Attr paper = *ParseColourPair("N/W");
  int row = kTapeBottom - static_cast<int>(tape_.size()) + 1;
  for (const std::string& line : tape_) c_.SayAttr(row++, x, line, paper);
  ShowEntry(entry_);
}

void Calculator::ShowEntry(const std::string& operand) {
  entry_ = operand;
  c_.SayAttr(kEntryRow, col(), TRANS(operand), *ParseColourPair("W+/RB"));
}

void Calculator::PushTape() {
  tape_.push_back(std::string(kWidth, ' '));
  // Rows 0-22: the oldest line scrolls off the top of the screen.
  if (tape_.size() > kTapeBottom + 1) tape_.pop_front();
  Draw();
}

void Calculator::SayTape(const std::string& text) {
  std::string& line = tape_.back();
  // The line under an operand is drawn as it is, not as a number.
  const std::string shown = text == kDashes ? text : TRANS(text);
  const size_t from = shown.size() > line.size() ? shown.size() - line.size() : 0;
  for (size_t i = from; i < shown.size(); ++i) {
    if (shown[i] != ' ') line[line.size() - (shown.size() - i)] = shown[i];
  }
  Draw();
}

void Calculator::MarkTape(char k) {
  tape_.back()[kWidth - 1] = k;
  Draw();
}

void Calculator::Edit(int k) {
  if (pending_ == ' ' || overflow_) return;
  std::string& operand = Edited();
  const std::string before = operand;
  const size_t length = operand.size();
  entered_ = true;
  if (k == '0') {
    if (operand != "0" && length < kWidth) operand += '0';
  } else if (k >= '1' && k <= '9') {
    if (operand == "0") {
      operand = std::string(1, static_cast<char>(k));
    } else if (length < kWidth) {
      operand += static_cast<char>(k);
    }
  } else if (k == '.') {
    if (operand.find('.') == std::string::npos && length < kWidth) operand += '.';
  } else if (k == key::kBackspace) {
    if (length > 1) {
      operand.pop_back();
    } else {
      operand = kCleared;
    }
  }
  // A digit more than the entry line shows (a sixteenth one) is refused.
  if (TRANS(operand).size() > kWidth || !Decimal::Parse(operand)) operand = before;
  ShowEntry(operand);
}

void Calculator::Overflow() {
  overflow_ = true;
  a_ = std::string(kWidth, '*');  // shown as kStars
  c_.Bell();
}

bool Calculator::Apply() {
  const Decimal a = *Decimal::Parse(a_), b = *Decimal::Parse(b_);
  std::optional<Decimal> r;
  switch (pending_) {
    case '+':
      r = a.Add(b);
      break;
    case '-':
      r = a.Subtract(b);
      break;
    case '*':
      r = a.Multiply(b);
      break;
    case '/':
      if (b.IsZero()) {
        // Nothing is divided: the divisor stays on the entry line to be
        // corrected.
        c_.Bell();
        return false;
      }
      r = a.Divide(b);
      break;
  }
  // Rounded to 6 decimals, fewer when the entry line cannot show them all;
  // beyond 15 digits (14 below zero) it is an overflow.
  bool fits = false;
  if (r) {
    for (int decimals = 6; decimals >= 0 && !fits; --decimals) {
      const Decimal rounded = r->Rounded(decimals);
      const std::string text = rounded.Text();
      if (TRANS(text).size() <= kWidth) {
        a_ = text;
        fits = true;
      }
    }
  }
  entered_ = true;
  if (!fits) Overflow();
  return true;
}

void Calculator::OperatorStep(int k) {
  if (overflow_) {
    c_.Bell();
    return;
  }
  const bool is_operator = IsOperator(k);
  if (!editing_b_) {
    if (a_ == kCleared) {
      if (k == '-') {
        pending_ = '-';
        MarkTape('-');
      } else if (k == '+') {
        if (pending_ == '-') MarkTape(' ');
        pending_ = '+';
      }
      ShowEntry(a_);
      return;
    }
    if (!is_operator) return;
    if (pending_ == '-') {
      a_ = a_[0] == '-' ? a_.substr(1) : "-" + a_;
      if (TRANS(a_).size() > kWidth) {
        Overflow();
        ShowEntry(a_);
        return;
      }
    }
    SayTape(a_);
    PushTape();
    MarkTape(static_cast<char>(k));
    pending_ = static_cast<char>(k);
    b_ = kCleared;
    editing_b_ = true;
    ShowEntry(b_);
    return;
  }
  if (is_operator) {
    if (pending_ == ' ') {
      PushTape();
      SayTape(a_);
      PushTape();
      MarkTape(static_cast<char>(k));
    } else if (b_ != kCleared) {
      const std::string operand = b_;
      if (!Apply()) return;
      PushTape();
      SayTape(operand);
      PushTape();
      SayTape(std::string(kDashes));
      PushTape();
      SayTape(a_);
      PushTape();
      if (overflow_) {
        ShowEntry(a_);
        return;
      }
    }
    MarkTape(static_cast<char>(k));
    b_ = kCleared;
    ShowEntry(b_);
    pending_ = static_cast<char>(k);
    return;
  }
  // "=" or Enter.
  if (b_ == kCleared || pending_ == ' ') return;
  const std::string operand = b_;
  if (!Apply()) return;
  PushTape();
  SayTape(operand);
  PushTape();
  SayTape(std::string(kDashes));
  b_ = kCleared;
  ShowEntry(a_);
  // The next key decides: an operator goes on from the result, anything
  // else ends this calculation (digits are then ignored until an
  // operator, C or Esc).
  after_equals_ = !overflow_;
}

void Calculator::Slide(int delta) {
  const int to = col() + delta;
  if (to < kLeftmost || to > kRightmost) return;
  rt_.LX_KALK = to;
  Draw();
}

void Calculator::WriteBack() {
  if (field_ == nullptr || !entered_ || overflow_) return;
  if (!field_->StoreNumber(Shown())) c_.Bell();  // does not fit the field
}

void Calculator::Run() {
  c_.ClearTypeahead();
  const int row = c_.Row(), column = c_.Col();
  const bool cursor = c_.CursorVisible();
  const ColourSetting colour = c_.colour();
  screen_ = c_.SaveRegion(0, 0, kScreenRows - 1, kScreenCols - 1);

  std::string preload;
  field_ = c_.active_field();
  if (field_ != nullptr && !field_->Numeric()) field_ = nullptr;
  if (field_ != nullptr) {
    if (const auto value = Decimal::Parse(field_->NumberText())) preload = Preload(*value);
  }
  Clear(preload);
  c_.SetCursorVisible(false);

  while (true) {
    int k = c_.Inkey(0);
    if (k == ',') k = '.';
    if (after_equals_) {
      after_equals_ = false;
      if (IsOperator(k)) {
        pending_ = static_cast<char>(k);
        PushTape();
        SayTape(a_);
        PushTape();
        MarkTape(static_cast<char>(k));
      } else {
        pending_ = ' ';
      }
    }
    if (IsOperator(k) || k == '=' || k == key::kEnter) {
      OperatorStep(k);
    } else if ((k >= '0' && k <= '9') || k == '.' || k == key::kBackspace) {
      Edit(k);
    } else if (k == 'c' || k == 'C') {
      Clear("");
    } else if (k == 'm' || k == 'M') {
      if (!overflow_) rt_.M_KALK = Shown();
    } else if (k == 'n' || k == 'N') {
      if (!rt_.M_KALK.empty() && !overflow_) {
        c_.PushKey(key::kEnter);
        for (char ch : rt_.M_KALK) c_.PushKey(static_cast<unsigned char>(ch));
        rt_.M_KALK.clear();
      }
    } else if (k == key::kLeft) {
      Slide(-1);
    } else if (k == key::kRight) {
      Slide(+1);
    } else if (k == key::kEsc) {
      break;
    }
  }

  c_.RestoreRegion(screen_);
  c_.SetColour(colour);
  c_.SetPos(row, column);
  // The cursor as it was: on over an entry form, off over a list.
  c_.SetCursorVisible(cursor);
  WriteBack();
  c_.ClearTypeahead();
}

}  // namespace

std::string TRANS(std::string_view operand) {
  if (operand.find('*') != std::string_view::npos) return kStars;
  std::string_view sign = operand.substr(0, operand[0] == '-' ? 1 : 0);
  std::string_view rest = operand.substr(sign.size());
  const size_t point = rest.find('.');
  std::string text = std::string(sign) + GroupLeft(rest.substr(0, point));
  if (point != std::string_view::npos) text += "." + GroupRight(rest.substr(point + 1));
  if (text.size() < kWidth) text.insert(0, kWidth - text.size(), ' ');
  return text;
}

bool KALKULATOR(Runtime& rt) {
  Calculator(rt).Run();
  return true;
}

void KALK(Runtime& rt) {
  // Alt-K is unbound while the calculator runs: it cannot open inside
  // itself (nor in a screen opened from it).
  std::function<void()> bound = rt.console.SetKey(key::kAltK, {});
  KALKULATOR(rt);
  if (bound) rt.console.SetKey(key::kAltK, std::move(bound));
}

}  // namespace stacja
