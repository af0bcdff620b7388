#include "console/browse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/cp852.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/headless_terminal.h"

namespace stacja {
namespace {

constexpr char kColours[] = "W/N,N/W,R/N,W+/R";
constexpr Attr kEntry1 = 0x07;
constexpr Attr kEntry2 = 0x70;
constexpr Attr kEntry3 = 0x04;
constexpr Attr kEntry4 = 0x4F;

using Move = void (Browse::*)();

std::string Num(long n) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02ld", n);
  return buf;
}

// A screen, a table of numbered records and a browse over them. Unless a
// test builds its own, data rows start on screen row 2 and the first column
// shows the record number ("01") at screen column 0.
class BrowseTest : public ::testing::Test {
 protected:
  // Records 1..n, field 0 the number as "01", the pointer on the first.
  void Fill(int n) {
    for (int i = 1; i <= n; ++i) source_.Append({Num(i), "v" + Num(i)});
    source_.GoTop();
  }
  Browse& Make(int top, int left, int bottom, int right) {
    browse_ = std::make_unique<Browse>(con_, source_, top, left, bottom, right);
    browse_->SetColourSet(kColours);
    return *browse_;
  }
  // Five data rows and one "Nr" column.
  Browse& MakeNumbered(int records) {
    Fill(records);
    Browse& b = Make(0, 0, 7, 9);
    b.AddColumn("Nr", [this] { return source_.Field(0); });
    b.ForceStable();
    return b;
  }
  void Run(const std::vector<Move>& moves) {
    for (Move m : moves) {
      (browse_.get()->*m)();
      browse_->ForceStable();
    }
  }
  std::string Text(int row, int col, int len) const {
    return GlyphsUtf8(con_.screen().Text(row, col, len));
  }
  Attr AttrAt(int row, int col) const { return con_.screen().AttrAt(row, col); }
  // The first two characters of each of the five data rows.
  std::vector<std::string> Shown() const {
    std::vector<std::string> out;
    for (int r = 2; r <= 6; ++r) out.push_back(Text(r, 0, 2));
    return out;
  }
  // Rows from record `top` on, blank past record `last`.
  static std::vector<std::string> View(long top, long last) {
    std::vector<std::string> out;
    for (long rec = top; rec < top + 5; ++rec) {
      out.push_back(rec <= last ? Num(rec) : "  ");
    }
    return out;
  }

  FakeClock clock_;
  HeadlessTerminal term_{clock_};
  Console con_{term_, clock_};
  VectorRowSource source_;
  std::unique_ptr<Browse> browse_;
};

TEST_F(BrowseTest, LaysOutHeadingsSeparatorsAndCellsInsideTheRectangle) {
  source_ = VectorRowSource({{1, false, {" 1", "Ala   ", " 10"}},
                             {2, false, {" 2", "Basia ", "  5"}},
                             {3, false, {" 3", "Celina", "120"}},
                             {4, false, {" 4", "Dorota", "  1"}}});
  con_.screen().Fill(0, 0, kScreenRows - 1, kScreenCols - 1, '#', 0x07);
  Browse& b = Make(2, 3, 7, 22);
  b.AddColumn("Nr", [this] { return source_.Field(0); });
  b.AddColumn("Name", [this] { return source_.Field(1); });
  b.AddColumn(Cp852("Ilość"), [this] { return source_.Field(2); });
  b.ForceStable();

  const char* expected[] = {
      "Nr│Name  │Ilość     ",  // widths: 2, 6 (value), 5 (heading)
      "──┼──────┼─────     ",  //
      " 1│Ala   │ 10       ",  //
      " 2│Basia │  5       ",  //
      " 3│Celina│120       ",  //
      "──┴──────┴─────     ",
  };
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(Text(2 + r, 3, 20), expected[r]) << "screen row " << 2 + r;
    EXPECT_EQ(Text(2 + r, 2, 1), "#");
    EXPECT_EQ(Text(2 + r, 23, 1), "#");
  }
  EXPECT_EQ(Text(1, 3, 20), std::string(20, '#'));
  EXPECT_EQ(Text(8, 3, 20), std::string(20, '#'));
  // The current cell is the first cell of the first row.
  EXPECT_EQ(AttrAt(4, 3), kEntry2);
  EXPECT_EQ(AttrAt(4, 4), kEntry2);
  EXPECT_EQ(AttrAt(4, 5), kEntry1);  // separator
  EXPECT_EQ(AttrAt(4, 6), kEntry1);
  EXPECT_EQ(AttrAt(5, 3), kEntry1);
  EXPECT_EQ(b.ColCount(), 3);
  EXPECT_EQ(b.RowCount(), 3);
  EXPECT_EQ(source_.RecNo(), 1);
}

TEST_F(BrowseTest, DrawsSeparatorRowsFromTheSeparatorStrings) {
  struct Case {
    const char* column_sep;
    const char* heading_sep;
    const char* heading_row;
    const char* separator_row;
  };
  const Case cases[] = {
      {"│", "┼─", "Nr│Name    ", "──┼──────  "},
      {" │ ", "┼─", "Nr │ Name  ", "───┼───────"},
      {"│", "═", "Nr│Name    ", "═════════  "},
      {"|", "+-=", "Nr|Name    ", "-=+=-=-=-  "},
      {"│", "", "Nr│Name    ", "           "},
  };
  Fill(2);
  for (const Case& c : cases) {
    Browse& b = Make(0, 0, 4, 10);
    b.SetColumnSeparator(Cp852(c.column_sep));
    b.SetHeadingSeparator(Cp852(c.heading_sep));
    b.SetFootingSeparator(Cp852(c.heading_sep));
    b.AddColumn("Nr", [this] { return source_.Field(0); });
    b.AddColumn("Name", [] { return std::string("abcdef"); });
    b.ForceStable();
    EXPECT_EQ(Text(0, 0, 11), c.heading_row) << c.column_sep << c.heading_sep;
    EXPECT_EQ(Text(1, 0, 11), c.separator_row) << c.heading_sep;
    EXPECT_EQ(Text(4, 0, 11), c.separator_row) << c.heading_sep;
  }
}

TEST_F(BrowseTest, MovesBetweenRowsAndPages) {
  struct Case {
    const char* name;
    int records;
    std::vector<Move> moves;
    long top;  // record on the first data row
    int row_pos;
    long recno;
    bool hit_top = false;
    bool hit_bottom = false;
  };
  const Move down = &Browse::Down, up = &Browse::Up;
  const Move pgdn = &Browse::PageDown, pgup = &Browse::PageUp;
  const Case cases[] = {
      {"start", 30, {}, 1, 1, 1},
      {"down moves the bar", 30, {down, down}, 1, 3, 3},
      {"page down keeps the row", 30, {down, down, pgdn}, 6, 3, 8},
      {"short page up", 30, {down, down, pgup}, 1, 1, 1},
      {"five pages", 30, {pgdn, pgdn, pgdn, pgdn, pgdn}, 26, 1, 26},
      {"partial last page",
       30,
       {pgdn, pgdn, pgdn, pgdn, pgdn, pgdn},
       26,
       5,
       30},
      {"page down at the end",
       30,
       {pgdn, pgdn, pgdn, pgdn, pgdn, pgdn, pgdn},
       26,
       5,
       30,
       false,
       true},
      {"page up from the end",
       30,
       {pgdn, pgdn, pgdn, pgdn, pgdn, pgdn, pgup},
       21,
       5,
       25},
      {"page down stops at a full last view",
       28,
       {pgdn, pgdn, pgdn, pgdn, pgdn},
       24,
       3,
       26},
      {"go bottom", 30, {&Browse::GoBottom}, 26, 5, 30},
      {"up at the top",
       30,
       {&Browse::GoBottom, &Browse::GoTop, up},
       1,
       1,
       1,
       true,
       false},
      {"a move clears the hit", 30, {up, down}, 1, 2, 2},
      {"down at the end", 3, {pgdn, down}, 1, 3, 3, false, true},
      {"go bottom of a short table", 3, {&Browse::GoBottom}, 1, 3, 3},
      {"down scrolls at the last row",
       10,
       {down, down, down, down, down},
       2,
       5,
       6},
      {"up scrolls back",
       10,
       {down, down, down, down, down, up, up, up, up, up},
       1,
       1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source_ = VectorRowSource();
    MakeNumbered(c.records);
    Run(c.moves);
    EXPECT_EQ(Shown(), View(c.top, c.records));
    EXPECT_EQ(browse_->RowPos(), c.row_pos);
    EXPECT_EQ(source_.RecNo(), c.recno);
    EXPECT_EQ(browse_->HitTop(), c.hit_top);
    EXPECT_EQ(browse_->HitBottom(), c.hit_bottom);
    for (int r = 1; r <= 5; ++r) {
      EXPECT_EQ(AttrAt(1 + r, 0), r == c.row_pos ? kEntry2 : kEntry1)
          << "data row " << r;
    }
  }
}

TEST_F(BrowseTest, SkipsDeletedRows) {
  Fill(10);
  for (long recno : {2, 3, 7}) source_.Find(recno)->deleted = true;
  Browse& b = Make(0, 0, 7, 9);
  b.AddColumn("Nr", [this] { return source_.Field(0); });
  b.ForceStable();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"01", "04", "05", "06", "08"}));
  Run({&Browse::Down});
  EXPECT_EQ(source_.RecNo(), 4);
  Run({&Browse::GoBottom});
  EXPECT_EQ(Shown(), (std::vector<std::string>{"05", "06", "08", "09", "10"}));
  EXPECT_EQ(b.RowPos(), 5);
}

// Six columns of width 5 in an 11-column window: two fit exactly.
TEST_F(BrowseTest, PansAndMovesBetweenColumns) {
  struct Case {
    std::vector<Move> moves;
    int left_visible, right_visible, col_pos;
  };
  const Move pan_l = &Browse::PanLeft, pan_r = &Browse::PanRight;
  const Move left = &Browse::Left, right = &Browse::Right;
  const Case cases[] = {
      {{}, 1, 2, 1},
      {{pan_r}, 2, 3, 2},  // column 1 left the view
      {{&Browse::PanEnd}, 5, 6, 6},
      {{&Browse::PanEnd, &Browse::PanHome}, 1, 2, 1},
      {{&Browse::PanEnd, pan_r, right}, 5, 6, 6},
      {{pan_l}, 1, 2, 1},
      {{&Browse::End}, 1, 2, 2},
      {{&Browse::End, &Browse::Home}, 1, 2, 1},
      {{right, right, right}, 3, 4, 4},
      {{right, right, right, left}, 3, 4, 3},
      {{right, right, right, left, left}, 2, 3, 2},
      {{right, right, right, pan_l}, 2, 3, 3},
      {{&Browse::PanEnd, &Browse::Home}, 5, 6, 5},
  };
  Fill(3);
  for (const Case& c : cases) {
    Browse& b = Make(0, 0, 5, 10);
    for (int col = 1; col <= 6; ++col) {
      BrowseColumn column;
      column.heading = "Col" + std::to_string(col);
      column.value = [this, col] { return source_.Field(0) + "c" + Num(col); };
      column.width = 5;
      b.AddColumn(std::move(column));
    }
    b.ForceStable();
    Run(c.moves);
    std::string lv = std::to_string(c.left_visible);
    std::string rv = std::to_string(c.right_visible);
    SCOPED_TRACE("left visible " + lv);
    EXPECT_EQ(b.LeftVisible(), c.left_visible);
    EXPECT_EQ(b.RightVisible(), c.right_visible);
    EXPECT_EQ(b.ColPos(), c.col_pos);
    EXPECT_EQ(Text(0, 0, 11), "Col" + lv + " │Col" + rv + " ");
    EXPECT_EQ(Text(2, 0, 11), "01c0" + lv + "│01c0" + rv);
    int current_x = (c.col_pos - c.left_visible) * 6;
    for (int x : {0, 6}) {
      EXPECT_EQ(AttrAt(2, x), x == current_x ? kEntry2 : kEntry1) << x;
    }
  }
}

TEST_F(BrowseTest, ColourRulesChooseThePairPerCell) {
  // Amounts below zero and flagged rows show in pair (3, 4).
  source_ = VectorRowSource({{1, false, {"01", " 10", ""}},
                             {2, false, {"02", " -3", ""}},
                             {3, false, {"03", "  7", "!"}}});
  Browse& b = Make(0, 0, 7, 9);
  BrowseColumn number;
  number.heading = "Nr";
  number.value = [this] { return source_.Field(0); };
  number.colour_rule = [this](std::string_view) {
    return source_.Field(2) == "!" ? ColourPair{3, 4} : ColourPair{};
  };
  BrowseColumn amount;
  amount.heading = "Kw";
  amount.value = [this] { return source_.Field(1); };
  amount.colour_rule = [](std::string_view cell) {
    return cell.find('-') != cell.npos ? ColourPair{3, 4} : ColourPair{};
  };
  b.AddColumn(number);
  b.AddColumn(amount);
  b.ForceStable();

  struct Expect {
    std::vector<Move> moves;
    Attr cells[3][2];  // data rows 1-3 x columns Nr (x 0), Kw (x 3)
  };
  const Expect steps[] = {
      {{}, {{kEntry2, kEntry1}, {kEntry1, kEntry3}, {kEntry3, kEntry1}}},
      {{&Browse::Down, &Browse::Right},
       {{kEntry1, kEntry1}, {kEntry1, kEntry4}, {kEntry3, kEntry1}}},
      {{&Browse::Down},
       {{kEntry1, kEntry1}, {kEntry1, kEntry3}, {kEntry3, kEntry2}}},
      {{&Browse::Left},
       {{kEntry1, kEntry1}, {kEntry1, kEntry3}, {kEntry4, kEntry1}}},
  };
  int step = 0;
  for (const Expect& e : steps) {
    for (Move m : e.moves) (b.*m)();
    b.ForceStable();
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(AttrAt(2 + r, 0), e.cells[r][0]) << step << " row " << r + 1;
      EXPECT_EQ(AttrAt(2 + r, 3), e.cells[r][1]) << step << " row " << r + 1;
    }
    ++step;
  }
}

TEST_F(BrowseTest, ColouredRectangleHoldsUntilRowsAreReRead) {
  Fill(10);
  Browse& b = Make(0, 0, 7, 15);  // columns of width 5: two of three fit
  for (int col = 1; col <= 3; ++col) {
    BrowseColumn column;
    column.heading = "C" + std::to_string(col);
    column.value = [this] { return source_.Field(0); };
    column.width = 5;
    b.AddColumn(std::move(column));
  }
  b.ColorRect(2, 1, 3, 3, {3, 4});
  b.ForceStable();
  // Data row r is screen row r + 1; visible columns at x 0 and 6.
  EXPECT_EQ(AttrAt(2, 6), kEntry1);
  EXPECT_EQ(AttrAt(3, 0), kEntry3);
  EXPECT_EQ(AttrAt(4, 6), kEntry3);
  EXPECT_EQ(AttrAt(5, 0), kEntry1);

  Run({&Browse::PanRight, &Browse::Down});  // columns 2-3; current (2, 2)
  EXPECT_EQ(AttrAt(3, 0), kEntry4);
  EXPECT_EQ(AttrAt(3, 6), kEntry3);  // column 3 panned in, still coloured
  EXPECT_EQ(AttrAt(4, 6), kEntry3);

  Run({&Browse::Down, &Browse::Down, &Browse::Down, &Browse::Down});
  // The view scrolled one row: the coloured records are on rows 1 and 2.
  EXPECT_EQ(Text(2, 0, 2), "02");
  EXPECT_EQ(AttrAt(2, 6), kEntry3);
  EXPECT_EQ(AttrAt(3, 6), kEntry3);
  EXPECT_EQ(AttrAt(4, 6), kEntry1);
  Run({&Browse::PanLeft});  // repaints every row from its colours
  EXPECT_EQ(AttrAt(2, 0), kEntry3);
  EXPECT_EQ(AttrAt(3, 0), kEntry3);
  EXPECT_EQ(AttrAt(4, 0), kEntry1);

  Run({&Browse::Up, &Browse::Up, &Browse::Up, &Browse::RefreshCurrent});
  EXPECT_EQ(AttrAt(2, 0), kEntry3);
  EXPECT_EQ(AttrAt(3, 0), kEntry1);  // the current row was re-read

  Run({&Browse::RefreshAll});
  EXPECT_EQ(AttrAt(2, 0), kEntry1);
  EXPECT_EQ(AttrAt(3, 0), kEntry1);
}

TEST_F(BrowseTest, RefreshAllRereadsValuesAndKeepsRowsFilledFromTheTop) {
  struct Case {
    const char* name;
    std::vector<long> deleted;
    int row_pos;
    long recno;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"nothing changed", {}, 3, 3, {"01", "02", "03", "04", "05"}},
      {"current became first", {1, 2}, 1, 3, {"03", "04", "05", "06", "07"}},
      {"one row above left", {1}, 2, 3, {"02", "03", "04", "05", "06"}},
      {"current deleted", {3}, 3, 4, {"01", "02", "04", "05", "06"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source_ = VectorRowSource();
    Browse& b = MakeNumbered(10);
    Run({&Browse::Down, &Browse::Down});
    for (long recno : c.deleted) source_.Find(recno)->deleted = true;
    Run({&Browse::RefreshAll});
    EXPECT_EQ(b.RowPos(), c.row_pos);
    EXPECT_EQ(source_.RecNo(), c.recno);
    EXPECT_EQ(Shown(), c.shown);
  }
}

TEST_F(BrowseTest, ChangedValuesShowAfterRefreshAll) {
  MakeNumbered(10);
  source_.Find(4)->fields[0] = "XX";
  Run({&Browse::Down});  // repaints rows 1 and 2 only
  EXPECT_EQ(Text(5, 0, 2), "04");
  Run({&Browse::RefreshAll});
  EXPECT_EQ(Text(5, 0, 2), "XX");
}

TEST_F(BrowseTest, EmptySourceShowsBlankRowsAndSetsHitFlags) {
  Browse& b = MakeNumbered(0);
  EXPECT_EQ(Text(0, 0, 10), "Nr        ");
  EXPECT_EQ(Text(1, 0, 10), "──        ");
  for (int r = 2; r <= 6; ++r) EXPECT_EQ(Text(r, 0, 10), "          ");
  EXPECT_EQ(AttrAt(2, 0), kEntry2);  // the blank current cell
  EXPECT_EQ(AttrAt(3, 0), kEntry1);
  EXPECT_TRUE(source_.Eof());

  struct Case {
    Move move;
    bool hit_top, hit_bottom;
  };
  const Case cases[] = {
      {&Browse::Up, true, false},        {&Browse::Down, false, true},
      {&Browse::PageUp, true, false},    {&Browse::PageDown, false, true},
      {&Browse::GoBottom, false, false}, {&Browse::Right, false, false},
  };
  for (const Case& c : cases) {
    Run({c.move});
    EXPECT_EQ(b.HitTop(), c.hit_top);
    EXPECT_EQ(b.HitBottom(), c.hit_bottom);
    EXPECT_EQ(b.RowPos(), 1);
  }

  // Rows added later appear; the column, laid out while empty, takes the
  // width of its first value.
  source_.Append({"123"});
  source_.Append({"456"});
  Run({&Browse::GoTop});
  EXPECT_EQ(Text(2, 0, 4), "123 ");
  EXPECT_EQ(Text(3, 0, 4), "456 ");
  EXPECT_EQ(Text(1, 0, 4), "─── ");
}

// Rectangle rows 0-13: eleven data rows.
TEST_F(BrowseTest, StabilisesOneRowPerStep) {
  Fill(20);
  con_.screen().Fill(0, 0, kScreenRows - 1, kScreenCols - 1, '#', 0x07);
  Browse& b = Make(0, 0, 13, 9);
  b.AddColumn("Nr", [this] { return source_.Field(0); });
  ASSERT_EQ(b.RowCount(), 11);

  EXPECT_FALSE(b.Stabilize());
  EXPECT_EQ(Text(0, 0, 2), "Nr");
  EXPECT_EQ(Text(2, 0, 2), "01");
  EXPECT_EQ(Text(3, 0, 2), "##");
  EXPECT_EQ(Text(12, 0, 2), "##");
  EXPECT_FALSE(b.Stable());
  b.ForceStable();
  EXPECT_TRUE(b.Stable());
  EXPECT_EQ(Text(12, 0, 2), "11");
  EXPECT_EQ(Text(13, 0, 3), "── ");

  // A move repaints only the rows it touches; so does a one-row scroll.
  auto steps_after = [&b](Move m) {
    (b.*m)();
    int steps = 1;
    while (!b.Stabilize()) ++steps;
    return steps;
  };
  EXPECT_LE(steps_after(&Browse::Down), 3);
  for (int i = 0; i < 9; ++i) steps_after(&Browse::Down);
  ASSERT_EQ(b.RowPos(), 11);
  EXPECT_LE(steps_after(&Browse::Down), 3);
  EXPECT_EQ(Text(2, 0, 2), "02");
  EXPECT_EQ(Text(12, 0, 2), "12");
  EXPECT_EQ(source_.RecNo(), 12);
  for (int i = 0; i < 10; ++i) steps_after(&Browse::Up);
  ASSERT_EQ(b.RowPos(), 1);
  EXPECT_LE(steps_after(&Browse::Up), 3);
  EXPECT_EQ(Text(2, 0, 2), "01");
  EXPECT_EQ(Text(12, 0, 2), "11");
  EXPECT_GE(steps_after(&Browse::GoTop), 11);  // a new view is read whole
}

}  // namespace
}  // namespace stacja
