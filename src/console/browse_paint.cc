// Painting of the browse: headings, separator rows, data rows and the
// current cell.

#include <string>
#include <string_view>
#include <vector>

#include "console/browse.h"

namespace stacja {
namespace {

// Text cut or padded with blanks to exactly `width` characters.
std::string Fit(std::string_view text, int width) {
  std::string out(text.substr(0, static_cast<size_t>(width)));
  out.resize(static_cast<size_t>(width), ' ');
  return out;
}

void Place(std::vector<Cell>& line, int at, std::string_view text, Attr attr) {
  for (size_t k = 0; k < text.size(); ++k) {
    size_t i = static_cast<size_t>(at) + k;
    if (i < line.size()) {
      line[i] = Cell{static_cast<unsigned char>(text[k]), attr};
    }
  }
}

}  // namespace

Attr Browse::EntryAttr(int entry) const {
  size_t i = static_cast<size_t>(entry - 1);
  if (entry >= 1 && i < colour_set_.size() && colour_set_[i]) {
    return *colour_set_[i];
  }
  if (!colour_set_.empty() && colour_set_[0]) return *colour_set_[0];
  return console_.colour().standard;
}

ColourPair Browse::CellPair(int row, int col, std::string_view text) const {
  const auto& rect = rect_colours_[row - 1];
  if (auto it = rect.find(col); it != rect.end()) return it->second;
  const BrowseColumn& def = columns_[col].def;
  return def.colour_rule ? def.colour_rule(text) : def.colours;
}

void Browse::PutLine(int y, const std::vector<Cell>& line) {
  Screen& screen = console_.screen();
  for (int k = 0; k < width_; ++k) {
    screen.Put(y, left_ + k, line[k].ch, line[k].attr);
  }
}

void Browse::PaintHeadings() {
  std::vector<Cell> line(width_, Cell{' ', EntryAttr(1)});
  int sep = static_cast<int>(column_sep_.size());
  for (int c = left_visible_; c <= right_visible_; ++c) {
    if (c > left_visible_) {
      Place(line, x_[c] - sep - left_, column_sep_, EntryAttr(1));
    }
    const Column& col = columns_[c];
    Place(line, x_[c] - left_, Fit(col.def.heading, col.width),
          EntryAttr(col.def.colours.ordinary));
  }
  PutLine(top_, line);
  PaintSeparatorRow(top_ + 1, heading_sep_);
  PaintSeparatorRow(bottom_, footing_sep_);
  headings_dirty_ = false;
}

void Browse::PaintSeparatorRow(int y, std::string_view sep) {
  std::vector<Cell> line(width_, Cell{' ', EntryAttr(1)});
  char junction = sep.empty() ? ' ' : sep[0];
  std::string_view rest = sep.size() > 1 ? sep.substr(1) : sep;
  auto fill = [&](int k) { return rest.empty() ? ' ' : rest[k % rest.size()]; };
  int sep_width = static_cast<int>(column_sep_.size());
  for (int c = left_visible_; c <= right_visible_; ++c) {
    int start = x_[c] - left_;
    if (c > left_visible_) start -= sep_width;
    for (int k = start; k < x_[c] - left_ + columns_[c].width; ++k) {
      int in_sep = k - (x_[c] - left_ - sep_width);
      bool under_sep = k < x_[c] - left_ && column_sep_[in_sep] != ' ';
      line[k].ch = static_cast<unsigned char>(under_sep ? junction : fill(k));
    }
  }
  PutLine(y, line);
}

void Browse::PaintRow(int row) {
  std::vector<Cell> line(width_, Cell{' ', EntryAttr(1)});
  long offset = row - row_pos_;
  if (!empty_ && !columns_.empty()) {
    source_.GoTo(cur_);
    if (source_.Skip(offset) == offset && !source_.Eof()) {
      int sep = static_cast<int>(column_sep_.size());
      for (int c = left_visible_; c <= right_visible_; ++c) {
        if (c > left_visible_) {
          Place(line, x_[c] - sep - left_, column_sep_, EntryAttr(1));
        }
        const Column& col = columns_[c];
        std::string text = col.def.value ? col.def.value() : std::string();
        Place(line, x_[c] - left_, Fit(text, col.width),
              EntryAttr(CellPair(row, c, text).ordinary));
      }
    }
  }
  PutLine(ScreenRow(row), line);
  invalid_[row - 1] = false;
}

// With an empty table the current cell is a blank one on the first row, so
// the operator still sees where the browse is.
void Browse::PaintCurrentCell(bool hilite) {
  if (columns_.empty()) return;
  const Column& col = columns_[col_pos_];
  std::string text;
  Attr attr = hilite ? EntryAttr(col.def.colours.current) : EntryAttr(1);
  if (!empty_) {
    source_.GoTo(cur_);
    if (col.def.value) text = col.def.value();
    ColourPair pair = CellPair(row_pos_, col_pos_, text);
    attr = EntryAttr(hilite ? pair.current : pair.ordinary);
  }
  console_.screen().Write(ScreenRow(row_pos_), x_[col_pos_],
                          Fit(text, col.width), attr);
}

}  // namespace stacja
