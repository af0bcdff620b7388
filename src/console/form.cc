#include "console/form.h"

#include <cmath>
#include <cstdlib>

#include "console/active_field.h"
#include "platform/keys.h"

namespace stacja {

namespace {

bool IsNumeric(const FieldVar& var) { return !std::holds_alternative<std::string*>(var); }

double NumberOf(const FieldVar& var) {
  if (auto* i = std::get_if<int*>(&var)) return **i;
  if (auto* d = std::get_if<double*>(&var)) return **d;
  return 0;
}

// Parses an edited number buffer: blanks ignored, a lone sign or nothing is
// zero.
double ParseNumber(const std::string& buffer) {
  std::string compact;
  for (char ch : buffer) {
    if (ch != ' ' && ch != ',') compact += ch;
  }
  if (compact.empty() || compact == "-" || compact == "+" || compact == ".") return 0;
  return std::strtod(compact.c_str(), nullptr);
}

// Decimals a number field keeps: its picture's, or for one without a mask
// the default of its kind.
int DecimalsOf(const FieldVar& var, const Picture& picture) {
  if (picture.has_mask()) return std::holds_alternative<int*>(var) ? 0 : picture.Decimals();
  return std::holds_alternative<int*>(var) ? 0 : 2;
}

std::string Trimmed(std::string text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "0";
  return text.substr(first);
}

}  // namespace

// The field being edited, lent to a hot key's action.
class EntryForm::Access : public ActiveField {
 public:
  Access(EntryForm& form, Field& field, const std::string& buffer, bool changed)
      : form_(form), field_(field), buffer_(buffer), changed_(changed) {}

  bool stored() const { return stored_; }

  bool Numeric() const override { return IsNumeric(field_.var); }
  const Picture& picture() const override { return field_.picture; }
  std::string NumberText() const override {
    const double shown = changed_ ? ParseNumber(buffer_) : NumberOf(field_.var);
    return Trimmed(FormatNumber(shown, 40, DecimalsOf(field_.var, field_.picture)));
  }
  bool StoreNumber(std::string_view text) override {
    if (!Numeric()) return false;
    const double value = std::strtod(std::string(text).c_str(), nullptr);
    if (std::holds_alternative<int*>(field_.var) && value != std::floor(value)) return false;
    // The field's own display decides what fits; the value is taken back
    // from it, so the field holds exactly what it shows.
    double before = NumberOf(field_.var);
    SetNumber(value);
    const std::string shown = form_.DisplayText(field_);
    if (shown.find('*') != std::string::npos) {
      SetNumber(before);
      return false;
    }
    SetNumber(ParseNumber(shown));
    if (field_.picture.blank_when_zero() && shown.find_first_not_of(' ') == std::string::npos) {
      SetNumber(0);
    }
    stored_ = true;
    return true;
  }

 private:
  void SetNumber(double value) {
    if (auto* i = std::get_if<int*>(&field_.var)) **i = static_cast<int>(value);
    if (auto* d = std::get_if<double*>(&field_.var)) **d = value;
  }

  EntryForm& form_;
  Field& field_;
  const std::string& buffer_;
  bool changed_;
  bool stored_ = false;
};

void EntryForm::Get(int row, int col, FieldVar var, std::string_view picture,
                    std::function<bool()> valid) {
  Field f{row, col, var, Picture(picture), std::move(valid), console_.colour(), 0};
  f.width = static_cast<int>(DisplayText(f).size());
  fields_.push_back(std::move(f));
  Show(fields_.back(), false, DisplayText(fields_.back()));
  console_.SetPos(row, col + fields_.back().width);
}

std::string EntryForm::DisplayText(const Field& f) const {
  if (auto* s = std::get_if<std::string*>(&f.var)) {
    std::string text = f.picture.Format(**s);
    return text;
  }
  double n = NumberOf(f.var);
  if (!f.picture.has_mask()) {
    // Whole numbers without a picture: as wide as their digits need.
    return FormatNumber(n, std::holds_alternative<int*>(f.var) ? 10 : 12,
                        std::holds_alternative<int*>(f.var) ? 0 : 2);
  }
  return f.picture.Format(n);
}

void EntryForm::Show(const Field& f, bool active, const std::string& buffer) {
  Attr attr = active ? f.colours.enhanced : f.colours.unselected;
  console_.SayAttr(f.row, f.col, buffer, attr);
}

void EntryForm::Assign(Field& f, const std::string& buffer) {
  if (auto* s = std::get_if<std::string*>(&f.var)) {
    // Literal characters of the mask are not part of the value.
    std::string value;
    for (size_t i = 0; i < buffer.size(); ++i) {
      if (f.picture.IsEditable(i)) value += buffer[i];
    }
    **s = value;
  } else if (auto* i = std::get_if<int*>(&f.var)) {
    **i = static_cast<int>(ParseNumber(buffer));
  } else if (auto* d = std::get_if<double*>(&f.var)) {
    **d = ParseNumber(buffer);
  }
}

int EntryForm::Read() {
  if (fields_.empty()) return key::kEnter;
  console_.TakeClearGets();  // nothing from before this form ends it
  size_t active = 0;
  bool just_activated = true;
  // The active field's value when it became active, for Esc.
  std::string saved_text;
  int saved_int = 0;
  double saved_double = 0;
  while (true) {
    Field& f = fields_[active];
    if (just_activated) {
      if (auto* s = std::get_if<std::string*>(&f.var)) saved_text = **s;
      if (auto* i = std::get_if<int*>(&f.var)) saved_int = **i;
      if (auto* d = std::get_if<double*>(&f.var)) saved_double = **d;
      just_activated = false;
    }
    int k = EditField(f);
    if (k == key::kEsc) {
      if (auto* s = std::get_if<std::string*>(&f.var)) **s = saved_text;
      if (auto* i = std::get_if<int*>(&f.var)) **i = saved_int;
      if (auto* d = std::get_if<double*>(&f.var)) **d = saved_double;
      Show(f, false, DisplayText(f));
      return key::kEsc;
    }
    if (k == key::kNone) {  // ended by a hot key
      Show(f, false, DisplayText(f));
      return key::kNone;
    }
    if (f.valid && !f.valid()) continue;  // the field cannot be left
    Show(f, false, DisplayText(f));
    size_t next = active;
    switch (k) {
      case key::kUp:
        if (active > 0) next = active - 1;
        break;
      case key::kPgDn:
        return k;
      case key::kDown:
        if (active + 1 < fields_.size()) next = active + 1;
        break;
      default:  // Enter, or a full field with confirm mode off
        if (active + 1 == fields_.size()) return k;
        next = active + 1;
        break;
    }
    just_activated = next != active;
    active = next;
  }
}

int EntryForm::EditField(Field& f) {
  const bool numeric = IsNumeric(f.var);
  std::string buffer = DisplayText(f);
  const int width = static_cast<int>(buffer.size());
  auto editable = [&](int pos) { return pos < width && f.picture.IsEditable(pos); };
  auto first_editable = [&] {
    int p = 0;
    while (p < width && !editable(p)) ++p;
    return p;
  };
  auto next_editable = [&](int p) {
    ++p;
    while (p < width && !editable(p)) ++p;
    return p;
  };
  auto prev_editable = [&](int p) {
    int q = p - 1;
    while (q >= 0 && !editable(q)) --q;
    return q < 0 ? p : q;
  };
  auto last_editable = [&] {
    int p = width - 1;
    while (p > 0 && !editable(p)) --p;
    return p;
  };
  int pos = first_editable();
  bool changed = false;

  while (true) {
    Show(f, true, buffer);
    console_.SetPos(f.row, f.col + (pos < width ? pos : width - 1));
    int k = console_.Inkey(0);
    if (console_.HasHotKey(k)) {
      Access access(*this, f, buffer, changed);
      {
        Console::ActiveFieldScope scope(console_, &access);
        console_.RunHotKey(k);
      }
      if (access.stored()) {
        // The action put a number into the field: show it and edit on
        // from it.
        buffer = DisplayText(f);
        changed = false;
        pos = first_editable();
      }
      if (console_.TakeClearGets()) return key::kNone;
      continue;
    }
    switch (k) {
      case key::kEnter:
      case key::kDown:
      case key::kUp:
      case key::kPgDn:
        if (changed) Assign(f, buffer);
        return k;
      case key::kEsc:
        return k;
      case key::kLeft:
        pos = prev_editable(pos >= width ? width : pos);
        continue;
      case key::kRight:
        if (pos < width) pos = std::min(next_editable(pos), last_editable());
        continue;
      case key::kHome:
        pos = first_editable();
        continue;
      case key::kEnd:
        pos = last_editable();
        continue;
      case key::kIns:
        console_.set_insert_mode(!console_.insert_mode());
        continue;
      case key::kCtrlY:
        for (int p = pos; p < width; ++p) {
          if (editable(p)) buffer[p] = ' ';
        }
        changed = true;
        continue;
      case key::kBackspace:
      case key::kDel: {
        int at = pos;
        if (k == key::kBackspace) {
          int q = prev_editable(pos >= width ? width : pos);
          if (q == pos || !editable(q)) continue;
          at = q;
          pos = q;
        }
        if (!editable(at)) continue;
        // Close the gap within the run of editable positions.
        int p = at;
        while (editable(next_editable(p)) && next_editable(p) == p + 1) {
          buffer[p] = buffer[p + 1];
          ++p;
        }
        buffer[p] = ' ';
        changed = true;
        continue;
      }
      default:
        break;
    }
    if (k < 32 || k > 255 || pos >= width) continue;
    unsigned char ch = static_cast<unsigned char>(k);
    if (!f.picture.Accepts(pos, ch, numeric)) continue;
    if (numeric && !changed) {
      // Typing into a number starts it afresh.
      for (int p = 0; p < width; ++p) {
        if (editable(p)) buffer[p] = ' ';
      }
      pos = first_editable();
    }
    if (numeric && ch == '.') {
      int dot = static_cast<int>(f.picture.mask().find('.'));
      if (dot <= 0) continue;  // a whole number has no decimals to go to
      {
        // The integer part typed so far moves to the right of the point's
        // left side; the cursor goes to the decimals.
        std::string digits;
        for (int p = 0; p < dot; ++p) {
          if (buffer[p] != ' ') digits += buffer[p];
        }
        for (int p = 0; p < dot; ++p) buffer[p] = ' ';
        int start = dot - static_cast<int>(digits.size());
        for (size_t i = 0; i < digits.size() && start + static_cast<int>(i) >= 0; ++i) {
          buffer[start + i] = digits[i];
        }
        buffer[dot] = '.';
        pos = next_editable(dot);
        changed = true;
        continue;
      }
    }
    ch = f.picture.Convert(pos, ch);
    if (console_.insert_mode()) {
      int p = pos;
      while (next_editable(p) < width && next_editable(p) == p + 1) ++p;
      for (int q = p; q > pos; --q) buffer[q] = buffer[q - 1];
    }
    buffer[pos] = static_cast<char>(ch);
    changed = true;
    int next = next_editable(pos);
    if (next >= width) {
      if (!console_.confirm_mode()) {
        Assign(f, buffer);
        return key::kEnter;  // a full field moves on
      }
      pos = width;  // full: further typing waits for a move
    } else {
      pos = next;
    }
  }
}

}  // namespace stacja
