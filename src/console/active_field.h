#ifndef STACJA_CONSOLE_ACTIVE_FIELD_H_
#define STACJA_CONSOLE_ACTIVE_FIELD_H_

#include <string>
#include <string_view>

#include "console/picture.h"

namespace stacja {

// The field an entry form is reading, as a hot-key action sees it while it
// runs (Console::active_field()). The calculator reads the number from it
// and hands its result back through it; after the action the form shows
// the field's value again.
class ActiveField {
 public:
  virtual ~ActiveField() = default;

  // True when the field holds a number.
  virtual bool Numeric() const = 0;
  virtual const Picture& picture() const = 0;
  // The number the field shows now (typed but not yet taken counts), as
  // plain decimal text with the field's decimals: "4.85", "2", "-0.50".
  // Pre: Numeric().
  virtual std::string NumberText() const = 0;
  // Puts a number given as plain decimal text into the field, rounded to
  // the field's decimals, when it fits the field's picture; a field of
  // whole numbers takes only a whole number. False (the field unchanged)
  // otherwise. Pre: Numeric().
  virtual bool StoreNumber(std::string_view text) = 0;
};

}  // namespace stacja

#endif  // STACJA_CONSOLE_ACTIVE_FIELD_H_
