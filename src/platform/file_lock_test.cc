#include "platform/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/fake/lock_peer.h"
#include "platform/fake/temp_dir.h"

namespace stacja {
namespace {

const char* KindName(LockKind kind) {
  return kind == LockKind::kRead ? "read" : "write";
}

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.WriteFile("t.dbf", std::string(64, 'x'));
    path_ = dir_.path() + "/t.dbf";
    fd_ = Open();
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
  }
  int Open() const {
    int fd = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
  }

  ScopedStationDir dir_;
  std::string path_;
  int fd_ = -1;
};

TEST_F(FileLockTest,
       TwoDescriptorsInOneProcessExcludeEachOtherLikeTwoPrograms) {
  const struct {
    LockKind held, wanted;
    bool granted;
  } cases[] = {
      {LockKind::kRead, LockKind::kRead, true},
      {LockKind::kRead, LockKind::kWrite, false},
      {LockKind::kWrite, LockKind::kRead, false},
      {LockKind::kWrite, LockKind::kWrite, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(KindName(c.held)) + " held, " +
                 KindName(c.wanted) + " wanted");
    int other = Open();
    ASSERT_TRUE(TryLockRange(fd_, 100, 10, c.held).ok());
    // A descriptor's own locks are never "elsewhere".
    EXPECT_FALSE(RangeLockedElsewhere(fd_, 100, 10));
    EXPECT_TRUE(RangeLockedElsewhere(other, 100, 10));
    EXPECT_FALSE(RangeLockedElsewhere(other, 110, 1));
    Status s = TryLockRange(other, 109, 1, c.wanted);
    EXPECT_EQ(s.code(), c.granted ? Status::Code::kOk : Status::Code::kLocked)
        << s.ToString();

    ASSERT_TRUE(UnlockRange(fd_, 100, 10).ok());
    if (!c.granted) {
      EXPECT_TRUE(TryLockRange(other, 109, 1, c.wanted).ok());
    }
    close(other);
  }
}

TEST_F(FileLockTest, ClosingAnotherDescriptorOfTheFileKeepsOurLocks) {
  LockPeer peer(path_);
  ASSERT_TRUE(TryLockRange(fd_, 1'000'000'005, 1, LockKind::kWrite).ok());
  // Classic record locks would all go here: some library opening and
  // closing the same file must not unlock our rows.
  close(Open());
  EXPECT_FALSE(peer.Lock(1'000'000'005, 1));
  // Closing the descriptor that holds them does release them.
  close(fd_);
  fd_ = -1;
  EXPECT_TRUE(peer.Lock(1'000'000'005, 1));
}

TEST_F(FileLockTest, ClassicLocksOfAnotherProgramAndOursExcludeEachOther) {
  constexpr int64_t kAt = 4'000'000'000;  // past 32-bit offsets
  const struct {
    bool peer_holds;  // else we hold and the peer asks
    LockKind held, wanted;
    bool granted;
  } cases[] = {
      {true, LockKind::kWrite, LockKind::kRead, false},
      {true, LockKind::kWrite, LockKind::kWrite, false},
      {true, LockKind::kRead, LockKind::kRead, true},
      {true, LockKind::kRead, LockKind::kWrite, false},
      {false, LockKind::kWrite, LockKind::kRead, false},
      {false, LockKind::kWrite, LockKind::kWrite, false},
      {false, LockKind::kRead, LockKind::kRead, true},
      {false, LockKind::kRead, LockKind::kWrite, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.peer_holds ? "peer" : "we") + " hold " +
                 KindName(c.held) + ", " + KindName(c.wanted) + " wanted");
    LockPeer peer(path_);
    auto peer_lock = [&](LockKind kind) {
      return kind == LockKind::kWrite ? peer.Lock(kAt, 1)
                                      : peer.LockShared(kAt, 1);
    };
    if (c.peer_holds) {
      ASSERT_TRUE(peer_lock(c.held));
      Status s = TryLockRange(fd_, kAt, 1, c.wanted);
      EXPECT_EQ(s.code(),
                c.granted ? Status::Code::kOk : Status::Code::kLocked);
      EXPECT_TRUE(RangeLockedElsewhere(fd_, kAt, 1));
      EXPECT_TRUE(TryLockRange(fd_, kAt + 1, 1, LockKind::kWrite)
                      .ok());  // the next byte
      peer.Unlock(kAt, 1);
      EXPECT_TRUE(TryLockRange(fd_, kAt, 1, LockKind::kWrite).ok());
    } else {
      ASSERT_TRUE(TryLockRange(fd_, kAt, 1, c.held).ok());
      EXPECT_EQ(peer_lock(c.wanted), c.granted);
      EXPECT_TRUE(peer.Lock(kAt - 1, 1));  // the byte before
      ASSERT_TRUE(UnlockRange(fd_, kAt, 1).ok());
      EXPECT_TRUE(peer.Lock(kAt, 1));
    }
    ASSERT_TRUE(UnlockRange(fd_, 0, 0).ok());  // everything of ours, to the end
  }
}

TEST_F(FileLockTest, KernelListsOursAsOpenFileDescriptionLocks) {
  LockPeer peer(path_);
  ASSERT_TRUE(TryLockRange(fd_, 1'000'000'007, 1, LockKind::kWrite).ok());
  ASSERT_TRUE(TryLockRange(fd_, 4'000'000'000, 1, LockKind::kRead).ok());
  ASSERT_TRUE(peer.Lock(1'000'000'100, 5));
  std::vector<HeldLock> locks = LocksOnFile(path_);
  EXPECT_EQ(locks.size(), 3u);
  auto has = [&](const HeldLock& want) {
    for (const HeldLock& l : locks) {
      if (l == want) return true;
    }
    return false;
  };
  EXPECT_TRUE(has({"OFDLCK", "WRITE", 1'000'000'007, 1'000'000'007}));
  EXPECT_TRUE(has({"OFDLCK", "READ", 4'000'000'000, 4'000'000'000}));
  EXPECT_TRUE(has({"POSIX", "WRITE", 1'000'000'100, 1'000'000'104}));

  ASSERT_TRUE(UnlockRange(fd_, 1'000'000'007, 1).ok());
  locks = LocksOnFile(path_);
  EXPECT_FALSE(has({"OFDLCK", "WRITE", 1'000'000'007, 1'000'000'007}));
  EXPECT_EQ(locks.size(), 2u);
}

}  // namespace
}  // namespace stacja
