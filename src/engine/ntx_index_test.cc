#include "engine/ntx_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "platform/fake/fake_clock.h"
#include "platform/file_lock.h"
#include "platform/fake/temp_dir.h"
#include "platform/posix/real_clock.h"

namespace stacja {

void PrintTo(const NtxIndex::Entry& e, std::ostream* os) {
  *os << "{'" << e.key << "', " << e.recno << "}";
}

namespace {

using Entry = NtxIndex::Entry;

// The lock waits of the tests that race a thread against another holder
// are real ones.
Clock& WallClock() {
  static RealClock clock;
  return clock;
}

// Large keys make small fan-out (8 entries a page), so a few thousand
// entries already give a tree four or five levels deep.
constexpr int kWideKey = 100;

std::string Padded(std::string key, int size) {
  key.resize(static_cast<size_t>(size), ' ');
  return key;
}

// `count` entries with keys drawn from `distinct` values (so many repeat),
// record numbers 1..count, in random order.
std::vector<Entry> RandomEntries(int count, int distinct, int key_size,
                                 unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Entry> entries;
  for (int i = 1; i <= count; ++i) {
    char key[16];
    std::snprintf(key, sizeof(key), "K%05u",
                  static_cast<unsigned>(rng() % distinct));
    entries.push_back({Padded(key, key_size), static_cast<uint32_t>(i)});
  }
  std::shuffle(entries.begin(), entries.end(), rng);
  return entries;
}

std::vector<Entry> Sorted(std::vector<Entry> entries) {
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::vector<Entry> WalkForward(NtxIndex& index) {
  std::vector<Entry> out;
  Entry e;
  bool found = false;
  EXPECT_TRUE(index.First(&e, &found).ok());
  while (found) {
    out.push_back(e);
    Status s = index.Next(e, &e, &found);
    if (!s.ok()) {
      ADD_FAILURE() << s.ToString();
      break;
    }
  }
  return out;
}

std::vector<Entry> WalkBackward(NtxIndex& index) {
  std::vector<Entry> out;
  Entry e;
  bool found = false;
  EXPECT_TRUE(index.Last(&e, &found).ok());
  while (found) {
    out.push_back(e);
    Status s = index.Prev(e, &e, &found);
    if (!s.ok()) {
      ADD_FAILURE() << s.ToString();
      break;
    }
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::unique_ptr<NtxIndex> CreateIndex(const std::string& path, int key_size,
                                      const std::vector<Entry>& entries) {
  std::unique_ptr<NtxIndex> index;
  Status s = NtxIndex::Create(path, "KOD", key_size, 0, entries, &index, WallClock());
  EXPECT_TRUE(s.ok()) << s.ToString();
  return index;
}

// Verifies contents three ways: walks both directions and the full check.
void ExpectContents(NtxIndex& index, const std::vector<Entry>& expected) {
  EXPECT_EQ(WalkForward(index), expected);
  EXPECT_EQ(WalkBackward(index), expected);
  size_t entries = 0;
  Status s = index.Check(static_cast<uint32_t>(1'000'000), &entries);
  EXPECT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(entries, expected.size());
}

void PatchFile(const std::string& path, long offset, const std::string& bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(offset);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path, long offset, size_t size) {
  std::ifstream f(path, std::ios::binary);
  f.seekg(offset);
  std::string out(size, '\0');
  f.read(out.data(), static_cast<std::streamsize>(size));
  return out;
}

std::string U16(uint16_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
std::string U32(uint32_t v) {
  return U16(v & 0xFFFF) + U16(static_cast<uint16_t>(v >> 16));
}

class NtxIndexTest : public ::testing::Test {
 protected:
  ScopedStationDir dir_;
  std::string path_ = dir_.path() + "/test.ntx";
};

TEST_F(NtxIndexTest, CreateKeepsKeyThenRecordOrder) {
  // Unsorted, with repeated keys, a short key (padded) and a long one (cut).
  const std::vector<Entry> given = {
      {"MAZUT", 7}, {"ON", 3}, {"PB95", 9}, {"ON", 1},       {"LPG", 4},
      {"PB95", 2},  {"ON", 8}, {"", 5},     {"PB95XXXX", 6},
  };
  auto index = CreateIndex(path_, 6, given);
  ASSERT_TRUE(index);
  const std::vector<Entry> expected = {
      {"      ", 5}, {"LPG   ", 4}, {"MAZUT ", 7}, {"ON    ", 1}, {"ON    ", 3},
      {"ON    ", 8}, {"PB95  ", 2}, {"PB95  ", 9}, {"PB95XX", 6},
  };
  ExpectContents(*index, expected);

  std::unique_ptr<NtxIndex> reopened;
  ASSERT_TRUE(NtxIndex::Open(path_, &reopened, WallClock()).ok());
  EXPECT_EQ(reopened->key_expression(), "KOD");
  EXPECT_EQ(reopened->key_size(), 6);
  EXPECT_EQ(reopened->version(), index->version());
  EXPECT_EQ(WalkForward(*reopened), expected);

  // Stepping from a position that is not an entry lands on the neighbours.
  Entry e;
  bool found = false;
  ASSERT_TRUE(reopened->Next({"ON", 2}, &e, &found).ok());
  EXPECT_EQ(e, (Entry{"ON    ", 3}));
  ASSERT_TRUE(reopened->Prev({"ON", 0}, &e, &found).ok());
  EXPECT_EQ(e, (Entry{"MAZUT ", 7}));
  ASSERT_TRUE(reopened->Next({"PB95XX", 6}, &e, &found).ok());
  EXPECT_FALSE(found);
  ASSERT_TRUE(reopened->Prev({"", 5}, &e, &found).ok());
  EXPECT_FALSE(found);
}

TEST_F(NtxIndexTest, CreateRejectsBadInput) {
  std::unique_ptr<NtxIndex> index;
  EXPECT_EQ(
      NtxIndex::Create(path_, "KOD", 4, 0, {{"A", 1}, {"A", 1}}, &index, WallClock()).code(),
      Status::Code::kCorrupt);
  EXPECT_EQ(NtxIndex::Create(path_, "KOD", 4, 0, {{"A", 0}}, &index, WallClock()).code(),
            Status::Code::kCorrupt);
  EXPECT_EQ(NtxIndex::Create(path_, "KOD", 0, 0, {}, &index, WallClock()).code(),
            Status::Code::kCorrupt);
  EXPECT_EQ(
      NtxIndex::Create(path_, std::string(256, 'A'), 4, 0, {}, &index, WallClock()).code(),
      Status::Code::kCorrupt);
  EXPECT_FALSE(index);
}

TEST_F(NtxIndexTest, SeekFindsTheFirstOfEqualKeys) {
  // 40 entries of "DUP" spread over several pages of a deep tree.
  std::vector<Entry> entries = RandomEntries(600, 200, kWideKey, 1);
  for (uint32_t i = 0; i < 40; ++i) {
    entries.push_back({Padded("DUP", kWideKey), 1000 - i});
  }
  auto index = CreateIndex(path_, kWideKey, entries);
  ASSERT_TRUE(index);
  const std::vector<Entry> sorted = Sorted(entries);

  Entry e;
  bool found_any = false;
  bool matches = false;
  ASSERT_TRUE(index->Seek("DUP", &e, &found_any, &matches).ok());
  EXPECT_TRUE(found_any && matches);
  EXPECT_EQ(e, (Entry{Padded("DUP", kWideKey), 961}));

  const std::string prefixes[] = {
      "DUP",                         // equal keys
      Padded("DUP", kWideKey),       // equal keys, in full
      "K001",                        // a prefix of many keys
      sorted[300].key.substr(0, 7),  // a whole key, blank included
      "K00050A",                     // between two keys
      "",                            // everything
      "A",                           // before the first key
      "Z",                           // after the last key
  };
  for (const std::string& prefix : prefixes) {
    auto it = std::find_if(sorted.begin(), sorted.end(), [&](const Entry& x) {
      return x.key.substr(0, prefix.size()) >= prefix;
    });
    ASSERT_TRUE(index->Seek(prefix, &e, &found_any, &matches).ok());
    EXPECT_EQ(found_any, it != sorted.end()) << prefix;
    if (it == sorted.end()) continue;
    EXPECT_EQ(e, *it) << prefix;
    EXPECT_EQ(matches, it->key.starts_with(prefix)) << prefix;
  }
}

// Inserting in random order, then removing a random half, through trees
// of several levels; contents are compared after each phase.
TEST_F(NtxIndexTest, InsertsSplitAndRemovalsMergeAcrossLevels) {
  const struct {
    int key_size;
    int count;
    int distinct;
  } cases[] = {
      {kWideKey, 3000, 400},  // 8 entries a page
      {10, 20000, 3000},      // 50 entries a page
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key_size);
    auto index = CreateIndex(path_, c.key_size, {});
    ASSERT_TRUE(index);
    std::vector<Entry> entries =
        RandomEntries(c.count, c.distinct, c.key_size, 7);
    for (const Entry& e : entries) {
      ASSERT_TRUE(index->Insert(e.key, e.recno).ok());
    }
    ExpectContents(*index, Sorted(entries));

    std::shuffle(entries.begin(), entries.end(), std::mt19937(11));
    const std::vector<Entry> kept(entries.begin() + c.count / 2, entries.end());
    for (int i = 0; i < c.count / 2; ++i) {
      const Entry& gone = entries[static_cast<size_t>(i)];
      ASSERT_TRUE(index->Remove(gone.key, gone.recno).ok());
    }
    ExpectContents(*index, Sorted(kept));
  }
}

TEST_F(NtxIndexTest, RemovingEverythingLeavesAUsableEmptyIndex) {
  std::vector<Entry> entries = RandomEntries(500, 50, kWideKey, 3);
  auto index = CreateIndex(path_, kWideKey, entries);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->Remove("K99999", 1).code(), Status::Code::kNotFound);
  EXPECT_EQ(index->Remove(entries[0].key, entries[0].recno + 1000).code(),
            Status::Code::kNotFound);
  for (const Entry& e : entries) {
    ASSERT_TRUE(index->Remove(e.key, e.recno).ok());
  }
  ExpectContents(*index, {});
  Entry e;
  bool found_any = true;
  bool matches = true;
  ASSERT_TRUE(index->Seek("K", &e, &found_any, &matches).ok());
  EXPECT_FALSE(found_any);
  EXPECT_FALSE(matches);

  ASSERT_TRUE(index->Insert("NOWY", 1).ok());
  ExpectContents(*index, {{Padded("NOWY", kWideKey), 1}});
}

TEST_F(NtxIndexTest, EveryChangeIsSeenThroughAnotherHandle) {
  auto writer =
      CreateIndex(path_, kWideKey, RandomEntries(200, 50, kWideKey, 5));
  ASSERT_TRUE(writer);
  std::unique_ptr<NtxIndex> reader;
  ASSERT_TRUE(NtxIndex::Open(path_, &reader, WallClock()).ok());
  WalkForward(*reader);  // fills the reader's cache

  uint16_t version = writer->version();
  ASSERT_TRUE(writer->Insert("A", 900).ok());
  EXPECT_EQ(writer->version(), ++version);
  ASSERT_TRUE(writer->Insert("A", 900).ok());  // already there: no change
  EXPECT_EQ(writer->version(), version);
  ASSERT_TRUE(writer->Remove("A", 900).ok());
  EXPECT_EQ(writer->version(), ++version);
  EXPECT_EQ(writer->Remove("A", 900).code(), Status::Code::kNotFound);
  EXPECT_EQ(writer->version(), version);

  // Enough inserts to split pages the reader has cached.
  for (const Entry& e : RandomEntries(1000, 300, kWideKey, 6)) {
    ASSERT_TRUE(writer->Insert(e.key, e.recno + 1000).ok());
  }
  const std::vector<Entry> expected = WalkForward(*writer);
  EXPECT_EQ(expected.size(), 1200u);
  EXPECT_EQ(WalkForward(*reader), expected);
  EXPECT_EQ(reader->version(), writer->version());

  // And the other way round.
  ASSERT_TRUE(reader->Remove(expected[0].key, expected[0].recno).ok());
  Entry first;
  bool found = false;
  ASSERT_TRUE(writer->First(&first, &found).ok());
  EXPECT_EQ(first, expected[1]);

  // Rebuilt from scratch in place: the reader must not keep its pages.
  const uint16_t before = writer->version();
  writer = CreateIndex(path_, kWideKey, {{"NOWY", 1}});
  ASSERT_TRUE(writer);
  EXPECT_NE(writer->version(), before);
  EXPECT_EQ(WalkForward(*reader),
            (std::vector<Entry>{{Padded("NOWY", kWideKey), 1}}));
}

TEST_F(NtxIndexTest, OpenRejectsDamagedHeaders) {
  {
    auto index = CreateIndex(path_, 10, RandomEntries(100, 20, 10, 2));
    ASSERT_TRUE(index);
  }
  const std::string original = ReadFile(path_, 0, 1024);
  const struct {
    const char* what;
    long offset;
    std::string bytes;
  } cases[] = {
      {"signature", 0, U16(0x1234)},
      {"item size not key size + 8", 12, U16(19)},
      {"key size 0", 14, U16(0)},
      {"items per page beyond the page", 18, U16(60)},
      {"half page larger than half", 20, U16(30)},
      {"root beyond the end", 4, U32(1024 * 1000)},
      {"root not on a page", 4, U32(1030)},
      {"no key expression", 22, std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    PatchFile(path_, 0, original);
    PatchFile(path_, c.offset, c.bytes);
    std::unique_ptr<NtxIndex> index;
    Status s = NtxIndex::Open(path_, &index, WallClock());
    EXPECT_EQ(s.code(), Status::Code::kCorrupt)
        << c.what << ": " << s.ToString();
    EXPECT_NE(s.message().find(path_), std::string::npos) << s.message();
  }

  std::filesystem::resize_file(path_, 1000);
  std::unique_ptr<NtxIndex> index;
  EXPECT_EQ(NtxIndex::Open(path_, &index, WallClock()).code(), Status::Code::kCorrupt);
  EXPECT_EQ(NtxIndex::Open(path_ + ".none", &index, WallClock()).code(),
            Status::Code::kNotFound);
}

TEST_F(NtxIndexTest, CheckFindsPlantedDamage) {
  // 100 entries with 10-byte keys make two leaves (at 1024 and 2048, 50 and
  // 49 entries) and a root (at 3072). Items start after the count and 51
  // slot offsets; an item is 18 bytes: child, record number, key.
  std::vector<Entry> entries;
  for (uint32_t i = 1; i <= 100; ++i) {
    entries.push_back({"K" + std::to_string(1000 + i), i});
  }
  const long item = 2 + 2 * 51;
  const long leaf = 1024;
  const long root = 3 * 1024;
  const struct {
    const char* what;
    std::vector<std::pair<long, std::string>> patches;
    uint32_t record_count;
    bool sound;
  } cases[] = {
      {"intact", {}, 100, true},
      {"keys swapped in a leaf",
       {{leaf + item + 8, "K1002"}, {leaf + item + 18 + 8, "K1001"}},
       100,
       false},
      {"record number beyond the table", {}, 99, false},
      {"record number 0", {{leaf + item + 4, U32(0)}}, 100, false},
      {"count beyond the page", {{leaf, U16(51)}}, 100, false},
      {"slot outside the page", {{leaf + 2, U16(1020)}}, 100, false},
      {"child page beyond the end",
       {{root + item, U32(1024 * 50)}},
       100,
       false},
      {"root pointing at itself", {{root + item, U32(root)}}, 100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(CreateIndex(path_, 10, entries));
    ASSERT_EQ(ReadFile(path_, leaf + item + 8, 5), "K1001");
    ASSERT_EQ(ReadFile(path_, 4, 4), U32(root));
    for (const auto& [offset, bytes] : c.patches) {
      PatchFile(path_, offset, bytes);
    }
    std::unique_ptr<NtxIndex> index;
    ASSERT_TRUE(NtxIndex::Open(path_, &index, WallClock()).ok());
    size_t count = 0;
    Status s = index->Check(c.record_count, &count);
    if (c.sound) {
      EXPECT_TRUE(s.ok()) << s.ToString();
      EXPECT_EQ(count, 100u);
    } else {
      EXPECT_EQ(s.code(), Status::Code::kCorrupt) << s.ToString();
    }
  }
}

TEST_F(NtxIndexTest, DamagedPagesAreReportedNotFollowed) {
  auto index = CreateIndex(path_, 10, RandomEntries(100, 100, 10, 4));
  ASSERT_TRUE(index);
  PatchFile(path_, 1024, U16(200));  // count of the first leaf
  PatchFile(path_, 2, U16(index->version() + 1));
  Entry e;
  bool found = false;
  EXPECT_EQ(index->First(&e, &found).code(), Status::Code::kCorrupt);
  EXPECT_EQ(index->Insert("K", 500).code(), Status::Code::kCorrupt);
}

// While another program holds the index lock its change may be half made:
// updates wait for the lock, and reads wait rather than answer from it.
TEST_F(NtxIndexTest, CallsWaitWhileAnotherProgramChangesTheIndex) {
  const struct {
    const char* what;
    std::function<Status(NtxIndex&)> call;
  } cases[] = {
      {"insert", [](NtxIndex& index) { return index.Insert("B", 2); }},
      {"read",
       [](NtxIndex& index) {
         Entry e;
         bool found = false;
         return index.First(&e, &found);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto index = CreateIndex(path_, 10, {{"A", 1}});
    ASSERT_TRUE(index);
    // The other program's lock: an OFD lock through another open of the file.
    const int fd = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = NtxIndex::kLockOffset;
    lock.l_len = 1;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);

    std::atomic<bool> done{false};
    Status result;
    std::thread caller([&] {
      result = c.call(*index);
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done);  // cannot finish while the lock is held
    lock.l_type = F_UNLCK;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
    caller.join();
    close(fd);
    EXPECT_TRUE(result.ok()) << result.ToString();
  }
}

TEST_F(NtxIndexTest, AnIndexLockedForLongRefusesAfterFiveSecondsOfTheClock) {
  ASSERT_TRUE(CreateIndex(path_, 10, {{"A", 1}}));
  FakeClock clock;
  std::unique_ptr<NtxIndex> index;
  ASSERT_TRUE(NtxIndex::Open(path_, &index, clock).ok());
  const int fd = open(path_.c_str(), O_RDWR | O_CLOEXEC);  // the other program
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(TryLockRange(fd, NtxIndex::kLockOffset, 1, LockKind::kWrite).ok());
  EXPECT_EQ(index->Insert("B", 2).code(), Status::Code::kLocked);
  // The wait went by on the clock (in virtual time), not in real sleeps.
  EXPECT_GE(clock.ElapsedMs(), 5000);
  EXPECT_LT(clock.ElapsedMs(), 5100);
  close(fd);
  EXPECT_TRUE(index->Insert("B", 2).ok());
}

TEST_F(NtxIndexTest, ALinkAtTheIndexNameIsNotWrittenThrough) {
  const std::string outside = dir_.path() + "/outside.txt";
  std::ofstream(outside) << "keep me";
  std::filesystem::create_symlink(outside, path_);
  std::unique_ptr<NtxIndex> index;
  const Status s = NtxIndex::Create(path_, "KOD", 4, 0, {{"A", 1}}, &index, WallClock());
  EXPECT_EQ(s.code(), Status::Code::kIoError);
  EXPECT_NE(s.message().find("symbolic link"), std::string::npos) << s.ToString();
  EXPECT_EQ(ReadFile(outside, 0, 100).substr(0, 7), "keep me");
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
}

// The independent reader: tests/oracles/ntx_walk.pl, which reads the file
// with Perl's XBase::Index module.
std::string OracleScript() {
  return (std::filesystem::path(__FILE__)
              .parent_path()
              .parent_path()
              .parent_path() /
          "tests" / "oracles" / "ntx_walk.pl")
      .string();
}

bool RunOracleCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
    output->append(buffer, n);
  }
  return pclose(pipe) == 0;
}

bool RunOracle(const std::string& arguments, std::string* output) {
  return RunOracleCommand("perl '" + OracleScript() + "' " + arguments, output);
}

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

std::string OracleLine(const Entry& e) {
  return Hex(e.key) + " " + std::to_string(e.recno) + "\n";
}

// The second independent reader: tests/oracles/ntx_walk.py (standard
// Python only), which also accounts for every page of the file.
std::string PythonWalk(const std::string& path, const std::string& mode) {
  const std::string script =
      (std::filesystem::path(OracleScript()).parent_path() / "ntx_walk.py")
          .string();
  std::string out;
  EXPECT_TRUE(RunOracleCommand("/usr/bin/python3 '" + script + "' '" + path +
                                   "' " + mode,
                               &out))
      << out;
  return out;
}

// Pages let go of by merges go on the header's free chain and are taken
// from it before the file grows, by this handle or another one; both
// readers still walk the tree, and every page of the file is either in the
// tree or on the chain.
TEST_F(NtxIndexTest, FreedPagesAreChainedAndReused) {
  if (std::system("perl -MXBase::Index -e 1 2>/dev/null") != 0) {
    GTEST_SKIP() << "Perl XBase::Index is not installed";
  }
  std::vector<Entry> entries = RandomEntries(3000, 3000, 10, 21);
  auto index = CreateIndex(path_, 10, entries);
  ASSERT_TRUE(index);
  const auto fresh = std::filesystem::file_size(path_);
  std::mt19937 rng(5);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(entries.begin(), entries.end(), rng);
    for (size_t i = 0; i < entries.size() / 2; ++i) {
      ASSERT_TRUE(index->Remove(entries[i].key, entries[i].recno).ok());
    }
    for (size_t i = 0; i < entries.size() / 2; ++i) {
      ASSERT_TRUE(index->Insert(entries[i].key, entries[i].recno).ok());
    }
  }
  ExpectContents(*index, Sorted(entries));
  // Without reuse every round leaks the pages its merges free (the file
  // grows past ten times its first size over these rounds).
  const auto grown = std::filesystem::file_size(path_);
  EXPECT_LE(grown, 2 * fresh) << "fresh " << fresh;

  std::string expected;
  for (const Entry& e : WalkForward(*index)) expected += OracleLine(e);
  std::string walked;
  ASSERT_TRUE(RunOracle("'" + path_ + "'", &walked));
  EXPECT_EQ(walked, expected);
  EXPECT_EQ(PythonWalk(path_, ""), expected);

  // Half removed: the chain holds the pages the merges let go of.
  for (size_t i = 0; i < entries.size() / 2; ++i) {
    ASSERT_TRUE(index->Remove(entries[i].key, entries[i].recno).ok());
  }
  const std::string before = PythonWalk(path_, "pages");
  int pages = 0, tree = 0, free_pages = 0, unused = -1;
  ASSERT_EQ(std::sscanf(before.c_str(), "pages %d tree %d free %d unused %d",
                        &pages, &tree, &free_pages, &unused),
            4)
      << before;
  EXPECT_GT(free_pages, 0);
  EXPECT_EQ(unused, 0) << before;

  // Another handle puts them back: the chain is used, the file stays.
  std::unique_ptr<NtxIndex> other;
  ASSERT_TRUE(NtxIndex::Open(path_, &other, WallClock()).ok());
  const auto size = std::filesystem::file_size(path_);
  for (size_t i = 0; i < entries.size() / 2; ++i) {
    ASSERT_TRUE(other->Insert(entries[i].key, entries[i].recno).ok());
  }
  EXPECT_EQ(std::filesystem::file_size(path_), size);
  const std::string after = PythonWalk(path_, "pages");
  int free_after = -1;
  ASSERT_EQ(std::sscanf(after.c_str(), "pages %*d tree %*d free %d unused %d",
                        &free_after, &unused),
            2)
      << after;
  EXPECT_LT(free_after, free_pages);
  EXPECT_EQ(unused, 0) << after;
  ExpectContents(*index, Sorted(entries));
}

// A free chain that does not look like one (another program's damage) is
// left alone: a page is never taken from it unless it is empty and where a
// page can be.
TEST_F(NtxIndexTest, ChainThatCannotBeFollowedIsNotTrusted) {
  // 100 entries with 10-byte keys: full leaves at 1024 and 2048, root at
  // 3072; one more entry splits a leaf and needs a page.
  std::vector<Entry> entries;
  for (uint32_t i = 1; i <= 100; ++i) {
    entries.push_back({"K" + std::to_string(1000 + i), i});
  }
  const struct {
    const char* what;
    uint32_t next_free;
  } cases[] = {
      {"a live leaf", 1024},
      {"the root", 3072},
      {"beyond the end", 1024 * 40},
      {"not on a page", 1030},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(CreateIndex(path_, 10, entries));
    PatchFile(path_, 8, U32(c.next_free));
    std::unique_ptr<NtxIndex> index;
    ASSERT_TRUE(NtxIndex::Open(path_, &index, WallClock()).ok());
    ASSERT_TRUE(index->Insert("K0000", 101).ok());
    std::vector<Entry> expected = entries;
    expected.push_back({"K0000", 101});
    for (Entry& e : expected) e.key = Padded(e.key, 10);
    ExpectContents(*index, Sorted(expected));
  }
}

TEST_F(NtxIndexTest, PerlReaderAgreesOnOrderAndSeeks) {
  if (std::system("perl -MXBase::Index -e 1 2>/dev/null") != 0) {
    GTEST_SKIP()
        << "Perl XBase::Index is not installed (Debian: libdbd-xbase-perl)";
  }
  ASSERT_TRUE(std::filesystem::exists(OracleScript())) << OracleScript();
  // Keys led by bytes above 0x7F, as DESCEND makes them, with many repeats.
  std::vector<Entry> entries = RandomEntries(2000, 300, kWideKey, 9);
  for (Entry& e : entries) e.key[0] = static_cast<char>(0xA0 + e.key[5] - '0');
  const std::string repeated = entries[0].key;
  const std::string seeks[] = {
      repeated,
      repeated.substr(0, 6),
      repeated.substr(0, 3) + "A",
      "\xA3",
      "\xFF",
      "",
  };

  const char* const kinds[] = {"created in one go",
                               "grown and shrunk entry by entry"};
  for (const std::string kind : kinds) {
    SCOPED_TRACE(kind);
    std::filesystem::remove(path_);
    std::unique_ptr<NtxIndex> index;
    if (kind == kinds[0]) {
      index = CreateIndex(path_, kWideKey, entries);
      ASSERT_TRUE(index);
    } else {
      index = CreateIndex(path_, kWideKey, {});
      ASSERT_TRUE(index);
      for (const Entry& e : entries) {
        ASSERT_TRUE(index->Insert(e.key, e.recno).ok());
      }
      for (size_t i = 1; i < entries.size(); i += 3) {
        ASSERT_TRUE(index->Remove(entries[i].key, entries[i].recno).ok());
      }
    }

    std::string expected;
    for (const Entry& e : WalkForward(*index)) expected += OracleLine(e);
    ASSERT_GT(expected.size(), 1000u);
    std::string walked;
    ASSERT_TRUE(RunOracle("'" + path_ + "'", &walked));
    EXPECT_EQ(walked, expected);

    std::string arguments = "'" + path_ + "' seek";
    expected.clear();
    for (const std::string& prefix : seeks) {
      arguments += " '" + Hex(prefix) + "'";
      Entry e;
      bool found_any = false;
      bool matches = false;
      ASSERT_TRUE(index->Seek(prefix, &e, &found_any, &matches).ok());
      expected += found_any ? OracleLine(e) : "none\n";
    }
    std::string sought;
    ASSERT_TRUE(RunOracle(arguments, &sought));
    EXPECT_EQ(sought, expected);
  }
}

}  // namespace
}  // namespace stacja
