#ifndef STACJA_CONSOLE_BROWSE_H_
#define STACJA_CONSOLE_BROWSE_H_

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/colour.h"
#include "console/console.h"
#include "console/row_source.h"

namespace stacja {

// Two entries of a browse's colour set, numbered from 1: `ordinary` colours
// the cells, `current` the current cell.
struct ColourPair {
  int ordinary = 1;
  int current = 2;
  bool operator==(const ColourPair&) const = default;
};

struct BrowseColumn {
  std::string heading;  // code page 852
  // The cell text (code page 852, pictures already applied) of the row the
  // source is positioned on. Called at paint time, so values are never
  // cached beyond what the screen shows.
  std::function<std::string()> value;
  // 0: the wider of the heading and the first value laid out.
  int width = 0;
  // Cells and the heading; a colour rule or a coloured rectangle overrides
  // it for cells.
  ColourPair colours;
  // Optional: the pair of one cell, given the text the value returned; it
  // may read the source's current row, which is the row being painted.
  std::function<ColourPair(std::string_view cell)> colour_rule;
};

// A table browse: rows of a RowSource shown in a screen rectangle, one line
// per row and one column per BrowseColumn, with a current cell the operator
// moves.
//
// Rectangle rows: headings, heading separator, the data rows, footing
// separator. Visible columns are laid left-aligned from the left edge with
// the column separator between them; the rest of the width stays blank, so a
// column never moves when the columns to its right change. Data rows past
// the last row are blank in entry 1, separators included. With an empty
// source every data row is blank and a blank current cell on the first row
// is highlighted; moves only set the hit flags.
//
// The first stabilisation starts from the source's own pointer, on the first
// data row (at Eof: the last row). Headings take the column's ordinary
// colour; separators and blanks entry 1.
//
// Moves and refreshes are only recorded; the next stabilisation step performs
// them. A step is small (at most one data row painted) so that the caller can
// check the keyboard between steps:
//   while (!browse.Stabilize() && console.NextKey() == key::kNone) {}
// Positions (RowPos, ColPos, the hit flags) describe the view as of the last
// step. Once stable, the source is on the current row's record; a step on a
// stable view does nothing (the pointer stays where the caller put it).
class Browse {
 public:
  // Pre: bottom >= top + 3, 0 <= left <= right < kScreenCols. The colour set
  // starts as the console's colour setting.
  Browse(Console& console, RowSource& source, int top, int left, int bottom,
         int right);

  // ---- Configuration (each lays the columns out again)
  void AddColumn(BrowseColumn column);
  void AddColumn(std::string heading, std::function<std::string()> value);
  // Entries numbered from 1; a missing or empty entry gives entry 1.
  void SetColourSet(std::string_view setting);
  // Code page 852. Heading and footing separators: the first character goes
  // under each non-blank character of a column separator, the rest (repeated;
  // the first character again when there is no rest) across the columns.
  void SetColumnSeparator(std::string_view cp852);
  void SetHeadingSeparator(std::string_view cp852);
  void SetFootingSeparator(std::string_view cp852);
  // Whether stabilisation highlights the current cell (on by default).
  void set_auto_lite(bool on) { auto_lite_ = on; }

  // ---- Stabilisation
  // One step: performs recorded moves, paints one invalid data row and, when
  // none is left, highlights the current cell and returns true.
  bool Stabilize();
  void ForceStable();
  bool Stable() const { return stable_; }
  // Re-reads every row. The current record keeps its screen row unless fewer
  // rows precede it in the table, then it moves up. A current record that is
  // no longer a row gives way to the next row.
  void RefreshAll();
  // Re-reads the current row.
  void RefreshCurrent();
  // Paint the current cell highlighted / plain now (when stable).
  void Hilite();
  void DeHilite();

  // ---- Moves between rows; they move the source's record pointer
  void Up();
  void Down();
  // A page is RowCount() rows. The view scrolls by up to a page, but no
  // further than it takes to bring the first / last row into view; when less
  // than a page remains the current row becomes the first / last row.
  void PageUp();
  void PageDown();
  void GoTop();
  // The last row on the lowest screen row it can fill from the top.
  void GoBottom();

  // ---- Moves between columns
  void Left();   // previous column, panning to it when needed
  void Right();  // next column, panning to it when needed
  void Home();   // leftmost visible column
  void End();    // rightmost visible column
  // Scroll the view one column; the current column stays if still visible,
  // otherwise it becomes the nearest visible one.
  void PanLeft();
  void PanRight();
  void PanHome();  // first column of all, shown from the left edge
  void PanEnd();   // last column of all, shown at the right

  // Colours the cells of data rows top..bottom (1-based) and columns
  // left..right (column numbers) with a pair until those rows are re-read.
  // The colour travels with the rows when the view scrolls and covers
  // columns out of view when they are panned in.
  void ColorRect(int top, int left, int bottom, int right, ColourPair pair);

  // ---- State
  int RowCount() const { return rows_; }
  int ColCount() const { return static_cast<int>(columns_.size()); }
  int RowPos() const { return row_pos_; }                  // 1-based
  int ColPos() const { return col_pos_ + 1; }              // column number
  int LeftVisible() const { return left_visible_ + 1; }    // column number
  int RightVisible() const { return right_visible_ + 1; }  // column number
  bool HitTop() const { return hit_top_; }
  bool HitBottom() const { return hit_bottom_; }

 private:
  enum class Op {
    kUp,
    kDown,
    kPageUp,
    kPageDown,
    kGoTop,
    kGoBottom,
    kLeft,
    kRight,
    kHome,
    kEnd,
    kPanLeft,
    kPanRight,
    kPanHome,
    kPanEnd,
    kRefreshAll,
    kRefreshCurrent,
    kColorRect,
  };
  struct PendingOp {
    Op op = Op::kUp;
    int top = 0, left = 0, bottom = 0, right = 0;
    ColourPair pair;
  };
  struct Column {
    BrowseColumn def;
    int width = 1;
    bool measured = false;  // width final (explicit, or from a value)
  };

  void Record(Op op);
  void Record(const PendingOp& op);
  void Configured();

  // Steps of a stabilisation.
  void Settle();
  void Anchor();
  void Reread();
  void Layout();
  void Apply(const PendingOp& op);
  void MoveRows(int delta);
  void PageDownOp();
  void PageUpOp();
  void GoEdge(bool bottom);
  void SetCurrentColumn(int col);
  void SetLeftVisible(int col);

  // View bookkeeping.
  void Invalidate(int row);
  void InvalidateAll(bool drop_colours);
  void ScrollRows(int s);
  void Reposition(int unscrolled_row, int s);
  int FirstLeftFor(int col) const;
  int TotalWidth(int from, int to) const;

  // Painting.
  Attr EntryAttr(int entry) const;
  ColourPair CellPair(int row, int col, std::string_view text) const;
  int ScreenRow(int row) const { return top_ + 1 + row; }
  void PaintHeadings();
  void PaintSeparatorRow(int y, std::string_view sep);
  void PaintRow(int row);
  void PaintCurrentCell(bool hilite);
  void PutLine(int y, const std::vector<Cell>& line);

  Console& console_;
  RowSource& source_;
  int top_, left_, bottom_, right_;
  int rows_;   // data rows
  int width_;  // columns of the rectangle

  std::vector<Column> columns_;
  std::vector<std::optional<Attr>> colour_set_;
  std::string column_sep_;
  std::string heading_sep_;
  std::string footing_sep_;
  bool auto_lite_ = true;

  // Invariant (after Settle, with the source unchanged by others): unless
  // empty_, cur_ is the record number of a row and 1 <= row_pos_ <= rows_;
  // data row i shows (or, while invalid_[i - 1], is to show once painted)
  // the record reached by Skip(i - row_pos_) from cur_, or blanks where that
  // Skip falls short. No row above the current one is blank: the top row is
  // the first row of the table or has rows above it. When empty_, every data
  // row is blank and row_pos_ == 1. Painting row i re-reads its record this
  // way, so a row always shows the values of paint time.
  long cur_ = 0;
  bool has_cur_ = false;  // false: start from the source's own pointer
  bool empty_ = false;
  int row_pos_ = 1;
  std::vector<bool> invalid_;  // per data row: repaint needed
  // Per data row: column -> pair from ColorRect, until the row is re-read.
  std::vector<std::map<int, ColourPair>> rect_colours_;

  // Columns (0-based). Invariant after Layout: left_visible_ <= col_pos_ <=
  // right_visible_ when there are columns; x_[c] is the screen column of
  // visible column c.
  int col_pos_ = 0;
  int left_visible_ = 0;
  int right_visible_ = -1;
  std::vector<int> x_;

  std::vector<PendingOp> pending_;
  bool layout_dirty_ = true;
  bool headings_dirty_ = true;
  bool settled_ = false;
  bool stable_ = false;
  bool hit_top_ = false;
  bool hit_bottom_ = false;
};

}  // namespace stacja

#endif  // STACJA_CONSOLE_BROWSE_H_
