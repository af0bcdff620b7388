#include "engine/dbf_table.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/work_area.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/lock_peer.h"
#include "platform/fake/temp_dir.h"

// ---- Every write this test program makes to one file, in order.
//
// Stopping an append at any point is shown by replaying the writes the
// engine really made, cut short anywhere. To see them, this program stands
// in for the C library's pwrite: every call is passed on, and those to the
// watched descriptor are noted. (Weak, so that a sanitizer runtime linked
// in statically keeps its own; the test then finds nothing noted and says
// so.)
namespace {

struct NotedWrite {
  off_t offset;
  std::string bytes;
};
int g_watched_fd = -1;
std::vector<NotedWrite>* g_noted = nullptr;

}  // namespace

extern "C" __attribute__((weak)) ssize_t pwrite(int fd, const void* buf,
                                                size_t count, off_t offset) {
  using Real = ssize_t (*)(int, const void*, size_t, off_t);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pwrite"));
  ssize_t n = real(fd, buf, count, offset);
  if (n > 0 && g_noted != nullptr && fd == g_watched_fd) {
    g_noted->push_back({offset, std::string(static_cast<const char*>(buf),
                                            static_cast<size_t>(n))});
  }
  return n;
}

namespace stacja {
namespace {

const LocalTime kToday = {2026, 6, 15};
const std::vector<FieldSpec> kFields = {
    {"NAZWA", 'C', 12, 0}, {"ILOSC", 'N', 10, 2}, {"DATA", 'D', 8, 0}};
constexpr int kHeaderLength = 32 + 3 * 32 + 1;  // 129
constexpr int kRecordLength = 1 + 12 + 10 + 8;  // 31

// A record of kFields: name left-aligned, number right-aligned, date.
std::string Row(const std::string& name, const std::string& number,
                const std::string& date) {
  std::string r(1, ' ');
  r += name + std::string(12 - name.size(), ' ');
  r += std::string(10 - number.size(), ' ') + number;
  r += date.empty() ? std::string(8, ' ') : date;
  return r;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

uint32_t U32At(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}
void PutU32At(std::string* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<char>(v >> (8 * i));
}
void PutU16At(std::string* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<char>(v & 0xFF);
  (*b)[at + 1] = static_cast<char>(v >> 8);
}

// A table of kFields holding rows, created and appended by the engine.
void MakeTable(const std::string& path, const std::vector<std::string>& rows) {
  ASSERT_TRUE(DbfTable::Create(path, kFields, kToday).ok());
  std::unique_ptr<DbfTable> t;
  ASSERT_TRUE(DbfTable::Open(path, DbfTable::Mode::kShared, &t).ok());
  for (const std::string& row : rows) {
    uint32_t recno = 0;
    ASSERT_TRUE(t->Append(row, kToday, &recno).ok());
  }
}

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << command << "\n" << out;
  return out;
}

// tests/oracles/dbf_oracle.py: python-dbf and dbfread.
std::string Oracle(const std::string& arguments) {
  const auto script = std::filesystem::path(__FILE__)
                          .parent_path()
                          .parent_path()
                          .parent_path() /
                      "tests" / "oracles" / "dbf_oracle.py";
  return RunCommand("/usr/bin/python3 -E '" + script.string() + "' " +
                    arguments);
}

using Lines = std::vector<std::string>;
// What a reader makes of a table: "#count N" (rows counted, deleted ones
// included), then every row not deleted as "field|field|...", or only
// "#error ..." when it refuses the table.
using Views = std::map<std::string, Lines>;  // "path reader" -> lines

// python-dbf's and dbfread's views of the tables, read in one run.
Views ReadersSee(const std::vector<std::string>& paths) {
  std::string arguments = "rows";
  for (const std::string& p : paths) arguments += " '" + p + "'";
  Views views;
  std::istringstream out(Oracle(arguments));
  std::string line;
  while (std::getline(out, line)) {
    size_t tab1 = line.find('\t');
    size_t tab2 = line.find('\t', tab1 + 1);
    if (tab1 == std::string::npos || tab2 == std::string::npos) continue;
    views[line.substr(0, tab1) + " " + line.substr(tab1 + 1, tab2 - tab1 - 1)]
        .push_back(line.substr(tab2 + 1));
  }
  return views;
}

// A field as the oracle writes it: character fields without trailing
// blanks, numbers and dates without any, logicals as T, F or ?.
std::string Shown(const FieldDesc& f, std::string v) {
  if (f.type == 'L') {
    if (std::string_view("TtYy").find(v[0]) != std::string_view::npos)
      return "T";
    if (std::string_view("FfNn").find(v[0]) != std::string_view::npos)
      return "F";
    return "?";
  }
  while (!v.empty() && v.back() == ' ') v.pop_back();
  if (f.type != 'C') v.erase(0, std::min(v.find_first_not_of(' '), v.size()));
  return v;
}

// The same view through the engine.
Lines EngineSees(const std::string& path) {
  std::unique_ptr<DbfTable> t;
  Status s = DbfTable::Open(path, DbfTable::Mode::kShared, &t);
  if (!s.ok()) return {"#error " + s.ToString()};
  const uint32_t count = t->RecordCount();
  Lines lines = {"#count " + std::to_string(count)};
  std::string record;
  for (uint32_t r = 1; r <= count; ++r) {
    s = t->Read(r, &record);
    if (!s.ok()) return {"#error " + s.ToString()};
    if (record[0] == '*') continue;
    std::string line;
    for (size_t i = 0; i < t->fields().size(); ++i) {
      const FieldDesc& f = t->fields()[i];
      if (i > 0) line += '|';
      line += Shown(f, record.substr(f.offset, f.length));
    }
    lines.push_back(line);
  }
  return lines;
}

// ---------------------------------------------------------------- format

TEST(DbfFormatTest, HeaderAndRecordsAreExactToTheByte) {
  ScopedStationDir dir;
  ASSERT_TRUE(DbfTable::Create("t.dbf", kFields, kToday).ok());
  const std::string empty = ReadBytes("t.dbf");
  ASSERT_EQ(empty.size(), kHeaderLength + 1u);
  EXPECT_EQ(empty[0], 0x03);
  EXPECT_EQ(empty.substr(1, 3), std::string({126, 6, 15}));
  EXPECT_EQ(U32At(empty, 4), 0u);
  EXPECT_EQ(empty.substr(8, 4), std::string({static_cast<char>(kHeaderLength),
                                             0, kRecordLength, 0}));
  EXPECT_EQ(empty.substr(12, 20), std::string(20, '\0'));
  for (size_t i = 0; i < kFields.size(); ++i) {
    const std::string d = empty.substr(32 + 32 * i, 32);
    SCOPED_TRACE(kFields[i].name);
    std::string name = kFields[i].name;
    name.resize(11, '\0');
    EXPECT_EQ(d.substr(0, 11), name);
    EXPECT_EQ(d[11], kFields[i].type);
    EXPECT_EQ(d[16], kFields[i].length);
    EXPECT_EQ(d[17], kFields[i].decimals);
  }
  EXPECT_EQ(empty[kHeaderLength - 1], 0x0D);
  EXPECT_EQ(empty[kHeaderLength], 0x1A);

  // Appends move the count and the date of the last update: the year
  // byte counts from 1900 on both sides of 2000.
  const std::string rows[] = {Row("Benzyna 95", "123.45", "20260615"),
                              Row("ON", "-7.50", "")};
  const LocalTime dates[] = {{1999, 12, 31}, {2027, 1, 2}};
  const std::string date_bytes[] = {{99, 12, 31}, {127, 1, 2}};
  std::unique_ptr<DbfTable> t;
  ASSERT_TRUE(DbfTable::Open("t.dbf", DbfTable::Mode::kShared, &t).ok());
  for (int i = 0; i < 2; ++i) {
    uint32_t recno = 0;
    ASSERT_TRUE(t->Append(rows[i], dates[i], &recno).ok());
    EXPECT_EQ(recno, i + 1u);
    const std::string file = ReadBytes("t.dbf");
    EXPECT_EQ(file.substr(1, 3), date_bytes[i]);
    EXPECT_EQ(U32At(file, 4), i + 1u);
    EXPECT_EQ(file.substr(kHeaderLength + kRecordLength * i, kRecordLength),
              rows[i]);
    EXPECT_EQ(file.size(), kHeaderLength + kRecordLength * (i + 1u) + 1);
    EXPECT_EQ(file.back(), 0x1A);
    EXPECT_EQ(file.substr(0, 1) + file.substr(8, kHeaderLength - 8),
              empty.substr(0, 1) + empty.substr(8, kHeaderLength - 8));
  }
}

TEST(DbfFormatTest, IndependentReadersSeeWhatWeWrote) {
  ScopedStationDir dir;
  MakeTable("t.dbf",
            {Row("Benzyna 95", "123.45", "20260615"), Row("ON", "-7.50", ""),
             Row("Olej napedow", "9999999.99", "19991231"),
             Row("usuniety", "1.00", "20260101")});
  {
    std::unique_ptr<DbfTable> t;
    ASSERT_TRUE(DbfTable::Open("t.dbf", DbfTable::Mode::kShared, &t).ok());
    ASSERT_TRUE(t->WriteAt(4, 0, "*").ok());
  }
  const Lines expected = {"#count 4", "Benzyna 95|123.45|20260615", "ON|-7.50|",
                          "Olej napedow|9999999.99|19991231"};
  EXPECT_EQ(EngineSees("t.dbf"), expected);
  Views views = ReadersSee({"t.dbf"});
  EXPECT_EQ(views["t.dbf python-dbf"], expected);
  EXPECT_EQ(views["t.dbf dbfread"], expected);

  const std::string ogr = RunCommand("ogrinfo -ro -al t.dbf 2>&1");
  EXPECT_NE(ogr.find("NAZWA: String (12.0)"), std::string::npos) << ogr;
  EXPECT_NE(ogr.find("ILOSC: Real (10.2)"), std::string::npos) << ogr;
  EXPECT_NE(ogr.find("DATA: Date"), std::string::npos) << ogr;
  for (const char* value :
       {"NAZWA (String) = Benzyna 95", "ILOSC (Real) = 123.45",
        "DATA (Date) = 2026/06/15", "NAZWA (String) = ON",
        "ILOSC (Real) = -7.50", "NAZWA (String) = Olej napedow",
        "ILOSC (Real) = 9999999.99", "DATA (Date) = 1999/12/31"}) {
    EXPECT_NE(ogr.find(std::string("  ") + value + "\n"), std::string::npos)
        << value;
  }
  EXPECT_EQ(ogr.find("usuniety"), std::string::npos);
}

TEST(DbfFormatTest, TableWrittenByPythonDbfTakesOurNavigationAndRows) {
  ScopedStationDir dir;
  Oracle(
      R"(create paliwa.dbf 'NAZWA C(12); ILOSC N(10,2); DATA D; AKTYWNY L' )"
      R"('[["Benzyna 95", 123.45, "20260615", true], ["ON", -7.5, null, false], )"
      R"(["LPG", 0, "19991231", null]]' '[1]')");
  FakeClock clock;
  WorkArea area(1, clock);
  ASSERT_TRUE(area.Use("paliwa", "pal", false).ok());
  Lines seen;
  for (area.GoTop(); !area.Eof(); area.Skip(1)) {
    seen.push_back(std::to_string(area.RecNo()) + " " + area.GetText("NAZWA") +
                   "|" + std::to_string(area.GetNumber("ILOSC")) + "|" +
                   area.GetText("DATA") + "|" + area.GetText("AKTYWNY"));
  }
  EXPECT_EQ(seen, Lines({"1 Benzyna 95  |123.450000|20260615|T",
                         "3 LPG         |0.000000|19991231|?"}));

  ASSERT_TRUE(area.Append().ok());
  EXPECT_EQ(area.RecNo(), 4u);
  ASSERT_TRUE(area.ReplaceText("NAZWA", "Nowy").ok());
  ASSERT_TRUE(area.ReplaceNumber("ILOSC", 42.5).ok());
  ASSERT_TRUE(area.ReplaceText("DATA", "20260616").ok());
  ASSERT_TRUE(area.ReplaceText("AKTYWNY", "T").ok());
  area.GoTop();
  area.Skip(1);
  ASSERT_EQ(area.RecNo(), 3u);
  ASSERT_TRUE(area.RLock().ok());
  ASSERT_TRUE(area.Delete().ok());
  area.Close();

  const Lines expected = {"#count 4", "Benzyna 95|123.45|20260615|T",
                          "Nowy|42.50|20260616|T"};
  Views views = ReadersSee({"paliwa.dbf"});
  EXPECT_EQ(views["paliwa.dbf python-dbf"], expected);
  EXPECT_EQ(views["paliwa.dbf dbfread"], expected);
  EXPECT_EQ(EngineSees("paliwa.dbf"), expected);
  EXPECT_EQ(ReadBytes("paliwa.dbf").back(), 0x1A);
}

// ---------------------------------------------------------------- damage

TEST(DbfDamageTest, DamagedTablesAreReadAsFarAsTheyGoAndNeverOverwritten) {
  const std::vector<std::string> rows = {Row("A", "1.00", "20260101"),
                                         Row("B", "2.00", "20260102"),
                                         Row("C", "3.00", "20260103")};
  const Lines all = {"#count 3", "A|1.00|20260101", "B|2.00|20260102",
                     "C|3.00|20260103"};
  const struct Case {
    const char* name;
    std::function<void(std::string*)> damage;
    Status::Code open;
    // On open: the rows the engine reads. Else: what the message names.
    Lines read;
    std::vector<std::string> message;  // damage() or the open's message
    bool appends;
  } cases[] = {
      {"header counts rows past the end",
       [](std::string* b) { PutU32At(b, 4, 5); },
       Status::Code::kOk,
       all,
       {"counts 5", "holds 3"},
       false},
      {"last record cut short",
       [](std::string* b) {
         b->resize(kHeaderLength + 2 * kRecordLength + 10);
       },
       Status::Code::kOk,
       {"#count 2", all[1], all[2]},
       {"counts 3", "holds 2"},
       false},
      {"end-of-file mark missing",
       [](std::string* b) { b->pop_back(); },
       Status::Code::kOk,
       all,
       {},
       true},
      {"header padded after the end of the field list, as some writers do",
       [](std::string* b) {
         b->insert(kHeaderLength, 1, '\0');
         PutU16At(b, 8, kHeaderLength + 1);
       },
       Status::Code::kOk,
       all,
       {},
       true},
      {"record length longer than the fields",
       [](std::string* b) { PutU16At(b, 10, kRecordLength + 1); },
       Status::Code::kCorrupt,
       {},
       {"records of 31 bytes", "says 32"},
       false},
      {"record length shorter than the fields",
       [](std::string* b) { PutU16At(b, 10, kRecordLength - 1); },
       Status::Code::kCorrupt,
       {},
       {"records of 31 bytes", "says 30"},
       false},
      {"header length ending a byte before the field list does",
       [](std::string* b) { PutU16At(b, 8, kHeaderLength - 1); },
       Status::Code::kCorrupt,
       {},
       {"header length 128"},
       false},
      {"header length a field short",
       [](std::string* b) { PutU16At(b, 8, kHeaderLength - 32); },
       Status::Code::kCorrupt,
       {},
       {"97"},
       false},
      {"file ends inside its header",
       [](std::string* b) { b->resize(100); },
       Status::Code::kCorrupt,
       {},
       {"inside its header"},
       false},
      {"another format's version byte",
       [](std::string* b) { (*b)[0] = 0x30; },
       Status::Code::kCorrupt,
       {},
       {"version byte 48"},
       false},
  };
  ScopedStationDir dir;
  MakeTable("good.dbf", rows);
  const std::string good = ReadBytes("good.dbf");
  const std::string added = Row("NOWY", "9.00", "20260615");
  std::vector<std::string> appended;  // tables to show the other readers
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string path = "t" + std::to_string(i) + ".dbf";
    std::string bytes = good;
    c.damage(&bytes);
    WriteBytes(path, bytes);

    std::unique_ptr<DbfTable> t;
    Status s = DbfTable::Open(path, DbfTable::Mode::kShared, &t);
    ASSERT_EQ(s.code(), c.open) << s.ToString();
    if (!s.ok()) {
      for (const std::string& part : c.message) {
        EXPECT_NE(s.message().find(part), std::string::npos) << s.message();
      }
      EXPECT_EQ(ReadBytes(path), bytes);
      continue;
    }
    EXPECT_EQ(EngineSees(path), c.read);
    const uint32_t count = t->RecordCount();
    std::string record;
    EXPECT_EQ(t->Read(count + 1, &record).code(), Status::Code::kNotFound);
    for (const std::string& part : c.message) {
      EXPECT_NE(t->damage().find(part), std::string::npos) << t->damage();
    }
    EXPECT_EQ(t->damage().empty(), c.message.empty()) << t->damage();

    uint32_t recno = 0;
    s = t->Append(added, kToday, &recno);
    if (!c.appends) {
      EXPECT_EQ(s.code(), Status::Code::kCorrupt) << s.ToString();
      EXPECT_EQ(s.message(), t->damage());
      EXPECT_EQ(ReadBytes(path), bytes);
      EXPECT_EQ(t->RecordCount(), count);
      continue;
    }
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(recno, count + 1);
    const std::string after = ReadBytes(path);
    const size_t rows_end = t->header_length() + count * kRecordLength;
    EXPECT_EQ(after.substr(8, rows_end - 8), bytes.substr(8, rows_end - 8));
    EXPECT_EQ(after.substr(rows_end), added + "\x1A");
    appended.push_back(path);
  }
  Lines expected = all;
  expected[0] = "#count 4";
  expected.push_back("NOWY|9.00|20260615");
  Views views = ReadersSee(appended);
  for (const std::string& path : appended) {
    EXPECT_EQ(EngineSees(path), expected) << path;
    EXPECT_EQ(views[path + " python-dbf"], expected) << path;
    EXPECT_EQ(views[path + " dbfread"], expected) << path;
  }
}

// ------------------------------------------------- an append stopped anywhere

std::string Applied(std::string file, const NotedWrite& w, size_t length) {
  const size_t end = static_cast<size_t>(w.offset) + length;
  if (file.size() < end) file.resize(end, '\0');
  file.replace(static_cast<size_t>(w.offset), length,
               w.bytes.substr(0, length));
  return file;
}

TEST(DbfStoppedAppendTest, EveryReaderTakesTheTableWhereverAnAppendStopped) {
  ScopedStationDir dir;
  const std::vector<std::string> rows = {Row("A", "1.00", "20260101"),
                                         Row("B", "2.00", "20260102")};
  const Lines old = {"#count 2", "A|1.00|20260101", "B|2.00|20260102"};
  const std::string row = Row("NOWY", "3.00", "20260615");
  Lines with_new = old;
  with_new[0] = "#count 3";
  with_new.push_back("NOWY|3.00|20260615");
  const std::string next = Row("NASTEPNY", "4.00", "20260616");

  const struct {
    const char* name;
    std::function<void(std::string*)> start;
  } variants[] = {
      {"end-of-file mark in place", [](std::string*) {}},
      {"end-of-file mark missing", [](std::string* b) { b->pop_back(); }},
      {"a whole uncounted row left by an earlier stop",
       [](std::string* b) {
         b->pop_back();
         *b += Row("STARY", "8.00", "20200101") + "\x1A";
       }},
  };
  MakeTable("base.dbf", rows);
  int files = 0;
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    std::string before = ReadBytes("base.dbf");
    v.start(&before);
    WriteBytes("work.dbf", before);

    // The engine's writes for the append, in order.
    std::vector<NotedWrite> writes;
    {
      std::unique_ptr<DbfTable> t;
      ASSERT_TRUE(DbfTable::Open("work.dbf", DbfTable::Mode::kShared, &t).ok());
      g_watched_fd = t->fd();
      g_noted = &writes;
      uint32_t recno = 0;
      Status s = t->Append(row, kToday, &recno);
      g_noted = nullptr;
      ASSERT_TRUE(s.ok()) << s.ToString();
    }
    if (writes.empty())
      GTEST_SKIP() << "this build does not let the test see pwrite";
    std::string replayed = before;
    for (const NotedWrite& w : writes)
      replayed = Applied(replayed, w, w.bytes.size());
    ASSERT_EQ(replayed, ReadBytes("work.dbf"))
        << "the engine wrote other than by pwrite";

    // Every state a stop can leave: each write cut after any of its bytes.
    std::vector<std::pair<std::string, std::string>> states;  // label, bytes
    std::set<std::string> seen;
    std::string done = before;
    for (size_t i = 0; i < writes.size(); ++i) {
      for (size_t k = 0; k <= writes[i].bytes.size(); ++k) {
        std::string state = Applied(done, writes[i], k);
        if (!seen.insert(state).second) continue;
        states.push_back({"write " + std::to_string(i + 1) + " of " +
                              std::to_string(writes.size()) +
                              " stopped after " + std::to_string(k) + " bytes",
                          state});
      }
      done = Applied(done, writes[i], writes[i].bytes.size());
    }
    std::vector<std::string> paths;
    for (const auto& [label, bytes] : states) {
      paths.push_back("stop" + std::to_string(files++) + ".dbf");
      WriteBytes(paths.back(), bytes);
    }
    ASSERT_EQ(states[0].second, before);
    Views views = ReadersSee(paths);
    auto rows_of = [](const Lines& view) {
      return Lines(view.begin() + (view.empty() ? 0 : 1), view.end());
    };
    const Lines old_rows = rows_of(old), new_rows = rows_of(with_new);
    // What dbfread made of the file before the append began.
    const Lines before_rows = rows_of(views[paths[0] + " dbfread"]);
    std::vector<Lines> after_next;
    for (size_t i = 0; i < states.size(); ++i) {
      SCOPED_TRACE(states[i].first);
      const std::string& path = paths[i];
      // Readers that go by the count: the rows there were, or those and
      // the whole new one, and the same for both.
      const Lines engine = EngineSees(path);
      EXPECT_TRUE(engine == old || engine == with_new)
          << ::testing::PrintToString(engine);
      EXPECT_EQ(views[path + " python-dbf"], engine);
      // dbfread reads up to the end-of-file mark whatever the count says:
      // it may see the new row before it is counted, but never part of it.
      // (An uncounted row an earlier stop left it sees until the append
      // covers it.)
      const Lines& mark = views[path + " dbfread"];
      const Lines mark_rows = rows_of(mark);
      EXPECT_TRUE(mark_rows == old_rows || mark_rows == new_rows ||
                  mark_rows == before_rows)
          << ::testing::PrintToString(mark);
      EXPECT_EQ(mark.empty() ? "" : mark[0], engine[0]);

      // The next append lands right after the counted rows.
      std::unique_ptr<DbfTable> t;
      ASSERT_TRUE(DbfTable::Open(path, DbfTable::Mode::kShared, &t).ok());
      EXPECT_EQ(t->damage(), "");
      const uint32_t count = t->RecordCount();
      uint32_t recno = 0;
      ASSERT_TRUE(t->Append(next, kToday, &recno).ok());
      EXPECT_EQ(recno, count + 1);
      const std::string file = ReadBytes(path);
      EXPECT_EQ(file.substr(kHeaderLength + count * kRecordLength),
                next + "\x1A");
      Lines expected = engine;
      expected[0] = "#count " + std::to_string(count + 1);
      expected.push_back("NASTEPNY|4.00|20260616");
      after_next.push_back(expected);
    }
    views = ReadersSee(paths);
    for (size_t i = 0; i < states.size(); ++i) {
      SCOPED_TRACE(states[i].first + ", then the next append");
      EXPECT_EQ(EngineSees(paths[i]), after_next[i]);
      EXPECT_EQ(views[paths[i] + " python-dbf"], after_next[i]);
      EXPECT_EQ(views[paths[i] + " dbfread"], after_next[i]);
    }
  }
}

// ---------------------------------------------------------------- locks

// A second process using the table with our code: it opens it and keeps
// it open until this object goes.
class ForkedUser {
 public:
  ForkedUser(const std::string& path, DbfTable::Mode mode) {
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(go[1]);
      std::unique_ptr<DbfTable> t;
      char opened = DbfTable::Open(path, mode, &t).ok() ? 'y' : 'n';
      (void)!write(ready[1], &opened, 1);
      char c;
      (void)!read(go[0], &c, 1);  // returns when the parent closes its end
      _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    char c = 'n';
    if (read(ready[0], &c, 1) != 1) c = '?';
    close(ready[0]);
    opened_ = c == 'y';
  }
  ~ForkedUser() {
    close(go_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  bool opened() const { return opened_; }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool opened_ = false;
};

class DbfLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeTable("t.dbf",
              {Row("A", "1.00", "20260101"), Row("B", "2.00", "20260102"),
               Row("C", "3.00", "20260103")});
    ASSERT_TRUE(DbfTable::Open("t.dbf", DbfTable::Mode::kShared, &table_).ok());
    peer_ = std::make_unique<LockPeer>("t.dbf");
  }

  ScopedStationDir dir_;
  std::unique_ptr<DbfTable> table_;
  std::unique_ptr<LockPeer> peer_;
};

TEST_F(DbfLockTest, RecordLockSitsOnItsOwnByteAfterTheBase) {
  ASSERT_TRUE(table_->LockRecord(2).ok());
  const std::vector<HeldLock> locks = LocksOnFile(dir_.path() + "/t.dbf");
  EXPECT_NE(
      std::find(locks.begin(), locks.end(),
                HeldLock{"OFDLCK", "WRITE", 1'000'000'002, 1'000'000'002}),
      locks.end());
  const struct {
    int64_t offset;
    bool granted;
  } cases[] = {{1'000'000'002, false},
               {1'000'000'001, true},
               {1'000'000'003, true},
               {2, true}};
  for (auto c : cases) {
    EXPECT_EQ(peer_->Lock(c.offset, 1), c.granted) << c.offset;
    if (c.granted) peer_->Unlock(c.offset, 1);
  }
  ASSERT_TRUE(table_->UnlockRecord(2).ok());
  EXPECT_FALSE(table_->HoldsRecordLock(2));
  EXPECT_TRUE(peer_->Lock(1'000'000'002, 1));

  // Now the other program's lock keeps us off that row only.
  EXPECT_EQ(table_->LockRecord(2).code(), Status::Code::kLocked);
  EXPECT_FALSE(table_->HoldsRecordLock(2));
  EXPECT_TRUE(table_->LockRecord(3).ok());
  EXPECT_TRUE(table_->HoldsRecordLock(3));
}

TEST_F(DbfLockTest, FileLockAndRowLocksExcludeEachOther) {
  ASSERT_TRUE(peer_->Lock(1'000'000'003, 1));
  EXPECT_EQ(table_->LockFile().code(), Status::Code::kLocked);
  peer_->Unlock(1'000'000'003, 1);

  ASSERT_TRUE(table_->LockRecord(2).ok());
  ASSERT_TRUE(table_->LockFile().ok());
  const struct {
    int64_t offset;
    bool granted;
  } cases[] = {{1'000'000'001, false},
               {1'000'000'002, false},
               {1'000'123'456, false},
               {2'000'000'000, false},
               {2'000'000'001, true}};
  for (auto c : cases) {
    EXPECT_EQ(peer_->Lock(c.offset, 1), c.granted) << c.offset;
    if (c.granted) peer_->Unlock(c.offset, 1);
  }
  EXPECT_TRUE(table_->HoldsRecordLock(3));
  // Unlocking the file lets every row go, the one locked before it too:
  // what we count as held must be what we hold.
  ASSERT_TRUE(table_->UnlockFile().ok());
  for (uint32_t recno : {2u, 3u}) {
    EXPECT_EQ(table_->HoldsRecordLock(recno),
              !peer_->Lock(1'000'000'000 + recno, 1))
        << recno;
  }
}

TEST_F(DbfLockTest, AppendWaitsForTheAppendLockTheNewRowAndTheFile) {
  const struct {
    const char* name;
    int64_t offset, length;
  } cases[] = {
      {"another append", 1'000'000'000, 1},
      {"the new row locked", 1'000'000'004, 1},
      {"the whole file locked", 1'000'000'001, 1'000'000'000},
  };
  const std::string before = ReadBytes("t.dbf");
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(peer_->Lock(c.offset, c.length));
    uint32_t recno = 0;
    Status s = table_->Append(Row("D", "4.00", "20260104"), kToday, &recno);
    EXPECT_EQ(s.code(), Status::Code::kLocked) << s.ToString();
    EXPECT_EQ(ReadBytes("t.dbf"), before);
    EXPECT_FALSE(table_->HoldsRecordLock(4));
    EXPECT_TRUE(peer_->Lock(1'000'000'000, 1))
        << "our append lock was left behind";
    peer_->Unlock(1'000'000'000, 1);
    peer_->Unlock(c.offset, c.length);
  }
  uint32_t recno = 0;
  ASSERT_TRUE(
      table_->Append(Row("D", "4.00", "20260104"), kToday, &recno).ok());
  EXPECT_EQ(recno, 4u);
  EXPECT_TRUE(table_->HoldsRecordLock(4));
  EXPECT_FALSE(peer_->Lock(1'000'000'004, 1));  // the new row stays ours
  EXPECT_TRUE(peer_->Lock(1'000'000'000, 1));   // the append lock does not
}

TEST_F(DbfLockTest, RowsAnotherProgramAppendedAreCountedAndFollowed) {
  EXPECT_EQ(table_->RecordCount(), 3u);
  Oracle(R"(append t.dbf '["OBCY", 5, "20260105"]')");
  EXPECT_EQ(table_->RecordCount(), 4u);
  std::string record;
  ASSERT_TRUE(table_->Read(4, &record).ok());
  EXPECT_EQ(record, Row("OBCY", "5.00", "20260105"));
  uint32_t recno = 0;
  ASSERT_TRUE(
      table_->Append(Row("NASZ", "6.00", "20260106"), kToday, &recno).ok());
  EXPECT_EQ(recno, 5u);
  const Lines expected = {"#count 5",           "A|1.00|20260101",
                          "B|2.00|20260102",    "C|3.00|20260103",
                          "OBCY|5.00|20260105", "NASZ|6.00|20260106"};
  Views views = ReadersSee({"t.dbf"});
  EXPECT_EQ(views["t.dbf python-dbf"], expected);
  EXPECT_EQ(views["t.dbf dbfread"], expected);
}

TEST_F(DbfLockTest, CreateLeavesATableInUseAsItIs) {
  const std::string before = ReadBytes("t.dbf");
  const std::vector<FieldSpec> other_layout = {{"X", 'C', 1, 0}};
  // Open here (table_), then open in another process only.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "open in this process" : "open in another");
    std::unique_ptr<ForkedUser> other;
    if (round == 1) {
      table_.reset();
      other = std::make_unique<ForkedUser>("t.dbf", DbfTable::Mode::kShared);
      ASSERT_TRUE(other->opened());
    }
    Status s = DbfTable::Create("t.dbf", other_layout, kToday);
    EXPECT_EQ(s.code(), Status::Code::kLocked) << s.ToString();
    EXPECT_EQ(ReadBytes("t.dbf"), before);
  }
  ASSERT_TRUE(DbfTable::Create("t.dbf", other_layout, kToday).ok());
  EXPECT_EQ(EngineSees("t.dbf"), Lines({"#count 0"}));
}

TEST_F(DbfLockTest, SharedAndExclusiveUseExcludeEachOtherBetweenProcesses) {
  table_.reset();
  peer_.reset();
  using Mode = DbfTable::Mode;
  const struct {
    Mode theirs, ours;
    bool granted;
  } cases[] = {
      {Mode::kShared, Mode::kShared, true},
      {Mode::kShared, Mode::kExclusive, false},
      {Mode::kExclusive, Mode::kShared, false},
      {Mode::kExclusive, Mode::kExclusive, false},
  };
  auto name = [](Mode m) {
    return m == Mode::kShared ? "shared" : "exclusive";
  };
  for (auto c : cases) {
    SCOPED_TRACE(std::string("they hold it ") + name(c.theirs) +
                 ", we want it " + name(c.ours));
    {
      ForkedUser other("t.dbf", c.theirs);
      ASSERT_TRUE(other.opened());
      std::unique_ptr<DbfTable> t;
      Status s = DbfTable::Open("t.dbf", c.ours, &t);
      EXPECT_EQ(s.code(), c.granted ? Status::Code::kOk : Status::Code::kLocked)
          << s.ToString();
      // And the other way round, while we hold it.
      if (s.ok()) {
        ForkedUser third("t.dbf", Mode::kExclusive);
        EXPECT_FALSE(third.opened());
      }
    }
    // Once the other process has gone, the table is free.
    std::unique_ptr<DbfTable> t;
    EXPECT_TRUE(DbfTable::Open("t.dbf", c.ours, &t).ok());
  }
}

}  // namespace
}  // namespace stacja
