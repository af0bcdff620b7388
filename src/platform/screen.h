#ifndef STACJA_PLATFORM_SCREEN_H_
#define STACJA_PLATFORM_SCREEN_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace stacja {

// A colour attribute: foreground in bits 0-3 (bit 3 bright), background in
// bits 4-7 (bit 7 bright or blinking), as on the PC text console.
using Attr = uint8_t;

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

struct Cell {
  unsigned char ch = ' ';
  Attr attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// A saved rectangle of cells, colours included.
struct Region {
  int top = 0, left = 0, bottom = -1, right = -1;
  std::vector<Cell> cells;
};

// The 80x25 text screen. It is the truth of what the operator sees: the
// terminal only mirrors the cells that changed since it last looked.
class Screen {
 public:
  Screen();

  const Cell& At(int row, int col) const { return cells_[row * kScreenCols + col]; }
  // Sets one cell; positions off the screen are ignored.
  void Put(int row, int col, unsigned char ch, Attr attr);
  // Writes text from row, col; text past column 79 is cut off.
  void Write(int row, int col, std::string_view cp852, Attr attr);
  void Fill(int top, int left, int bottom, int right, unsigned char ch, Attr attr);
  // Moves rows top+1..bottom of columns left..right up one row and blanks
  // the bottom row.
  void ScrollUp(int top, int left, int bottom, int right, Attr attr);

  Region Save(int top, int left, int bottom, int right) const;
  void Restore(const Region& region);

  // The row as code-page-852 bytes (80 of them).
  std::string Row(int row) const;
  // The row as UTF-8, for tests and diagnostics.
  std::string RowUtf8(int row) const;
  // Text of columns col..col+len-1 of a row, code page 852.
  std::string Text(int row, int col, int len) const;
  Attr AttrAt(int row, int col) const { return At(row, col).attr; }

  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  bool cursor_visible() const { return cursor_visible_; }
  void SetCursor(int row, int col);
  void SetCursorVisible(bool visible) { cursor_visible_ = visible; }

  // ---- What is kept in front of every screen on the bottom row. Overlays
  // are not cells: a screen that saves and restores row 24, or draws over
  // it, neither sees nor erases them, and the terminal shows them on top.
  //
  // The status line: program-wide news (recording failing, the link down,
  // a report ready) over columns 0-78 of row 24; empty: none.
  void SetStatusLine(std::string_view cp852, Attr attr);
  const std::string& status_line() const { return status_line_; }
  // The poll marker, one character at row 24, column 79, while the
  // forecourt is polled; 0: none.
  void SetMarker(unsigned char ch, Attr attr);
  unsigned char marker() const { return marker_.ch; }
  // What the operator sees at row, col: the cell, or the overlay over it.
  Cell Shown(int row, int col) const;
  // The row as shown (overlays included), UTF-8.
  std::string ShownRowUtf8(int row) const;

  // Change tracking for the terminal mirror.
  bool IsDirty(int row, int col) const { return dirty_[row * kScreenCols + col]; }
  bool AnyDirty() const { return any_dirty_; }
  void ClearDirty();
  void MarkAllDirty();

 private:
  std::array<Cell, kScreenRows * kScreenCols> cells_;
  std::array<bool, kScreenRows * kScreenCols> dirty_;
  bool any_dirty_ = true;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  bool cursor_visible_ = true;
  std::string status_line_;
  Attr status_attr_ = 0x07;
  Cell marker_{0, 0x07};
};

}  // namespace stacja

#endif  // STACJA_PLATFORM_SCREEN_H_
