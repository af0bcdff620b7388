// Benchmarks of the table engine (src/data): appends under record locks with
// and without an index kept in step, a full scan in natural order, random
// seeks on an index, an index rebuild, and the peak memory of scans and
// seeks as the table grows.
//
// Every table has the layout of the station's transaction table. They live
// in $STACJA_BENCH_DIR (default ./benchdata), which becomes the working
// directory; the tables for scans and seeks are built there once per run,
// outside any timing. STACJA_BENCH_KEEP=1 keeps them from an earlier run
// (for profiling one benchmark).
//
// Run through bench/run_table_bench.sh, which takes medians of repetitions.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/dbf_table.h"
#include "engine/work_area.h"
#include "platform/files.h"
#include "platform/posix/real_clock.h"

namespace stacja {
namespace {

constexpr uint32_t kSmallTable = 100'000;
constexpr uint32_t kBigTable = 1'000'000;
constexpr int64_t kAppendRows = 100'000;  // per repetition
constexpr int64_t kSeeks = 10'000;        // per repetition
constexpr char kDate[] = "20240115";

const std::vector<FieldSpec>& TransactionLayout() {
  static const std::vector<FieldSpec> fields = {
      {"ADRES", 'C', 1, 0},    {"DYSTRYBUTO", 'C', 1, 0},
      {"NR_WEZA", 'C', 1, 0},  {"WAZ", 'C', 8, 0},
      {"MAG", 'C', 1, 0},      {"INDEKS", 'C', 8, 0},
      {"LITRY", 'N', 8, 2},    {"R_DATA", 'D', 8, 0},
      {"R_CZAS", 'C', 8, 0},   {"RD", 'C', 3, 0},
      {"NRD", 'C', 8, 0},      {"DATA", 'D', 8, 0},
      {"CZAS", 'C', 8, 0},     {"ODB", 'C', 8, 0},
      {"OPERATOR", 'C', 1, 0}, {"X_X", 'C', 1, 0},
  };
  return fields;
}

RealClock& TheClock() {
  static RealClock clock;
  return clock;
}

// The transaction number of row i (0-based): distinct for every i below
// 10^8 and scattered, so index inserts land all over the tree.
std::string NrdFor(uint64_t i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08u",
                static_cast<unsigned>((i * 48271u) % 100'000'000u));
  return buf;
}

std::string HoseFor(uint64_t i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "W%02u", static_cast<unsigned>(i % 8 + 1));
  return buf;
}

double LitresFor(uint64_t i) {
  return 1.0 + static_cast<double>(i % 9000) / 100;
}

bool KeepTables() {
  const char* env = std::getenv("STACJA_BENCH_KEEP");
  return env != nullptr && std::string(env) == "1";
}

// Makes the benchmark directory the working directory and empties it of
// tables from earlier runs.
const std::string& BenchDir() {
  static const std::string dir = [] {
    const char* env = std::getenv("STACJA_BENCH_DIR");
    std::string d = env != nullptr && *env != '\0' ? env : "benchdata";
    std::string cmd = "mkdir -p '" + d + "'";
    if (!KeepTables()) cmd += " && rm -f '" + d + "'/*.dbf '" + d + "'/*.ntx";
    if (std::system(cmd.c_str()) != 0 || chdir(d.c_str()) != 0) {
      std::fprintf(stderr, "cannot use %s\n", d.c_str());
      std::exit(1);
    }
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) d = cwd;
    return d;
  }();
  return dir;
}

std::string FileSystemOf(const std::string& dir) {
  struct statfs fs {};
  if (statfs(dir.c_str(), &fs) != 0) return "unknown";
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x01021994UL:
      return "tmpfs";
    case 0xEF53UL:
      return "ext4";
    case 0x58465342UL:
      return "xfs";
    case 0x9123683EUL:
      return "btrfs";
    case 0x794C7630UL:
      return "overlayfs";
    default: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "0x%lx",
                    static_cast<unsigned long>(fs.f_type));
      return buf;
    }
  }
}

// A full record image for row i, every field filled.
std::string RecordFor(const DbfTable& table, uint64_t i) {
  std::string rec = table.BlankRecord();
  auto put = [&](const char* name, const std::string& value) {
    const FieldDesc& f = table.fields()[table.FieldIndex(name)];
    rec.replace(f.offset, value.size(), value);
  };
  char litres[16];
  std::snprintf(litres, sizeof litres, "%8.2f", LitresFor(i));
  put("ADRES", "1");
  put("DYSTRYBUTO", "2");
  put("NR_WEZA", std::to_string(i % 4 + 1));
  put("WAZ", HoseFor(i));
  put("MAG", "1");
  put("INDEKS", "PB95");
  put("LITRY", litres);
  put("R_DATA", kDate);
  put("R_CZAS", "12:34:56");
  put("RD", "PAR");
  put("NRD", NrdFor(i));
  put("DATA", kDate);
  put("CZAS", "12:35:01");
  put("ODB", "KLIENT");
  put("OPERATOR", "3");
  put("X_X", " ");
  return rec;
}

// The name of a table of `rows` rows with an index on NRD beside it ("<name>"
// .dbf and .ntx), built on first use.
std::string BuiltTable(uint32_t rows) {
  static std::map<uint32_t, std::string> built;
  auto it = built.find(rows);
  if (it != built.end()) return it->second;
  BenchDir();
  const std::string name = "rows_" + std::to_string(rows);
  if (KeepTables() && access((name + ".ntx").c_str(), F_OK) == 0) {
    std::unique_ptr<DbfTable> kept;
    if (DbfTable::Open(name + ".dbf", DbfTable::Mode::kShared, &kept).ok() &&
        kept->RecordCount() == rows) {
      built[rows] = name;
      return name;
    }
  }
  Status s = DbfTable::Create(name + ".dbf", TransactionLayout(),
                              TheClock().Now());
  std::unique_ptr<DbfTable> table;
  if (s.ok()) {
    s = DbfTable::Open(name + ".dbf", DbfTable::Mode::kExclusive, &table);
  }
  const LocalTime today = TheClock().Now();
  for (uint32_t i = 0; s.ok() && i < rows; ++i) {
    uint32_t recno = 0;
    s = table->Append(RecordFor(*table, i), today, &recno);
  }
  table.reset();
  if (s.ok()) {
    WorkArea area(1, TheClock());
    s = area.Use(name, "T", /*exclusive=*/true);
    if (s.ok()) s = area.CreateIndex(name, "NRD");
  }
  if (!s.ok()) {
    std::fprintf(stderr, "building %s: %s\n", name.c_str(),
                 s.ToString().c_str());
    std::exit(1);
  }
  built[rows] = name;
  return name;
}

// ---------------------------------------------------------------- memory

int64_t PeakRssKb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Returns freed heap to the system and restarts the kernel's peak-RSS mark
// from the current RSS, so that the next ru_maxrss tells the peak of what
// follows. Returns the peak it starts from (kB).
int64_t RestartPeakRss() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return PeakRssKb();
}

void ReportMemory(benchmark::State& state, int64_t start_kb) {
  const int64_t peak = PeakRssKb();
  state.counters["peak_rss_kB"] = static_cast<double>(peak);
  state.counters["rss_growth_kB"] = static_cast<double>(peak - start_kb);
}

// ---------------------------------------------------------------- appends

// The values of a row, made beforehand: making them is the caller's work.
struct RowValues {
  std::string hose;
  std::string nrd;
  double litres = 0;
};

// Fills the new row as the station does: a few fields, one at a time.
Status FillRow(WorkArea& area, const RowValues& row) {
  Status s = area.ReplaceText("WAZ", row.hose);
  if (s.ok()) s = area.ReplaceText("NRD", row.nrd);
  if (s.ok()) s = area.ReplaceNumber("LITRY", row.litres);
  if (s.ok()) s = area.ReplaceDate("R_DATA", kDate);
  return s;
}

// How each appended row gets its values.
enum class Fill {
  kReplaces,  // Append (a blank row), then four replaces
  kImage,     // Append(image): the whole row in one go
};

// Appends kAppendRows rows to a new table opened shared (so every append
// takes the append lock and a real record lock), then Unlock, per row. With
// an index, it is kept in step with every change.
void AppendRows(benchmark::State& state, const char* index_key, Fill fill) {
  const int64_t rows = state.max_iterations;
  BenchDir();
  const std::string name = index_key ? "append_ntx" : "append";
  Status s = DbfTable::Create(name + ".dbf", TransactionLayout(),
                              TheClock().Now());
  WorkArea area(1, TheClock());
  if (s.ok() && index_key != nullptr) {
    s = area.Use(name, "T", /*exclusive=*/true);
    if (s.ok()) s = area.CreateIndex(name, index_key);
    area.Close();
  }
  if (s.ok()) s = area.Use(name, "T", /*exclusive=*/false);
  if (s.ok() && index_key != nullptr) s = area.SetIndex(name);
  if (!s.ok()) {
    state.SkipWithError(s.ToString().c_str());
    return;
  }
  // The values and row images are made beforehand: making them is the
  // caller's work.
  std::vector<RowValues> values;
  std::vector<std::string> images;
  for (int64_t n = 0; n < state.max_iterations; ++n) {
    const uint64_t i = static_cast<uint64_t>(n);
    if (fill == Fill::kImage) {
      images.push_back(RecordFor(*area.table(), i));
    } else {
      values.push_back({HoseFor(i), NrdFor(i), LitresFor(i)});
    }
  }
  uint64_t i = 0;
  for (auto _ : state) {
    if (fill == Fill::kImage) {
      s = area.Append(images[i]);
    } else {
      s = area.Append();
      if (s.ok()) s = FillRow(area, values[i]);
    }
    area.Unlock();
    if (!s.ok()) {
      state.SkipWithError(s.ToString().c_str());
      break;
    }
    ++i;
  }
  state.SetItemsProcessed(static_cast<int64_t>(i));
  if (area.LastRec() != i) state.SkipWithError("rows went missing");
  if (index_key != nullptr && i == static_cast<uint64_t>(rows)) {
    // The index grown row by row against a fresh rebuild of the same rows
    // (outside the timing: the loop is over).
    struct stat grown {}, fresh {};
    area.Close();
    s = area.Use(name, "T", /*exclusive=*/true);
    if (s.ok()) s = area.CreateIndex(name + "_fresh", index_key);
    if (s.ok() && stat((name + ".ntx").c_str(), &grown) == 0 &&
        stat((name + "_fresh.ntx").c_str(), &fresh) == 0) {
      state.counters["ntx_kB"] = static_cast<double>(grown.st_size) / 1024;
      state.counters["ntx_vs_reindex"] =
          static_cast<double>(grown.st_size) / static_cast<double>(fresh.st_size);
    }
  }
}

void BM_AppendLocked(benchmark::State& state) {
  AppendRows(state, nullptr, Fill::kReplaces);
}
BENCHMARK(BM_AppendLocked)->Iterations(kAppendRows)->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_AppendLockedNtx(benchmark::State& state) {
  AppendRows(state, "NRD", Fill::kReplaces);
}
// Per table size: 10k, 100k and 1M rows appended into a new table, each
// size its own run (Iterations: the rows).
void BM_AppendLockedNtxRows(benchmark::State& state) {
  AppendRows(state, "NRD", Fill::kReplaces);
}
BENCHMARK(BM_AppendLockedNtx)->Iterations(kAppendRows)->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendLockedNtxRows)->Iterations(10'000)->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendLockedNtxRows)->Iterations(1'000'000)->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_AppendImageLocked(benchmark::State& state) {
  AppendRows(state, nullptr, Fill::kImage);
}
BENCHMARK(BM_AppendImageLocked)->Iterations(kAppendRows)->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_AppendImageLockedNtx(benchmark::State& state) {
  AppendRows(state, "NRD", Fill::kImage);
}
BENCHMARK(BM_AppendImageLockedNtx)->Iterations(kAppendRows)->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- scan

// GoTop and Skip(1) to the end in natural order, reading a field of every
// row, on a table opened shared. One iteration is one whole scan.
void BM_Scan(benchmark::State& state) {
  const uint32_t rows = static_cast<uint32_t>(state.range(0));
  const std::string name = BuiltTable(rows);
  const int64_t start_kb = RestartPeakRss();
  WorkArea area(1, TheClock());
  Status s = area.Use(name, "T", /*exclusive=*/false);
  if (!s.ok()) {
    state.SkipWithError(s.ToString().c_str());
    return;
  }
  double litres = 0;
  int64_t seen = 0;
  for (auto _ : state) {
    for (area.GoTop(); !area.Eof(); area.Skip(1)) {
      litres += area.GetNumber("LITRY");
      ++seen;
    }
  }
  benchmark::DoNotOptimize(litres);
  if (seen != static_cast<int64_t>(rows) * state.iterations()) {
    state.SkipWithError("the scan missed rows");
  }
  state.SetItemsProcessed(seen);
  ReportMemory(state, start_kb);
}
BENCHMARK(BM_Scan)->Arg(kSmallTable)->Arg(kBigTable)->Iterations(1)
    ->UseRealTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- seek

// kSeeks seeks of random existing keys on the NRD index of the table
// (opened shared), each landing on its row.
void BM_Seek(benchmark::State& state) {
  const uint32_t rows = static_cast<uint32_t>(state.range(0));
  const std::string name = BuiltTable(rows);
  std::mt19937 random(12345);
  std::uniform_int_distribution<uint32_t> pick(0, rows - 1);
  std::vector<std::string> keys;
  for (int64_t k = 0; k < kSeeks; ++k) keys.push_back(NrdFor(pick(random)));
  const int64_t start_kb = RestartPeakRss();
  // As in a running program, the index stays open from one run to the
  // next: opened once, with the start-up walk, which also fills its cache.
  static std::map<uint32_t, std::unique_ptr<WorkArea>> open;
  std::unique_ptr<WorkArea>& kept = open[rows];
  Status s;
  if (!kept) {
    kept = std::make_unique<WorkArea>(1, TheClock());
    s = kept->Use(name, "T", /*exclusive=*/false);
    if (s.ok()) s = kept->SetIndex(name, IndexCheck::kWalk);
  }
  if (!s.ok()) {
    state.SkipWithError(s.ToString().c_str());
    return;
  }
  WorkArea& area = *kept;
  size_t k = 0;
  for (auto _ : state) {
    if (!area.Seek(keys[k])) {
      state.SkipWithError(("no row for key " + keys[k]).c_str());
      break;
    }
    k = (k + 1) % keys.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["per_seek"] = benchmark::Counter(
      static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  ReportMemory(state, start_kb);
}
BENCHMARK(BM_Seek)->Arg(kSmallTable)->Arg(kBigTable)->Iterations(kSeeks)
    ->UseRealTime()->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- open

// Opening the table and its 1M-key index shared, as any open in a running
// program does (the last rows' entries looked up), and with the whole walk
// made at start-up.
void OpenIndex(benchmark::State& state, IndexCheck check) {
  const std::string name = BuiltTable(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    WorkArea area(1, TheClock());
    Status s = area.Use(name, "T", /*exclusive=*/false);
    if (s.ok()) s = area.SetIndex(name, check);
    if (!s.ok()) {
      state.SkipWithError(s.ToString().c_str());
      break;
    }
  }
}
void BM_OpenIndex(benchmark::State& state) {
  OpenIndex(state, IndexCheck::kTail);
}
void BM_OpenIndexWalk(benchmark::State& state) {
  OpenIndex(state, IndexCheck::kWalk);
}
BENCHMARK(BM_OpenIndex)->Arg(kBigTable)->Iterations(20)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenIndexWalk)->Arg(kBigTable)->Iterations(3)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- reindex

// CreateIndex on NRD over the rows of the table held exclusively: reading
// every row, computing the keys, sorting and writing the tree.
void BM_Reindex(benchmark::State& state) {
  const uint32_t rows = static_cast<uint32_t>(state.range(0));
  const std::string name = BuiltTable(rows);
  WorkArea area(1, TheClock());
  Status s = area.Use(name, "T", /*exclusive=*/true);
  if (!s.ok()) {
    state.SkipWithError(s.ToString().c_str());
    return;
  }
  for (auto _ : state) {
    s = area.CreateIndex("reindex", "NRD");
    if (!s.ok()) {
      state.SkipWithError(s.ToString().c_str());
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(rows) * state.iterations());
}
BENCHMARK(BM_Reindex)->Arg(kBigTable)->Iterations(1)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The cost of the file seam alone: the 4-byte read of a header's count
// that every append and refresh makes, called directly and through Files.
void BM_CountReadDirect(benchmark::State& state) {
  const int fd = open((BenchDir() + "/seam.bin").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  char bytes[8] = {};
  (void)pwrite(fd, bytes, sizeof bytes, 0);
  for (auto _ : state) benchmark::DoNotOptimize(pread(fd, bytes, 4, 4));
  close(fd);
}
void BM_CountReadThroughFiles(benchmark::State& state) {
  Files& files = PosixFiles();
  const int fd = files.Open(BenchDir() + "/seam.bin", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  char bytes[8] = {};
  (void)files.Pwrite(fd, bytes, sizeof bytes, 0);
  for (auto _ : state) benchmark::DoNotOptimize(files.Pread(fd, bytes, 4, 4));
  files.Close(fd);
}
BENCHMARK(BM_CountReadDirect)->Iterations(1'000'000);
BENCHMARK(BM_CountReadThroughFiles)->Iterations(1'000'000);

}  // namespace
}  // namespace stacja

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::string& dir = stacja::BenchDir();
  benchmark::AddCustomContext("bench_dir", dir);
  benchmark::AddCustomContext("bench_fs", stacja::FileSystemOf(dir));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
