#include "console/row_source.h"

#include <gtest/gtest.h>

#include <string>

namespace stacja {
namespace {

TEST(VectorRowSourceTest, WalksRowsSkippingDeletedOnes) {
  // Order 1, 3, 4, 6 once 2 and 5 are deleted.
  VectorRowSource s({{1, false, {}},
                     {2, true, {}},
                     {3, false, {}},
                     {4, false, {}},
                     {5, true, {}},
                     {6, false, {}}});
  struct Step {
    char op;  // t top, b bottom, s skip, g goto
    long arg;
    long moved;  // for skips
    long recno;
    bool eof, bof;
  };
  const Step steps[] = {
      {'t', 0, 0, 1, false, false},  {'s', 2, 2, 4, false, false},
      {'s', 5, 1, 6, false, false},  {'s', 1, 0, 6, false, false},
      {'s', -9, -3, 1, false, true}, {'g', 99, 0, 7, true, false},
      {'s', 1, 0, 7, true, false},   {'s', -2, -2, 4, false, false},
      {'g', 5, 0, 6, false, false},  {'g', 2, 0, 3, false, false},
      {'b', 0, 0, 6, false, false},  {'s', 0, 0, 6, false, false},
  };
  for (const Step& st : steps) {
    long moved = 0;
    switch (st.op) {
      case 't':
        s.GoTop();
        break;
      case 'b':
        s.GoBottom();
        break;
      case 's':
        moved = s.Skip(st.arg);
        break;
      case 'g':
        s.GoTo(st.arg);
        break;
    }
    SCOPED_TRACE(std::string(1, st.op) + std::to_string(st.arg));
    EXPECT_EQ(moved, st.moved);
    EXPECT_EQ(s.RecNo(), st.recno);
    EXPECT_EQ(s.Eof(), st.eof);
    EXPECT_EQ(s.Bof(), st.bof);
  }
  // A deleted record with no row after it lands on the last row.
  s.Find(6)->deleted = true;
  s.GoTo(5);
  EXPECT_EQ(s.RecNo(), 4);

  VectorRowSource empty;
  EXPECT_TRUE(empty.Eof());
  EXPECT_TRUE(empty.Bof());
  EXPECT_EQ(empty.Skip(-1), 0);
  EXPECT_EQ(empty.RecNo(), 1);
  EXPECT_EQ(empty.Append({"x"}), 1);
  EXPECT_TRUE(empty.Eof());  // appending does not move the pointer
}

}  // namespace
}  // namespace stacja
