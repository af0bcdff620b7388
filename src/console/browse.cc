#include "console/browse.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/cp852.h"

namespace stacja {

Browse::Browse(Console& console, RowSource& source, int top, int left,
               int bottom, int right)
    : console_(console),
      source_(source),
      top_(top),
      left_(left),
      bottom_(bottom),
      right_(right),
      rows_(std::max(1, bottom - top - 2)),
      width_(std::max(1, right - left + 1)),
      colour_set_(ParseColourList(console.colour().ToString())),
      column_sep_(Cp852("│")),
      heading_sep_(Cp852("┼─")),
      footing_sep_(Cp852("┴─")),
      invalid_(static_cast<size_t>(rows_), true),
      rect_colours_(static_cast<size_t>(rows_)) {}

// ---- Configuration

void Browse::AddColumn(BrowseColumn column) {
  Column c{std::move(column)};
  if (c.def.width > 0) {
    c.width = c.def.width;
    c.measured = true;
  } else if (!c.def.value) {
    c.width = std::max(1, static_cast<int>(c.def.heading.size()));
    c.measured = true;
  }
  columns_.push_back(std::move(c));
  Configured();
}

void Browse::AddColumn(std::string heading,
                       std::function<std::string()> value) {
  BrowseColumn column;
  column.heading = std::move(heading);
  column.value = std::move(value);
  AddColumn(std::move(column));
}

void Browse::SetColourSet(std::string_view setting) {
  colour_set_ = ParseColourList(setting);
  Configured();
}

void Browse::SetColumnSeparator(std::string_view cp852) {
  column_sep_ = cp852;
  Configured();
}

void Browse::SetHeadingSeparator(std::string_view cp852) {
  heading_sep_ = cp852;
  Configured();
}

void Browse::SetFootingSeparator(std::string_view cp852) {
  footing_sep_ = cp852;
  Configured();
}

void Browse::Configured() {
  layout_dirty_ = true;
  settled_ = false;
  stable_ = false;
}

void Browse::Record(Op op) {
  PendingOp pending;
  pending.op = op;
  Record(pending);
}

void Browse::Record(const PendingOp& op) {
  pending_.push_back(op);
  settled_ = false;
  stable_ = false;
}

void Browse::Up() { Record(Op::kUp); }
void Browse::Down() { Record(Op::kDown); }
void Browse::PageUp() { Record(Op::kPageUp); }
void Browse::PageDown() { Record(Op::kPageDown); }
void Browse::GoTop() { Record(Op::kGoTop); }
void Browse::GoBottom() { Record(Op::kGoBottom); }
void Browse::Left() { Record(Op::kLeft); }
void Browse::Right() { Record(Op::kRight); }
void Browse::Home() { Record(Op::kHome); }
void Browse::End() { Record(Op::kEnd); }
void Browse::PanLeft() { Record(Op::kPanLeft); }
void Browse::PanRight() { Record(Op::kPanRight); }
void Browse::PanHome() { Record(Op::kPanHome); }
void Browse::PanEnd() { Record(Op::kPanEnd); }
void Browse::RefreshAll() { Record(Op::kRefreshAll); }
void Browse::RefreshCurrent() { Record(Op::kRefreshCurrent); }

void Browse::ColorRect(int top, int left, int bottom, int right,
                       ColourPair pair) {
  Record(PendingOp{Op::kColorRect, top, left, bottom, right, pair});
}

// ---- Stabilisation

bool Browse::Stabilize() {
  if (stable_) return true;
  if (!settled_) {
    Settle();
    settled_ = true;
  }
  auto invalid = std::find(invalid_.begin(), invalid_.end(), true);
  if (invalid != invalid_.end()) {
    PaintRow(static_cast<int>(invalid - invalid_.begin()) + 1);
    if (std::find(invalid_.begin(), invalid_.end(), true) != invalid_.end()) {
      return false;
    }
  }
  if (auto_lite_) {
    PaintCurrentCell(true);
  } else if (!empty_) {
    source_.GoTo(cur_);
  }
  stable_ = true;
  return true;
}

void Browse::ForceStable() {
  while (!Stabilize()) {
  }
}

void Browse::Hilite() {
  if (stable_) PaintCurrentCell(true);
}

void Browse::DeHilite() {
  if (stable_) PaintCurrentCell(false);
}

void Browse::Settle() {
  Anchor();
  if (layout_dirty_) Layout();
  std::vector<PendingOp> ops;
  ops.swap(pending_);
  for (const PendingOp& op : ops) Apply(op);
  if (headings_dirty_) PaintHeadings();
}

// Brings cur_ back in line with the source: the record may have stopped
// being a row, or the table may have become empty or filled.
void Browse::Anchor() {
  bool was_empty = empty_;
  if (has_cur_) source_.GoTo(cur_);
  if (source_.Eof()) source_.Skip(-1);
  empty_ = source_.Eof();
  if (empty_) {
    has_cur_ = false;
    if (!was_empty) Reread();
    return;
  }
  long recno = source_.RecNo();
  bool moved = !has_cur_ || recno != cur_ || was_empty;
  cur_ = recno;
  has_cur_ = true;
  if (moved) Reread();
  for (const Column& c : columns_) {
    if (!c.measured) layout_dirty_ = true;
  }
}

void Browse::Reread() {
  InvalidateAll(true);
  headings_dirty_ = true;
  if (empty_) {
    row_pos_ = 1;
    return;
  }
  source_.GoTo(cur_);
  long above = -source_.Skip(-(row_pos_ - 1));
  if (above < row_pos_ - 1) row_pos_ = static_cast<int>(above) + 1;
  source_.GoTo(cur_);
}

// Widths are measured on the current row, once; a column laid out while
// the table is empty gets its heading's width until a row can be measured.
void Browse::Layout() {
  for (Column& c : columns_) {
    if (!c.measured) {
      int w = static_cast<int>(c.def.heading.size());
      if (!empty_) {
        source_.GoTo(cur_);
        w = std::max(w, static_cast<int>(c.def.value().size()));
        c.measured = true;
      }
      c.width = std::max(w, 1);
    }
    c.width = std::min(c.width, width_);
  }
  layout_dirty_ = false;
  int last = ColCount() - 1;
  col_pos_ = std::clamp(col_pos_, 0, std::max(last, 0));
  SetLeftVisible(std::clamp(left_visible_, 0, std::max(last, 0)));
  if (last >= 0) col_pos_ = std::clamp(col_pos_, left_visible_, right_visible_);
}

void Browse::Apply(const PendingOp& op) {
  switch (op.op) {
    case Op::kRefreshAll:
      Reread();
      return;
    case Op::kRefreshCurrent:
      rect_colours_[row_pos_ - 1].clear();
      Invalidate(row_pos_);
      return;
    case Op::kColorRect:
      for (int r = std::max(op.top, 1); r <= std::min(op.bottom, rows_); ++r) {
        for (int c = std::max(op.left, 1); c <= std::min(op.right, ColCount());
             ++c) {
          rect_colours_[r - 1][c - 1] = op.pair;
          Invalidate(r);
        }
      }
      return;
    default:
      break;
  }
  // Every move clears the hit flags; one that cannot move sets one again.
  hit_top_ = hit_bottom_ = false;
  int last = ColCount() - 1;
  switch (op.op) {
    case Op::kUp:
      MoveRows(-1);
      break;
    case Op::kDown:
      MoveRows(1);
      break;
    case Op::kPageUp:
      PageUpOp();
      break;
    case Op::kPageDown:
      PageDownOp();
      break;
    case Op::kGoTop:
      GoEdge(false);
      break;
    case Op::kGoBottom:
      GoEdge(true);
      break;
    case Op::kLeft:
      if (col_pos_ <= 0) break;
      if (col_pos_ - 1 < left_visible_) SetLeftVisible(col_pos_ - 1);
      SetCurrentColumn(col_pos_ - 1);
      break;
    case Op::kRight:
      if (col_pos_ >= last) break;
      if (col_pos_ + 1 > right_visible_) {
        SetLeftVisible(FirstLeftFor(col_pos_ + 1));
      }
      SetCurrentColumn(col_pos_ + 1);
      break;
    case Op::kHome:
      if (last >= 0) SetCurrentColumn(left_visible_);
      break;
    case Op::kEnd:
      if (last >= 0) SetCurrentColumn(right_visible_);
      break;
    case Op::kPanLeft:
    case Op::kPanRight:
      if (op.op == Op::kPanLeft && left_visible_ > 0) {
        SetLeftVisible(left_visible_ - 1);
      } else if (op.op == Op::kPanRight && right_visible_ < last) {
        SetLeftVisible(left_visible_ + 1);
      }
      if (last >= 0) {
        SetCurrentColumn(std::clamp(col_pos_, left_visible_, right_visible_));
      }
      break;
    case Op::kPanHome:
    case Op::kPanEnd:
      if (last < 0) break;
      SetLeftVisible(op.op == Op::kPanHome ? 0 : FirstLeftFor(last));
      SetCurrentColumn(op.op == Op::kPanHome ? 0 : last);
      break;
    default:
      break;
  }
}

void Browse::MoveRows(int delta) {
  bool& hit = delta > 0 ? hit_bottom_ : hit_top_;
  if (empty_) {
    hit = true;
    return;
  }
  source_.GoTo(cur_);
  if (source_.Skip(delta) == 0) {
    hit = true;
    return;
  }
  cur_ = source_.RecNo();
  int row = row_pos_ + delta;
  Reposition(row, row > rows_ ? row - rows_ : (row < 1 ? row - 1 : 0));
}

// The view scrolls by up to a page (s rows), no further than it takes to put
// the last row on the bottom screen row.
void Browse::PageDownOp() {
  if (empty_) {
    hit_bottom_ = true;
    return;
  }
  source_.GoTo(cur_);
  long moved = source_.Skip(rows_);
  if (moved == 0) {
    hit_bottom_ = true;
    return;
  }
  cur_ = source_.RecNo();
  long further = source_.Skip(rows_);
  // Rows below the old bottom screen row (counted up to a page).
  long below_view = moved + further - (rows_ - row_pos_);
  int s = static_cast<int>(std::clamp<long>(below_view, 0, rows_));
  Reposition(row_pos_ + static_cast<int>(moved), s);
}

void Browse::PageUpOp() {
  if (empty_) {
    hit_top_ = true;
    return;
  }
  source_.GoTo(cur_);
  long moved = -source_.Skip(-rows_);
  if (moved == 0) {
    hit_top_ = true;
    return;
  }
  cur_ = source_.RecNo();
  long further = -source_.Skip(-rows_);
  long above_view = moved + further - (row_pos_ - 1);
  int s = static_cast<int>(std::clamp<long>(above_view, 0, rows_));
  Reposition(row_pos_ - static_cast<int>(moved), -s);
}

void Browse::GoEdge(bool bottom) {
  if (bottom) {
    source_.GoBottom();
  } else {
    source_.GoTop();
  }
  InvalidateAll(true);
  if (source_.Eof()) {
    empty_ = true;
    has_cur_ = false;
    row_pos_ = 1;
    return;
  }
  cur_ = source_.RecNo();
  row_pos_ = bottom ? 1 - static_cast<int>(source_.Skip(-(rows_ - 1))) : 1;
}

void Browse::SetCurrentColumn(int col) {
  if (col == col_pos_) return;
  Invalidate(row_pos_);  // takes the highlight off the old cell
  col_pos_ = col;
}

void Browse::SetLeftVisible(int col) {
  left_visible_ = col;
  right_visible_ = col - 1;
  x_.assign(columns_.size(), -1);
  int x = left_;
  int sep = static_cast<int>(column_sep_.size());
  for (int c = col; c < ColCount(); ++c) {
    if (c > col) x += sep;
    if (c > col && x + columns_[c].width - 1 > right_) break;
    x_[c] = x;
    right_visible_ = c;
    x += columns_[c].width;
  }
  InvalidateAll(false);
  headings_dirty_ = true;
}

// The leftmost column that still shows `col` at the right.
int Browse::FirstLeftFor(int col) const {
  int left = col;
  while (left > 0 && TotalWidth(left - 1, col) <= width_) --left;
  return left;
}

int Browse::TotalWidth(int from, int to) const {
  int total = static_cast<int>(column_sep_.size()) * (to - from);
  for (int c = from; c <= to; ++c) total += columns_[c].width;
  return total;
}

// ---- View bookkeeping

void Browse::Invalidate(int row) {
  if (row >= 1 && row <= rows_) invalid_[row - 1] = true;
}

void Browse::InvalidateAll(bool drop_colours) {
  std::fill(invalid_.begin(), invalid_.end(), true);
  if (drop_colours) {
    for (auto& colours : rect_colours_) colours.clear();
  }
}

// Scrolls the data rows by s (positive: later records come into view, the
// rows move up). Rows that stay in view keep their cells, validity and
// rectangle colours; the rows uncovered are to be read.
void Browse::ScrollRows(int s) {
  if (s == 0) return;
  if (std::abs(s) >= rows_) {
    InvalidateAll(true);
    return;
  }
  Screen& screen = console_.screen();
  auto copy = [&](int from, int to) {
    for (int x = left_; x <= right_; ++x) {
      Cell cell = screen.At(ScreenRow(from), x);
      screen.Put(ScreenRow(to), x, cell.ch, cell.attr);
    }
    invalid_[to - 1] = invalid_[from - 1];
    rect_colours_[to - 1] = std::move(rect_colours_[from - 1]);
  };
  auto uncover = [&](int row) {
    invalid_[row - 1] = true;
    rect_colours_[row - 1].clear();
  };
  if (s > 0) {
    for (int to = 1; to + s <= rows_; ++to) copy(to + s, to);
    for (int row = rows_ - s + 1; row <= rows_; ++row) uncover(row);
  } else {
    for (int to = rows_; to + s >= 1; --to) copy(to + s, to);
    for (int row = 1; row <= -s; ++row) uncover(row);
  }
}

// cur_ has moved to what would be screen row `unscrolled` of the old view;
// the view scrolls by s and the current row lands on unscrolled - s.
void Browse::Reposition(int unscrolled, int s) {
  ScrollRows(s);
  Invalidate(row_pos_ - s);
  row_pos_ = unscrolled - s;
  Invalidate(row_pos_);
}

}  // namespace stacja
