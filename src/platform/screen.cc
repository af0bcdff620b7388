#include "platform/screen.h"

#include <algorithm>

#include "platform/cp852.h"

namespace stacja {

Screen::Screen() { MarkAllDirty(); }

void Screen::Put(int row, int col, unsigned char ch, Attr attr) {
  if (row < 0 || row >= kScreenRows || col < 0 || col >= kScreenCols) return;
  int i = row * kScreenCols + col;
  Cell cell{ch, attr};
  if (cells_[i] == cell) return;
  cells_[i] = cell;
  dirty_[i] = true;
  any_dirty_ = true;
}

void Screen::Write(int row, int col, std::string_view cp852, Attr attr) {
  for (size_t k = 0; k < cp852.size(); ++k) {
    Put(row, col + static_cast<int>(k), static_cast<unsigned char>(cp852[k]), attr);
  }
}

void Screen::Fill(int top, int left, int bottom, int right, unsigned char ch, Attr attr) {
  for (int r = std::max(top, 0); r <= std::min(bottom, kScreenRows - 1); ++r) {
    for (int c = std::max(left, 0); c <= std::min(right, kScreenCols - 1); ++c) {
      Put(r, c, ch, attr);
    }
  }
}

void Screen::ScrollUp(int top, int left, int bottom, int right, Attr attr) {
  for (int r = top; r < bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      const Cell& below = At(r + 1, c);
      Put(r, c, below.ch, below.attr);
    }
  }
  Fill(bottom, left, bottom, right, ' ', attr);
}

Region Screen::Save(int top, int left, int bottom, int right) const {
  Region region{top, left, bottom, right, {}};
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) region.cells.push_back(At(r, c));
  }
  return region;
}

void Screen::Restore(const Region& region) {
  size_t i = 0;
  for (int r = region.top; r <= region.bottom; ++r) {
    for (int c = region.left; c <= region.right; ++c, ++i) {
      if (i < region.cells.size()) Put(r, c, region.cells[i].ch, region.cells[i].attr);
    }
  }
}

std::string Screen::Row(int row) const { return Text(row, 0, kScreenCols); }

std::string Screen::RowUtf8(int row) const { return GlyphsUtf8(Row(row)); }

std::string Screen::Text(int row, int col, int len) const {
  std::string out;
  for (int c = col; c < col + len && c < kScreenCols; ++c) {
    out += static_cast<char>(At(row, c).ch);
  }
  return out;
}

void Screen::SetCursor(int row, int col) {
  cursor_row_ = std::clamp(row, 0, kScreenRows - 1);
  cursor_col_ = std::clamp(col, 0, kScreenCols);  // 80: just past the edge
}

void Screen::SetStatusLine(std::string_view cp852, Attr attr) {
  std::string line(cp852.substr(0, kScreenCols - 1));
  if (line == status_line_ && attr == status_attr_) return;
  status_line_ = std::move(line);
  status_attr_ = attr;
  for (int c = 0; c < kScreenCols - 1; ++c) dirty_[(kScreenRows - 1) * kScreenCols + c] = true;
  any_dirty_ = true;
}

void Screen::SetMarker(unsigned char ch, Attr attr) {
  Cell cell{ch, attr};
  if (cell == marker_) return;
  marker_ = cell;
  dirty_[kScreenRows * kScreenCols - 1] = true;
  any_dirty_ = true;
}

Cell Screen::Shown(int row, int col) const {
  if (row == kScreenRows - 1) {
    if (col == kScreenCols - 1 && marker_.ch != 0) return marker_;
    if (col < kScreenCols - 1 && !status_line_.empty()) {
      // The line is as wide as the row, so that nothing of the screen
      // below reads as part of it.
      unsigned char ch = col < static_cast<int>(status_line_.size())
                             ? static_cast<unsigned char>(status_line_[col])
                             : ' ';
      return Cell{ch, status_attr_};
    }
  }
  return At(row, col);
}

std::string Screen::ShownRowUtf8(int row) const {
  std::string bytes;
  for (int c = 0; c < kScreenCols; ++c) bytes += static_cast<char>(Shown(row, c).ch);
  return GlyphsUtf8(bytes);
}

void Screen::ClearDirty() {
  dirty_.fill(false);
  any_dirty_ = false;
}

void Screen::MarkAllDirty() {
  dirty_.fill(true);
  any_dirty_ = true;
}

}  // namespace stacja
