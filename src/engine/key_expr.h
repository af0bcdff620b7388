#ifndef STACJA_ENGINE_KEY_EXPR_H_
#define STACJA_ENGINE_KEY_EXPR_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace stacja {

// Where a field lives in a table's record buffer.
struct FieldRef {
  size_t offset = 0;  // from the start of the record buffer
  size_t length = 0;
  char type = 'C';  // 'C', 'N', 'D' or 'L'
};

// Resolves an upper-case field name; nullopt when the table has no such field.
using FieldLookup =
    std::function<std::optional<FieldRef>(std::string_view upper_name)>;

// The key expression of an index, compiled against one table's fields.
//
// Understood forms (names and functions in any letter case, blanks anywhere
// between tokens):
//   NAME, ALIAS->NAME         a field: its raw bytes; a date field gives the
//                             8 characters YYYYMMDD
//   DTOS(datefield)           8 characters YYYYMMDD, 8 blanks for an empty
//                             (or unreadable) date
//   DESCEND(character expr)   each byte b becomes (256 - b) mod 256, so the
//                             index runs in reverse order of that part
//   a + b + ...               character parts joined
// Numeric and logical fields are accepted only as the whole expression, as
// their raw text. Anything else is rejected rather than guessed at, because a
// key computed differently from the other programs' would make them and us
// disagree about where a record sits in the shared index.
class KeyExpr {
 public:
  KeyExpr() = default;

  // Compiles `text`. Unknown field → NotFound naming it; syntax or type
  // errors → Corrupt describing the problem. `out` is untouched on failure.
  static Status Parse(std::string_view text, const FieldLookup& lookup,
                      KeyExpr* out);

  // The key of a record. Pre: `record` holds at least every field the
  // expression names (the table's full record buffer).
  std::string Evaluate(const char* record) const;

  // Bytes in every key this expression produces.
  int KeySize() const { return key_size_; }
  // The expression as it was given.
  const std::string& text() const { return text_; }

 private:
  // The compiled expression is a flat list of field slices: DESCEND spreads
  // over a join byte by byte, so nesting never needs to be kept.
  struct Segment {
    size_t offset = 0;
    size_t length = 0;
    bool date = false;     // validated as YYYYMMDD, else blanks
    bool descend = false;  // bytes complemented
  };

  std::string text_;
  std::vector<Segment> segments_;
  int key_size_ = 0;

  friend class KeyExprParser;
};

}  // namespace stacja

#endif  // STACJA_ENGINE_KEY_EXPR_H_
