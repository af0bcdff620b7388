#include "app/parameters.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/main_menu.h"
#include "platform/keys.h"
#include "engine/dbf_table.h"
#include "tables/init_dbf.h"
#include "tables/net.h"
#include "link/channel.h"
#include "platform/fake/fake_link_factory.h"
#include "console/headless_console.h"
#include "platform/fake/lock_peer.h"
#include "platform/fake/oracle.h"
#include "platform/fake/scripted_link.h"
#include "platform/fake/temp_dir.h"

namespace stacja {
namespace {

struct Stored {
  int port = 1;
  int speed = 9600;
  std::string path;  // blank-filled to 25 when written
  int probes = 5;
};

// The parameter row as another program (python-dbf) reads it:
// "port|speed|path (all 25 characters)|probes".
std::string StoredRow() {
  int code = 0;
  std::string out = RunPython(
      "import dbf\n"
      "t = dbf.Table('qvk_par.dbf')\n"
      "t.open(dbf.READ_ONLY)\n"
      "r = t[0]\n"
      "print('%d|%d|%s|%d' % (r.com1, r.predkosc1, r.vat_path1, "
      "r.ilosc_sond))\n",
      &code);
  EXPECT_EQ(code, 0) << out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Another program writes the parameter row.
void WriteStored(const Stored& s) {
  int code = 0;
  std::string out = RunPython(
      "import dbf\n"
      "t = dbf.Table('qvk_par.dbf')\n"
      "t.open(dbf.READ_WRITE)\n"
      "with t[0] as r:\n"
      "    r.com1 = " +
          std::to_string(s.port) +
          "\n"
          "    r.predkosc1 = " +
          std::to_string(s.speed) +
          "\n"
          "    r.vat_path1 = '" +
          s.path +
          "'\n"
          "    r.ilosc_sond = " +
          std::to_string(s.probes) +
          "\n"
          "t.close()\n",
      &code);
  ASSERT_EQ(code, 0) << out;
}

std::string Padded(const std::string& s, size_t n) {
  return s + std::string(n - s.size(), ' ');
}

// A station whose four serial ports have devices behind them, so that the
// link can be opened on any of them.
class Station {
 public:
  Station() {
    rt.exit_process = [](int) {
      throw std::runtime_error("the program ended");
    };
    for (int n = 0; n < 4; ++n) {
      links.AddSerial("/dev/ttyS" + std::to_string(n),
                      std::make_shared<ScriptedLink>(h.clock));
    }
    rt.links = &links;
  }

  // As start-up leaves it with these parameters stored: tables open, link
  // open on the stored port and speed.
  void StartUp(const Stored& stored) {
    ASSERT_TRUE(INIT_DBF(rt));
    WriteStored(stored);
    rt.areas.CloseAll();
    ASSERT_TRUE(INIT_DBF(rt));
    // It looks at the keyboard: before any key is scripted.
    ASSERT_EQ(INIT_COM(rt, rt.NCOM), 0);
  }

  ScopedStationDir dir;
  HeadlessConsole h;
  FakeLinkFactory links;
  Runtime rt{h.console, h.clock};
};

TEST(ParameterFormTest, DrawsLabelsValuesAndHints) {
  Station s;
  s.StartUp({2, 4800, "", 3});
  std::vector<std::string> rows;
  Attr label = 0, active = 0, other = 0, hint = 0, title = 0, line9 = 0;
  bool cursor_on = false;
  s.h.terminal.OnWait([&] {
    for (int r = 8; r <= 16; ++r) rows.push_back(s.h.Row(r));
    const Screen& sc = s.h.screen();
    title = sc.AttrAt(8, 0);
    line9 = sc.AttrAt(9, 0);
    label = sc.AttrAt(10, 0);
    active = sc.AttrAt(10, 12);
    other = sc.AttrAt(12, 12);
    hint = sc.AttrAt(10, 18);
    cursor_on = s.h.console.CursorVisible();
    s.h.terminal.OnWait(nullptr);
  });
  s.h.terminal.Keys({key::kEsc});
  EXPECT_FALSE(PARAMETR_NCOM(s.rt));
  std::string rule;
  for (int i = 0; i < 80; ++i) rule += "─";
  const std::vector<std::string> expect = {
      Padded("PARAMETRY", 80),
      rule,
      Padded("Nr portu  : 2     (1..4)", 80),
      std::string(80, ' '),
      Padded("Predkosc  : 4800  (1200, 2400, 4800, 9600)", 80),
      std::string(80, ' '),
      Padded("VAT_path  : ", 80),
      rule,
      Padded("Ilosc sond:  3", 80),
  };
  EXPECT_EQ(rows, expect);
  EXPECT_EQ(title, 0x0F);  // bright white
  EXPECT_EQ(line9, 0x06);  // brown
  EXPECT_EQ(label, 0x07);
  EXPECT_EQ(active, 0x6F);  // fields bright white on brown, active or not
  EXPECT_EQ(other, 0x6F);
  EXPECT_EQ(hint, 0x07);
  EXPECT_TRUE(cursor_on);
  EXPECT_FALSE(s.h.console.CursorVisible());
}

TEST(ParameterFormTest, AFieldOutsideItsAcceptedValuesCannotBeLeft) {
  // The station has port 2, 9600 baud, 3 probes. The typed value is
  // followed by the key that leaves the field, then Esc: a value that was
  // refused is still being edited at Esc and gets its old value back.
  const struct {
    int field;  // 0 port, 1 speed, 3 probes
    const char* typed;
    bool accepted;
  } cases[] = {
      {0, "1", true},    {0, "4", true},     {0, "5", false},
      {0, "0", false},   {1, "1200", true},  {1, "2400", true},
      {1, "4800", true}, {1, "2000", false}, {1, "9601", false},
      {3, "1", true},    {3, "12", true},    {3, "0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " in field " + std::to_string(c.field));
    Station s;
    s.StartUp({2, 9600, "", 3});
    for (int i = 0; i < c.field; ++i) s.h.terminal.Keys({key::kEnter});
    s.h.terminal.Type(c.typed);
    // Up leaves the last field without ending the form.
    s.h.terminal.Keys({c.field == 3 ? key::kUp : key::kEnter, key::kEsc});
    PARAMETR_NCOM(s.rt);
    EXPECT_FALSE(s.h.terminal.KeysLeft());
    const int typed = std::atoi(c.typed);
    const int value[] = {s.rt.NCOM, s.rt.PREDKOSC, 0, s.rt.I_SOND};
    const int before[] = {2, 9600, 0, 3};
    EXPECT_EQ(value[c.field], c.accepted ? typed : before[c.field]);
  }
}

TEST(ParameterFormTest, EscAtOnceStoresTheShownValuesAndReopensNothing) {
  Station s;
  s.StartUp({2, 4800, "", 3});
  WriteStored({4, 1200, "X", 9});  // another station changed the row meanwhile
  WorkArea& dystr = s.rt.areas.Select(kAreaDystr);
  ASSERT_TRUE(dystr.Seek("c"));
  const size_t openings = s.links.openings().size();
  const int64_t started = s.h.clock.ElapsedMs();
  s.h.terminal.Keys({key::kEsc});
  PARAMETR_NCOM(s.rt);
  EXPECT_EQ(StoredRow(), "2|4800|" + std::string(25, ' ') + "|3");
  EXPECT_EQ(s.links.openings().size(), openings);
  EXPECT_EQ(s.rt.areas.Select(kAreaDystr).GetText("ADRES"),
            "c");                // not reopened
  EXPECT_EQ(s.rt.VAT_PATH, "");  // the field's blanks are not the directory's
  EXPECT_EQ(s.h.clock.ElapsedMs(), started);
  EXPECT_FALSE(s.rt.areas.Select(kAreaPar).Used());
}

TEST(ParameterFormTest, StoresOnlyUnderTheRowLock) {
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "lock held by another program" : "lock free");
    Station s;
    s.StartUp({1, 9600, "", 5});
    LockPeer other("qvk_par.dbf");
    if (held) {
      ASSERT_TRUE(other.Lock(RecordLockOffset(1), 1));
    }
    s.h.terminal.Keys({key::kEnter, key::kEnter, key::kEnter});
    s.h.terminal.Type("7");
    s.h.terminal.Keys({key::kEnter});
    const int64_t started = s.h.clock.ElapsedMs();
    PARAMETR_NCOM(s.rt);
    EXPECT_EQ(StoredRow(),
              "1|9600|" + std::string(25, ' ') + (held ? "|5" : "|7"));
    EXPECT_EQ(s.rt.I_SOND, 7);  // holds in memory either way
    EXPECT_EQ(s.h.clock.ElapsedMs() - started, held ? 10000 : 0);
    // Not left locked: the other program gets the row now.
    if (!held) {
      EXPECT_TRUE(other.Lock(RecordLockOffset(1), 1));
    }
  }
}

TEST(ParameterFormTest, ProbeCountZeroMustBeChangedButEscMakesItFive) {
  Station s;
  s.StartUp({1, 9600, "", 0});
  int row_at_esc = -1;
  s.h.terminal.OnWait([&] { row_at_esc = s.h.console.Row(); });
  s.h.terminal.Keys(
      {key::kEnter, key::kEnter, key::kEnter, key::kEnter, key::kEsc});
  PARAMETR_NCOM(s.rt);
  EXPECT_EQ(row_at_esc, 16);  // still on the probe count
  EXPECT_EQ(s.rt.I_SOND, 5);
  EXPECT_EQ(StoredRow(),
            "1|9600|" + std::string(25, ' ') + "|0");  // stored as shown
}

TEST(ParameterFormTest, TypedPathIsStoredInCapitalsAndTheTablesMoveThere) {
  Station s;
  s.StartUp({1, 9600, "", 5});
  ASSERT_EQ(mkdir((s.dir.path() + "/vat").c_str(), 0755), 0);
  // "C:" is the station directory for this test.
  ASSERT_EQ(setenv("STACJA_DRIVE_ROOT", s.dir.path().c_str(), 1), 0);
  struct Unset {
    ~Unset() { unsetenv("STACJA_DRIVE_ROOT"); }
  } unset;
  s.rt.areas.Select(kAreaCdow);
  const size_t openings = s.links.openings().size();
  s.h.terminal.Keys({key::kEnter, key::kEnter});
  s.h.terminal.Type("c:\\vat");
  s.h.terminal.Keys({key::kPgDn});
  PARAMETR_NCOM(s.rt);
  EXPECT_EQ(StoredRow(), "1|9600|" + Padded("C:\\VAT", 25) + "|5");
  EXPECT_EQ(s.rt.VAT_PATH, "C:\\VAT\\");
  const std::string there = s.dir.path() + "/vat/";
  for (int area : {kAreaDystr, kAreaPaliwo, kAreaCdow}) {
    WorkArea& a = s.rt.areas.Select(area);
    ASSERT_TRUE(a.Used()) << area;
    EXPECT_EQ(a.table()->path().rfind(there, 0), 0u) << a.table()->path();
  }
  struct stat st {};
  EXPECT_EQ(stat((there + "paliwo.ntx").c_str(), &st), 0);
  EXPECT_EQ(s.rt.areas.selected(), kAreaCdow);     // the caller's area again
  EXPECT_EQ(s.links.openings().size(), openings);  // the link stays as it was
}

TEST(ParameterFormTest, ADirectoryThatIsNotThereIsMadeOnlyAtTheOperatorsWord) {
  const struct {
    const char* typed;
    int answer;      // to "Brak katalogu. Utworzyc ?"; 0: not asked
    bool moved;      // the tables and the stored path go there
  } cases[] = {
      {"c:\\nowy", 'N', false},
      {"c:\\nowy", 'T', true},
      {"c:\\..\\..\\tmp", 0, false},  // out of the drive: refused
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Station s;
    s.StartUp({1, 9600, "", 5});
    ASSERT_EQ(setenv("STACJA_DRIVE_ROOT", s.dir.path().c_str(), 1), 0);
    struct Unset {
      ~Unset() { unsetenv("STACJA_DRIVE_ROOT"); }
    } unset;
    bool asked = false;
    s.h.terminal.OnWait([&] {
      asked = asked || s.h.Row(17).find("Brak katalogu") != std::string::npos;
    });
    s.h.terminal.Keys({key::kEnter, key::kEnter});
    s.h.terminal.Type(c.typed);
    s.h.terminal.Keys({key::kPgDn});
    if (c.answer != 0) s.h.terminal.Keys({c.answer});
    PARAMETR_NCOM(s.rt);
    EXPECT_EQ(asked, c.answer != 0);
    struct stat st {};
    const bool made = stat((s.dir.path() + "/nowy").c_str(), &st) == 0;
    EXPECT_EQ(made, c.moved);
    EXPECT_EQ(StoredRow(), "1|9600|" +
                               (c.moved ? Padded("C:\\NOWY", 25) : std::string(25, ' ')) +
                               "|5");
    EXPECT_EQ(s.rt.VAT_PATH, c.moved ? "C:\\NOWY\\" : "");
    EXPECT_TRUE(s.rt.areas.Select(kAreaDystr).Used());  // the station keeps working
  }
}

TEST(ParameterFormTest, NewPortOrSpeedReopensTheLink) {
  const struct {
    std::vector<int> keys;
    const char* device;  // where the link is opened anew, if it is
    int speed;
  } cases[] = {
      {{key::kEnter, '9', '6', '0', '0', key::kPgDn}, "/dev/ttyS0", 9600},
      {{'3', key::kPgDn}, "/dev/ttyS2", 4800},
      // The same speed again: the link is left alone.
      {{key::kEnter, '4', '8', '0', '0', key::kPgDn}, nullptr, 0},
  };
  for (const auto& c : cases) {
    Station s;
    s.StartUp({1, 4800, "", 5});
    const size_t openings = s.links.openings().size();
    for (int k : c.keys) s.h.terminal.Keys({k});
    PARAMETR_NCOM(s.rt);
    const auto& after = s.links.openings();
    ASSERT_EQ(after.size(), openings + (c.device != nullptr ? 1 : 0));
    EXPECT_EQ(s.links.open_links(), 1);  // the old one closed
    if (c.device == nullptr) continue;
    EXPECT_EQ(after.back().target, c.device);
    EXPECT_EQ(after.back().settings.speed, c.speed);
    EXPECT_NE(COMHANDLE(s.rt, s.rt.NCOM), 0);
  }
}

// The main menu's second item, through the whole program.
class ParametersMenuTest : public ::testing::Test {
 protected:
  ParametersMenuTest() {
    // One fuel, so that the fuel list's highlight shows on a row.
    EXPECT_TRUE(INIT_DBF(s_.rt));
    s_.rt.areas.Select(kAreaPaliwo);
    EXPECT_TRUE(ADD_REC(s_.rt, 1));
    EXPECT_TRUE(s_.rt.areas.Current().ReplaceText("PALIWO", "ON").ok());
    s_.rt.areas.Current().Unlock();
    s_.rt.areas.CloseAll();
  }

  // Keys pressed one by one after start-up (whose look at the keyboard
  // would take one), each when the program has settled and waits for it:
  // the forecourt is polled meanwhile, and a pass over silent dispensers
  // takes up to its 15 seconds and one poll step.
  void Press(const std::vector<int>& keys) {
    int64_t at = 11;
    for (int k : keys) {
      s_.h.terminal.KeyAfter(at, k);
      at += 20'000;
    }
  }

  // What took the keys, screen by screen: M main menu, S / T the sub-menu
  // with its first / second item lit, F the parameter form, D the dispenser
  // list, P the fuel list.
  std::string Screens() {
    std::string seen;
    s_.h.terminal.OnWait([this, &seen] {
      const Screen& sc = s_.h.screen();
      char now = 0;
      if (s_.h.Row(9).find("╔") != std::string::npos) {
        now = 'M';
      } else if (s_.h.Row(12).find("╔") != std::string::npos) {
        now = sc.AttrAt(14, 48) == 0x70 ? 'S' : 'T';
      } else if (s_.h.Row(8).rfind("PARAMETRY", 0) == 0) {
        now = 'F';
      } else if (sc.AttrAt(2, 5) == 0x70) {  // a whole row lit, not just a cell
        now = 'D';
      } else if (sc.AttrAt(18, 10) == 0x70) {
        now = 'P';
      }
      if (now != 0 && (seen.empty() || seen.back() != now)) seen += now;
    });
    MAIN(s_.rt);
    s_.h.terminal.OnWait(nullptr);
    return seen;
  }

  Station s_;
};

TEST_F(ParametersMenuTest, SubMenuRunsItsItemsAndTabSwapsTheLists) {
  const struct {
    std::vector<int> keys;
    const char* screens;
  } cases[] = {
      {{'2', key::kEsc, key::kEsc}, "MSM"},
      {{'2', '1', key::kTab, key::kTab, key::kEsc, key::kEsc}, "MSDPDM"},
      {{'2', '1', key::kEsc, key::kEsc}, "MSDM"},
      // The sub-menu starts on its first item every time.
      {{'2', '2', key::kEsc, '2', key::kDown, key::kEsc, key::kEsc}, "MSFMSTM"},
  };
  for (const auto& c : cases) {
    Press(c.keys);
    EXPECT_EQ(Screens(), c.screens);
    EXPECT_FALSE(s_.h.terminal.KeysLeft());
    EXPECT_EQ(s_.rt.WYBOR, 0);
  }
}

TEST_F(ParametersMenuTest, StartedWithAnArgumentTheFormShowsTheBuiltInValues) {
  s_.StartUp({2, 4800, "", 3});
  s_.rt.areas.CloseAll();
  COM_CLOSE(s_.rt, 2);
  // A fresh run of the program, started with an argument.
  HeadlessConsole h;
  Runtime rt(h.console, h.clock);
  // Its own devices, on its own clock: the forecourt is polled from the
  // menu, and a device must time out in the run's virtual time.
  FakeLinkFactory links;
  links.AddSerial("/dev/ttyS0", std::make_shared<ScriptedLink>(h.clock));
  rt.links = &links;
  rt.started_with_argument = true;
  std::vector<std::string> form;
  h.terminal.OnWait([&] {
    if (form.empty()) {
      for (int r : {10, 12, 14, 16}) form.push_back(h.screen().Text(r, 0, 36));
    }
  });
  h.terminal.Keys({key::kEsc});        // the form
  h.terminal.KeyAfter(11, key::kEsc);  // the main menu, after start-up
  MAIN(rt);
  const std::vector<std::string> expect = {
      "Nr portu  : 1     (1..4)            ",
      "Predkosc  : 9600  (1200, 2400, 4800,",
      "VAT_path  :                         ",
      "Ilosc sond:  5                      ",
  };
  EXPECT_EQ(form, expect);
  // It stored what it ended with, and start-up loaded that.
  EXPECT_EQ(StoredRow(), "1|9600|" + std::string(25, ' ') + "|5");
  EXPECT_EQ(rt.PREDKOSC, 9600);
  EXPECT_EQ(links.openings().back().settings.speed, 9600);
}

}  // namespace
}  // namespace stacja
