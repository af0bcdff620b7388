#include "tables/dispenser_row.h"

#include <gtest/gtest.h>

#include "console/headless_console.h"
#include "platform/fake/temp_dir.h"
#include "tables/init_dbf.h"
#include "tables/net.h"

namespace stacja {
namespace {

TEST(DispenserRowTest, ClearingKeepsAReleaseRequestNotYetCarriedOut) {
  const struct {
    const char* mark;
    bool keep_request;
    const char* after;
  } cases[] = {
      {"U", true, "U"},   // asked for by the sales program, not sent yet
      {"U", false, ""},   // the release command carried it out
      {"B", true, ""},    // the block mark goes with the fuelling
  };
  for (const auto& c : cases) {
    ScopedStationDir dir;
    HeadlessConsole h;
    TableContext rt(h.console, h.clock);
    ASSERT_TRUE(INIT_DBF(rt));
    WorkArea& dystr = rt.areas.Select(kAreaDystr);
    ASSERT_TRUE(dystr.Seek("a"));
    ASSERT_TRUE(REC_LOCK(rt, 1));
    ASSERT_TRUE(dystr.ReplaceText("B", c.mark).ok());
    ASSERT_TRUE(dystr.ReplaceNumber("LITRY", 3.5).ok());
    dystr.Unlock();
    EXPECT_TRUE(ClearFuelling(rt, c.keep_request));
    dystr.Refresh();
    EXPECT_EQ(dystr.GetNumber("LITRY"), 0);
    EXPECT_EQ(dystr.GetTrimmed("B"), c.after) << c.mark << " " << c.keep_request;
  }
}

}  // namespace
}  // namespace stacja
