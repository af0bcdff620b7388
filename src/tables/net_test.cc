#include "tables/net.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tables/context.h"
#include "platform/keys.h"
#include "engine/dbf_table.h"
#include "console/headless_console.h"
#include "platform/fake/lock_peer.h"
#include "platform/fake/temp_dir.h"

namespace stacja {
namespace {

constexpr int64_t kNever = -1;

// A table of three rows, A, B and C.
void MakeTable(const std::string& path) {
  const LocalTime today = {2026, 6, 15};
  ASSERT_TRUE(DbfTable::Create(path, {{"NAZWA", 'C', 10, 0}}, today).ok());
  std::unique_ptr<DbfTable> t;
  ASSERT_TRUE(DbfTable::Open(path, DbfTable::Mode::kShared, &t).ok());
  for (const char* name : {"A", "B", "C"}) {
    uint32_t recno = 0;
    ASSERT_TRUE(
        t->Append(std::string(" ") + name + std::string(9, ' '), today, &recno)
            .ok());
  }
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every cell of the screen, colours included.
std::vector<Cell> Cells(const HeadlessConsole& h) {
  return h.screen().Save(0, 0, kScreenRows - 1, kScreenCols - 1).cells;
}

// Runs one routine on a fresh console while another program (the peer)
// holds a lock. Notes the virtual time at which every wait begins, and
// makes the peer let go at release_ms: at the start of the wait (wait_ms
// long) in which that moment falls, so the first attempt after the moment
// finds the lock free and every attempt before it does not.
struct Scene {
  Scene(const std::string& path, int64_t offset, int64_t wait_ms,
        int64_t release_ms)
      : peer(path) {
    EXPECT_TRUE(peer.Lock(offset, 1));
    h.terminal.OnWait([=, this] {
      const int64_t now = h.clock.ElapsedMs();
      waits.push_back(now);
      if (release_ms != kNever && !released && now + wait_ms > release_ms) {
        peer.Unlock(offset, 1);
        released = true;
      }
    });
  }

  LockPeer peer;
  HeadlessConsole h;
  TableContext rt{h.console, h.clock};
  std::vector<int64_t> waits;
  bool released = false;
};

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeTable("paliwa.dbf"); }

  ScopedStationDir dir_;
};

TEST_F(NetTest, RecLockTriesOnItsHalfSecondSchedule) {
  const int64_t kRow2 = RecordLockOffset(2);
  const struct {
    double seconds;
    int64_t release_ms, key_ms;
    bool locked;
    int64_t end_ms;
    std::vector<int64_t> waits;
  } cases[] = {
      // 1 + 2 * 1 attempts, at 0, 0 and 500 ms; given up at 1 s.
      {1, kNever, kNever, false, 1000, {0, 500}},
      // Free at 0.3 s: the third attempt, at 0.5 s, gets it.
      {1, 300, kNever, true, 500, {0}},
      // Free at 0.7 s, after the last attempt.
      {1, 700, kNever, false, 1000, {0, 500}},
      {2, kNever, kNever, false, 2000, {0, 500, 1000, 1500}},
      // 0 seconds: until it works.
      {0, 3300, kNever, true, 3500, {0, 500, 1000, 1500, 2000, 2500, 3000}},
      // A key ends a wait early; the time counts as a whole wait.
      {1, kNever, 200, false, 700, {0, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("REC_LOCK(" + std::to_string(c.seconds) + "), freed at " +
                 std::to_string(c.release_ms) + " ms, key at " +
                 std::to_string(c.key_ms) + " ms");
    Scene s("paliwa.dbf", kRow2, 500, c.release_ms);
    WorkArea& area = s.rt.areas.Current();
    ASSERT_TRUE(area.Use("paliwa", "pal", false).ok());
    area.GoTop();
    area.Skip(1);
    ASSERT_EQ(area.RecNo(), 2u);
    if (c.key_ms != kNever) s.h.terminal.KeyAfter(c.key_ms, 'x');

    EXPECT_EQ(REC_LOCK(s.rt, c.seconds), c.locked);
    EXPECT_EQ(s.h.clock.ElapsedMs(), c.end_ms);
    EXPECT_EQ(s.waits, c.waits);
    EXPECT_EQ(area.HoldsLock(), c.locked);
    EXPECT_EQ(s.peer.Lock(kRow2, 1), !c.locked);
    EXPECT_EQ(s.h.console.PollKey(), key::kNone);  // the key was taken
  }
}

TEST_F(NetTest, AddRecAppendsAtTheFirstAttemptAfterTheAppendLockIsFree) {
  const struct {
    double seconds;
    int64_t release_ms;
    bool appended;
    int64_t end_ms;
    std::vector<int64_t> waits;
  } cases[] = {
      {10, 2200, true, 2500, {0, 500, 1000, 1500, 2000}},
      {1, kNever, false, 1000, {0, 500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("ADD_REC(" + std::to_string(c.seconds) + ")");
    const std::string before = ReadBytes("paliwa.dbf");
    Scene s("paliwa.dbf", kAppendLockOffset, 500, c.release_ms);
    WorkArea& area = s.rt.areas.Current();
    ASSERT_TRUE(area.Use("paliwa", "pal", false).ok());

    EXPECT_EQ(ADD_REC(s.rt, c.seconds), c.appended);
    EXPECT_EQ(s.h.clock.ElapsedMs(), c.end_ms);
    EXPECT_EQ(s.waits, c.waits);
    if (!c.appended) {
      EXPECT_EQ(ReadBytes("paliwa.dbf"), before);
      continue;
    }
    const uint32_t recno = area.RecNo();
    EXPECT_EQ(recno, area.LastRec());
    EXPECT_EQ(ReadBytes("paliwa.dbf").size(), before.size() + 11);
    EXPECT_TRUE(area.HoldsLock());
    EXPECT_FALSE(s.peer.Lock(RecordLockOffset(recno), 1));
  }
}

TEST_F(NetTest, AddRecGivesUpAtOnceOnATableMissingRows) {
  std::string bytes = ReadBytes("paliwa.dbf");
  bytes[4] = 9;  // the header counts 9 rows; the file holds 3
  {
    std::ofstream out("paliwa.dbf", std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  HeadlessConsole h;
  TableContext rt(h.console, h.clock);
  ASSERT_TRUE(rt.areas.Current().Use("paliwa", "pal", false).ok());
  EXPECT_FALSE(ADD_REC(rt, 10));
  EXPECT_EQ(h.clock.ElapsedMs(), 0);
  EXPECT_EQ(h.terminal.waits(), 0);
  EXPECT_EQ(ReadBytes("paliwa.dbf"), bytes);
}

TEST_F(NetTest, NetUseRetriesWhileTheTableIsHeldExclusivelyElsewhere) {
  const struct {
    int attempts;
    int64_t release_ms, key_ms;
    bool opened;
    int64_t end_ms;
    std::vector<int64_t> waits;
  } cases[] = {
      {1, kNever, kNever, false, 1000, {0}},
      // A key ends the wait, and with it the last attempt.
      {1, kNever, 200, false, 200, {0}},
      {3, kNever, kNever, false, 3000, {0, 1000, 2000}},
      {3, 1500, kNever, true, 2000, {0, 1000}},
      // 0 attempts: until it opens; a key only shortens a wait.
      {0, 1500, 200, true, 2200, {0, 200, 1200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("NET_USE with " + std::to_string(c.attempts) +
                 " attempts, freed at " + std::to_string(c.release_ms) +
                 " ms, key at " + std::to_string(c.key_ms) + " ms");
    Scene s("paliwa.dbf", kUseLockOffset, 1000, c.release_ms);
    if (c.key_ms != kNever) s.h.terminal.KeyAfter(c.key_ms, 'x');

    EXPECT_EQ(NET_USE(s.rt, "paliwa", "pal", false, c.attempts), c.opened);
    EXPECT_EQ(s.h.clock.ElapsedMs(), c.end_ms);
    EXPECT_EQ(s.waits, c.waits);
    WorkArea& area = s.rt.areas.Current();
    EXPECT_EQ(area.Used(), c.opened);
    if (c.opened) {
      EXPECT_EQ(area.alias(), "PAL");
    }
    EXPECT_EQ(s.h.console.PollKey(), key::kNone);  // the key was taken
  }
}

TEST_F(NetTest, NetUseShowsTheOpeningMessageForExclusiveOpensOfSharedTables) {
  mkdir("rob", 0775);
  for (const char* path : {"strukt01.dbf", "robot.dbf", "rob/tmp.dbf"}) {
    MakeTable(path);
  }
  const struct {
    const char* file;
    const char* path;  // as the file system knows it
    bool exclusive;
    bool message;
  } cases[] = {
      {"paliwa", "paliwa.dbf", true, true},
      {"PALIWA", "paliwa.dbf", true, true},
      {"paliwa", "paliwa.dbf", false, false},
      {"strukt01", "strukt01.dbf", true, false},
      {"Strukt01", "strukt01.dbf", true, false},
      {"rob\\tmp", "rob/tmp.dbf", true, false},
      {"robot", "robot.dbf", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) +
                 (c.exclusive ? " exclusive" : " shared"));
    Scene s(c.path, kUseLockOffset, 1000, kNever);
    for (int row = 0; row < kScreenRows; ++row) {
      s.h.console.Say(row, 0,
                      std::string(kScreenCols, static_cast<char>('a' + row)));
    }
    const std::vector<Cell> before = Cells(s.h);
    std::string shown;
    bool unchanged = false;
    s.h.terminal.OnWait([&] {
      for (int row = 15; row <= 20; ++row) shown += s.h.Row(row) + "\n";
      unchanged = Cells(s.h) == before;
    });

    EXPECT_FALSE(NET_USE(s.rt, c.file, "x", c.exclusive, 1));
    const std::string text = std::string("Otwieram plik ") + c.file + ".dbf";
    EXPECT_EQ(shown.find(text) != std::string::npos, c.message) << shown;
    EXPECT_EQ(unchanged, !c.message) << shown;
    EXPECT_EQ(s.h.clock.ElapsedMs(), 1000);  // it did try and wait
    EXPECT_TRUE(Cells(s.h) == before) << "the screen was not restored";
  }
}

TEST_F(NetTest, NetUseGivesUpAtOnceOnAMissingOrDamagedTable) {
  std::string bytes = ReadBytes("paliwa.dbf");
  bytes[10] = 99;  // record length not matching the fields
  {
    std::ofstream out("zly.dbf", std::ios::binary);
    out << bytes;
  }
  for (const char* file : {"brak", "zly"}) {
    SCOPED_TRACE(file);
    HeadlessConsole h;
    TableContext rt(h.console, h.clock);
    h.console.Say(17, 30, "pod spodem");
    const std::vector<Cell> before = Cells(h);
    // Waiting at all is wrong; waiting without end must not hang the test.
    h.terminal.OnWait([&] {
      if (h.clock.ElapsedMs() > 5000) throw std::runtime_error("still trying");
    });
    EXPECT_FALSE(NET_USE(rt, file, "x", true, 0));  // 0: would try forever
    EXPECT_EQ(h.clock.ElapsedMs(), 0);
    EXPECT_EQ(h.terminal.waits(), 0);
    EXPECT_TRUE(Cells(h) == before);
    EXPECT_FALSE(rt.areas.Current().Used());
  }
}

TEST_F(NetTest, NetUseHoldsTheTableAsAskedUntilClosed) {
  const struct {
    bool exclusive;
    bool other_may_share;
  } cases[] = {{true, false}, {false, true}};
  for (auto c : cases) {
    SCOPED_TRACE(c.exclusive ? "exclusive" : "shared");
    HeadlessConsole h;
    TableContext rt(h.console, h.clock);
    LockPeer other("paliwa.dbf");
    ASSERT_TRUE(NET_USE(rt, "paliwa", "pal", c.exclusive, 1));
    EXPECT_EQ(h.clock.ElapsedMs(), 0);
    EXPECT_EQ(other.LockShared(kUseLockOffset, 1), c.other_may_share);
    EXPECT_FALSE(other.Lock(kUseLockOffset, 1));
    rt.areas.Current().Close();
    EXPECT_TRUE(other.Lock(kUseLockOffset, 1));
  }
}

}  // namespace
}  // namespace stacja
