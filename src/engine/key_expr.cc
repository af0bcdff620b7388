#include "engine/key_expr.h"

#include <cctype>
#include <utility>

namespace stacja {

namespace {

bool IsNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace

// Recursive-descent parser over the grammar
//   expr := term { '+' term }
//   term := NAME [ '->' NAME ] | FUNCTION '(' expr ')'
class KeyExprParser {
 public:
  KeyExprParser(std::string_view text, const FieldLookup& lookup)
      : text_(text), lookup_(lookup) {}

  Status Run(KeyExpr* out) {
    Value value;
    Status s = ParseExpr(&value);
    if (!s.ok()) return s;
    SkipBlanks();
    if (pos_ != text_.size()) {
      return Error("unexpected '" + std::string(1, text_[pos_]) + "'");
    }
    KeyExpr result;
    result.text_ = std::string(text_);
    result.segments_ = std::move(value.segments);
    for (const auto& seg : result.segments_) {
      result.key_size_ += static_cast<int>(seg.length);
    }
    *out = std::move(result);
    return Status::Ok();
  }

 private:
  struct Value {
    char type = 'C';
    std::vector<KeyExpr::Segment> segments;
  };

  Status Error(const std::string& what) const {
    return Status::Corrupt("key expression \"" + std::string(text_) + "\": " +
                           what + " at column " + std::to_string(pos_ + 1));
  }

  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) {
      ++pos_;
    }
  }

  bool Accept(std::string_view token) {
    SkipBlanks();
    if (text_.substr(pos_, token.size()) != token) return false;
    pos_ += token.size();
    return true;
  }

  std::string ReadName() {
    SkipBlanks();
    size_t start = pos_;
    if (pos_ < text_.size() && IsNameStart(text_[pos_])) {
      while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    }
    return Upper(text_.substr(start, pos_ - start));
  }

  Status ParseExpr(Value* out) {
    Status s = ParseTerm(out);
    while (s.ok() && Accept("+")) {
      Value right;
      s = ParseTerm(&right);
      if (!s.ok()) break;
      if (out->type != 'C' || right.type != 'C') {
        return Error("'+' joins only character values (use DTOS for dates)");
      }
      out->segments.insert(out->segments.end(), right.segments.begin(),
                           right.segments.end());
    }
    return s;
  }

  Status ParseTerm(Value* out) {
    std::string name = ReadName();
    if (name.empty()) {
      return Error(pos_ < text_.size() ? "expected a field name"
                                       : "unexpected end");
    }
    if (Accept("(")) return ParseCall(name, out);
    if (Accept("->")) {  // alias: the field of that work area is meant
      name = ReadName();
      if (name.empty()) return Error("expected a field name after '->'");
    }
    std::optional<FieldRef> field = lookup_(name);
    if (!field) {
      return Status::NotFound("key expression \"" + std::string(text_) +
                              "\": no field " + name);
    }
    if (field->type != 'C' && field->type != 'D' && field->type != 'N' &&
        field->type != 'L') {
      return Error("field " + name + " has unsupported type " +
                   std::string(1, field->type));
    }
    out->type = field->type;
    out->segments = {{field->offset, field->length, field->type == 'D', false}};
    if (field->type == 'D' && field->length != 8) {
      return Error("date field " + name + " is not 8 bytes long");
    }
    return Status::Ok();
  }

  Status ParseCall(const std::string& function, Value* out) {
    if (function != "DTOS" && function != "DESCEND") {
      return Error("unsupported function " + function);
    }
    Status s = ParseExpr(out);
    if (!s.ok()) return s;
    if (!Accept(")")) return Error("expected ')'");
    if (function == "DTOS") {
      if (out->type != 'D') return Error("DTOS needs a date");
      out->type = 'C';
    } else {
      if (out->type != 'C') {
        return Error("DESCEND supports character values only");
      }
      for (auto& seg : out->segments) seg.descend = !seg.descend;
    }
    return Status::Ok();
  }

  std::string_view text_;
  const FieldLookup& lookup_;
  size_t pos_ = 0;
};

Status KeyExpr::Parse(std::string_view text, const FieldLookup& lookup,
                      KeyExpr* out) {
  return KeyExprParser(text, lookup).Run(out);
}

std::string KeyExpr::Evaluate(const char* record) const {
  std::string key;
  key.reserve(static_cast<size_t>(key_size_));
  for (const Segment& seg : segments_) {
    size_t start = key.size();
    key.append(record + seg.offset, seg.length);
    if (seg.date) {
      bool digits = true;
      for (size_t i = start; i < key.size(); ++i) {
        digits = digits && std::isdigit(static_cast<unsigned char>(key[i]));
      }
      if (!digits) key.replace(start, seg.length, seg.length, ' ');
    }
    if (seg.descend) {
      for (size_t i = start; i < key.size(); ++i) {
        key[i] = static_cast<char>((256 - static_cast<unsigned char>(key[i])) &
                                   0xFF);
      }
    }
  }
  return key;
}

}  // namespace stacja
