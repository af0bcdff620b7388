#include "console/memo_edit.h"

#include <algorithm>

#include "platform/keys.h"

namespace stacja {

namespace {

constexpr int kCtrlN = 14;
constexpr int kCtrlW = 23;  // the same code as Ctrl-End

class Memo {
 public:
  Memo(Console& console, const std::string& text, const MemoOptions& o)
      : console_(console), o_(o), lines_(SplitMemoLines(text)) {
    height_ = o.bottom - o.top + 1;
    width_ = o.right - o.left + 1;
    line_ = std::clamp(o.start.line - 1, 0, static_cast<int>(lines_.size()) - 1);
    col_ = std::clamp(o.start.column, 0, Len());
    top_ = std::max(0, line_ - std::clamp(o.start.row, 0, height_ - 1));
    left_ = std::max(0, col_ - std::clamp(o.start.win_col, 0, width_ - 1));
  }

  MemoResult Run(const std::string& original) {
    if (Hook(kMemoInit) == kMemoEnd) return {Joined(), true};
    bool idle_owed = true;
    while (true) {
      Draw();
      if (idle_owed && console_.NextKey() == key::kNone) {
        idle_owed = false;
        if (Hook(kMemoIdle) == kMemoEnd) return {Joined(), true};
        Draw();
      }
      const int k = console_.Inkey(0);
      if (k == key::kNone) continue;
      if (k == kCtrlW) return {Joined(), true};
      if (Handle(k)) {
        idle_owed = true;
        continue;
      }
      if (Hook(kMemoUnknown) == kMemoEnd) return {Joined(), true};
      if (k == key::kEsc) return {original, false};
    }
  }

 private:
  int Len() const { return static_cast<int>(lines_[line_].size()); }
  int Count() const { return static_cast<int>(lines_.size()); }

  MemoPlace Place() const {
    return {line_ + 1, col_, line_ - top_, col_ - left_};
  }

  int Hook(int mode) {
    if (!o_.hook) return kMemoDefault;
    const int answer = o_.hook(mode, Place());
    // The hook may have drawn over the screen (a prompt it restored) or
    // moved the cursor (the status line).
    return answer;
  }

  std::string Joined() const {
    std::string out;
    size_t total = 0;
    for (const auto& l : lines_) total += l.size() + 2;
    out.reserve(total);
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (i) out += "\r\n";
      out += lines_[i];
    }
    return out;
  }

  void Scroll() {
    if (line_ < top_) top_ = line_;
    if (line_ >= top_ + height_) top_ = line_ - height_ + 1;
    if (col_ < left_) left_ = col_;
    if (col_ >= left_ + width_) left_ = col_ - width_ + 1;
  }

  void Draw() {
    Scroll();
    const Attr attr = console_.colour().standard;
    Screen& s = console_.screen();
    for (int r = 0; r < height_; ++r) {
      const int i = top_ + r;
      std::string text;
      if (i < Count() && left_ < static_cast<int>(lines_[i].size())) {
        text = lines_[i].substr(left_, width_);
      }
      text.resize(width_, ' ');
      s.Write(o_.top + r, o_.left, text, attr);
    }
    console_.SetPos(o_.top + line_ - top_, o_.left + col_ - left_);
    console_.SetCursorVisible(true);
  }

  // count copies of ch at the cursor, unless the line would pass the
  // line length.
  void Insert(int count, char ch) {
    std::string& l = lines_[line_];
    if (static_cast<int>(l.size()) + count > o_.line_length) {
      console_.Bell();
      return;
    }
    l.insert(static_cast<size_t>(col_), static_cast<size_t>(count), ch);
    col_ += count;
  }

  void Type(unsigned char ch) {
    std::string& l = lines_[line_];
    if (!console_.insert_mode() && col_ < Len()) {
      l[col_++] = static_cast<char>(ch);
      return;
    }
    Insert(1, static_cast<char>(ch));
  }

  bool IsWordByte(int i) const { return lines_[line_][i] != ' '; }

  // Handles a key of the widget's own; false for any other.
  bool Handle(int k) {
    switch (k) {
      case key::kUp:
        if (line_ > 0) --line_;
        col_ = std::min(col_, Len());
        return true;
      case key::kDown:
        if (line_ + 1 < Count()) ++line_;
        col_ = std::min(col_, Len());
        return true;
      case key::kLeft:
        if (col_ > 0) {
          --col_;
        } else if (line_ > 0) {
          --line_;
          col_ = Len();
        }
        return true;
      case key::kRight:
        if (col_ < Len()) {
          ++col_;
        } else if (line_ + 1 < Count()) {
          ++line_;
          col_ = 0;
        }
        return true;
      case key::kCtrlLeft:
        while (col_ > 0 && !IsWordByte(col_ - 1)) --col_;
        while (col_ > 0 && IsWordByte(col_ - 1)) --col_;
        return true;
      case key::kCtrlRight:
        while (col_ < Len() && IsWordByte(col_)) ++col_;
        while (col_ < Len() && !IsWordByte(col_)) ++col_;
        return true;
      case key::kHome:
        col_ = 0;
        return true;
      case key::kEnd:
        col_ = Len();
        return true;
      case key::kPgUp:
        line_ = std::max(0, line_ - height_);
        top_ = std::max(0, top_ - height_);
        col_ = std::min(col_, Len());
        return true;
      case key::kPgDn:
        line_ = std::min(Count() - 1, line_ + height_);
        top_ = std::min(std::max(0, Count() - height_), top_ + height_);
        col_ = std::min(col_, Len());
        return true;
      case key::kCtrlPgUp:
        line_ = col_ = 0;
        return true;
      case key::kCtrlPgDn:
        line_ = Count() - 1;
        col_ = Len();
        return true;
      case key::kIns:
        console_.set_insert_mode(!console_.insert_mode());
        return true;
      case key::kEnter:
        if (console_.insert_mode()) {
          std::string tail = lines_[line_].substr(col_);
          lines_[line_].resize(col_);
          lines_.insert(lines_.begin() + line_ + 1, std::move(tail));
        } else if (line_ + 1 == Count()) {
          lines_.emplace_back();
        }
        ++line_;
        col_ = 0;
        return true;
      case key::kBackspace:
        if (col_ > 0) {
          lines_[line_].erase(--col_, 1);
        } else if (line_ > 0) {
          col_ = static_cast<int>(lines_[line_ - 1].size());
          lines_[line_ - 1] += lines_[line_];
          lines_.erase(lines_.begin() + line_);
          --line_;
        }
        return true;
      case key::kDel:
        if (col_ < Len()) {
          lines_[line_].erase(col_, 1);
        } else if (line_ + 1 < Count()) {
          lines_[line_] += lines_[line_ + 1];
          lines_.erase(lines_.begin() + line_ + 1);
        }
        return true;
      case key::kTab:
        Insert(o_.tab_width - col_ % o_.tab_width, ' ');
        return true;
      case kCtrlN:
        lines_.insert(lines_.begin() + line_, std::string());
        col_ = 0;
        return true;
      case key::kCtrlY:
        if (Count() == 1) {
          lines_[0].clear();
        } else {
          lines_.erase(lines_.begin() + line_);
          line_ = std::min(line_, Count() - 1);
        }
        col_ = std::min(col_, Len());
        return true;
      default:
        if (k >= 32 && k <= 255 && k != 127) {
          Type(static_cast<unsigned char>(k));
          return true;
        }
        return false;
    }
  }

  Console& console_;
  const MemoOptions& o_;
  std::vector<std::string> lines_;
  int height_, width_;
  int line_ = 0, col_ = 0;  // cursor in the text
  int top_ = 0, left_ = 0;  // first line and column shown
};

}  // namespace

std::vector<std::string> SplitMemoLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (true) {
    size_t at = text.find("\r\n", from);
    if (at == std::string::npos) {
      lines.push_back(text.substr(from));
      return lines;
    }
    lines.push_back(text.substr(from, at - from));
    from = at + 2;
  }
}

MemoResult MemoEdit(Console& console, const std::string& text, const MemoOptions& options) {
  Memo memo(console, text, options);
  return memo.Run(text);
}

}  // namespace stacja
