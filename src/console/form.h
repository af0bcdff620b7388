#ifndef STACJA_CONSOLE_FORM_H_
#define STACJA_CONSOLE_FORM_H_

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "console/colour.h"
#include "console/console.h"
#include "console/picture.h"

namespace stacja {

// The variable an entry field edits.
using FieldVar = std::variant<std::string*, int*, double*>;

// An entry form: fields are shown when added, then Read() lets the operator
// edit them one at a time.
//
// Keys while reading: Enter or Down go to the next field, Enter on the last
// field ends the form (Down there stays); Up goes back (not past the first);
// PgDn ends the form; Esc leaves it, the active field regaining the value it
// had when it became active and the fields already left keeping theirs. A
// field whose condition is false cannot be left except by Esc. Left, Right,
// Home, End, Backspace, Del, Ctrl-Y and Ins edit inside the field. Typing
// inserts (insert mode, toggled by Ins) or overwrites; with confirm mode on
// a full field waits for Enter, with it off a full field moves on. Hot keys
// run inside; a hot key that calls Console::ClearGets ends the form. While
// a hot key's action runs, the field being edited is the console's active
// field (console/active_field.h); a number the action stores into it is
// shown at once and the editing goes on from it.
class EntryForm {
 public:
  explicit EntryForm(Console& console) : console_(console) {}

  // Adds a field at row, col and shows it in the unselected colour of the
  // current colour setting (which the field keeps); the cursor ends after
  // the field. valid, when given, must hold before the field can be left.
  void Get(int row, int col, FieldVar var, std::string_view picture = {},
           std::function<bool()> valid = {});

  // Reads the form; returns the key that ended it (Esc when it was left,
  // 0 when a hot key ended it). Pre: at least one field.
  int Read();

  int field_count() const { return static_cast<int>(fields_.size()); }

 private:
  struct Field {
    int row, col;
    FieldVar var;
    Picture picture;
    std::function<bool()> valid;
    ColourSetting colours;
    int width;
  };

  class Access;

  std::string DisplayText(const Field& f) const;
  void Show(const Field& f, bool active, const std::string& buffer);
  // Edits one field. Returns the key that ends its turn.
  int EditField(Field& f);
  void Assign(Field& f, const std::string& buffer);

  Console& console_;
  std::vector<Field> fields_;
};

}  // namespace stacja

#endif  // STACJA_CONSOLE_FORM_H_
