#include "screens/viewer/viewer.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include "console/headless_console.h"
#include "engine/dbf_table.h"
#include "monitor/runtime.h"
#include "platform/atomic_file.h"
#include "platform/cp852.h"
#include "platform/fake/fake_printer.h"
#include "platform/fake/lock_peer.h"
#include "platform/fake/temp_dir.h"
#include "platform/file_lock.h"
#include "platform/keys.h"
#include "screens/viewer/pager.h"
#include "screens/viewer/report_file.h"

namespace stacja {
namespace {

std::string Pad(std::string s, size_t n = 80) {
  s.resize(n, ' ');
  return s;
}

std::string Slurp(const std::string& path) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes).ok()) return "<missing>";
  return bytes;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A report as the report writers make it: an empty first line, then
// "Wiersz 2" ... "Wiersz n", and a final CR LF.
std::string Report(int n) {
  std::string out = "\r\n";
  for (int i = 2; i <= n; ++i) out += "Wiersz " + std::to_string(i) + "\r\n";
  return out;
}

// Lets the file system refuse writes past `bytes` (a full disk) for its
// lifetime: writes fail with EFBIG instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    struct rlimit lim = old_;
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  struct rlimit old_;
  sighandler_t old_handler_;
};

class ViewerTest : public ::testing::Test {
 protected:
  ViewerTest() { rt_.printers = &printers_; }

  // Keys pressed 100 ms apart, after those already queued: the pager drops
  // keys that arrive while it redraws, as an operator's would be.
  void Press(const std::vector<int>& keys) {
    for (int k : keys) {
      const int64_t now = h_.clock.MonotonicMs();
      next_ms_ = std::max(next_ms_, now) + 100;
      h_.terminal.KeyAfter(next_ms_ - now, k);
    }
  }
  void Type(const std::string& text) {
    for (unsigned char ch : text) Press({ch});
  }

  // Runs the pager over file with keys and Esc; the screen stays as the
  // pager left it.
  struct Result {
    int offset;
    int64_t start;
  };
  Result Page(const std::string& file, const std::vector<int>& keys) {
    Pager pager(rt_, file, 1);
    EXPECT_TRUE(pager.Open());
    pager.FILL_ARRAY(0);
    Press(keys);
    Press({key::kEsc});
    pager.PROCESS_KEY();
    return {pager.offset(), pager.line_start(0)};
  }

  // The number in "Wiersz n" on a screen row; 1 for the report's empty
  // first line, 0 for a blank row past its end.
  int LineOnRow(int row) const {
    const std::string text = h_.Row(row);
    if (text.rfind("Wiersz ", 0) != 0) return text == Pad("") ? 1 : -1;
    return std::stoi(text.substr(7));
  }

  // Every message-window text seen at a key wait.
  void WatchMessages() {
    h_.terminal.OnWait([this] {
      std::string row = h_.Row(17);
      const size_t b = row.find_first_not_of(" ║", 0);
      if (row.find("║") == std::string::npos || b == std::string::npos) return;
      std::string text = h_.screen().Text(17, 31, 41);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      text.erase(0, text.find_first_not_of(' '));
      if (messages_.empty() || messages_.back() != text) messages_.push_back(text);
      if (h_.Row(24).find("Keys:") != std::string::npos) status_lines_.push_back(h_.Row(24));
    });
  }
  bool Saw(const std::string& message) const {
    for (const auto& m : messages_) {
      if (m == message) return true;
    }
    return false;
  }

  // The texts the printer was given, in order.
  std::vector<std::string> Printed() const {
    std::vector<std::string> out;
    for (const PrintOp& op : printers_.Texts()) out.push_back(op.text);
    return out;
  }

  ScopedStationDir dir_;
  HeadlessConsole h_;
  Runtime rt_{h_.console, h_.clock};
  FakePrinters printers_;
  int64_t next_ms_ = 0;
  std::vector<std::string> messages_;
  std::vector<std::string> status_lines_;
};

TEST_F(ViewerTest, TenLineReportShowsItsLinesAndBlankRowsAndDoesNotMoveDown) {
  dir_.WriteFile("r.prn", Report(10));
  const std::vector<std::vector<int>> cases = {
      {}, {key::kDown}, {key::kPgDn}, {key::kCtrlPgDn}, {key::kDown, key::kPgDn, key::kUp}};
  for (const auto& keys : cases) {
    Result r = Page("r.prn", keys);
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(h_.Row(0), Pad(""));
    for (int row = 1; row < 10; ++row) EXPECT_EQ(h_.Row(row), Pad("Wiersz " + std::to_string(row + 1)));
    for (int row = 10; row < 24; ++row) EXPECT_EQ(h_.Row(row), Pad("")) << row;
    EXPECT_EQ(h_.screen().AttrAt(3, 0), 0x70);  // "N/W"
    EXPECT_EQ(h_.screen().AttrAt(23, 79), 0x70);
  }
}

TEST_F(ViewerTest, HundredLineReportPagesAsTheOperatorExpects) {
  dir_.WriteFile("r.prn", Report(100));
  const struct {
    std::vector<int> keys;
    int first_line;
  } cases[] = {
      {{key::kPgDn}, 25},
      {{key::kCtrlPgDn}, 77},
      {{key::kCtrlPgDn, key::kPgUp}, 53},
      {{key::kUp}, 1},
      {{key::kPgUp}, 1},
      {{key::kPgDn, key::kUp}, 24},
      {{key::kDown, key::kDown}, 3},
      {{key::kCtrlPgDn, key::kDown}, 77},  // nothing follows the last page
      {{key::kPgDn, key::kPgDn, key::kPgDn, key::kPgDn}, 97},
      {{key::kPgDn, key::kPgDn, key::kPgDn, key::kPgDn, key::kPgDn}, 97},
      {{key::kCtrlPgDn, key::kCtrlPgUp}, 1},
  };
  for (const auto& c : cases) {
    Pager pager(rt_, "r.prn", 1);
    ASSERT_TRUE(pager.Open());
    pager.FILL_ARRAY(0);
    for (int k : c.keys) Press({k});
    Press({key::kEsc});
    pager.PROCESS_KEY();
    EXPECT_EQ(LineOnRow(0), c.first_line) << ::testing::PrintToString(c.keys);
    const int last = std::min(100, c.first_line + 23);
    EXPECT_EQ(LineOnRow(last - c.first_line), last);
  }
}

TEST_F(ViewerTest, HorizontalOffsetStepsAndBounds) {
  std::string wide;
  for (int i = 0; i < 750; ++i) wide += static_cast<char>('A' + (i / 8) % 26);
  dir_.WriteFile("r.prn", "\r\n" + wide + "\r\n");
  auto times = [](int key, int n) { return std::vector<int>(n, key); };
  auto then = [](std::vector<int> a, std::vector<int> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    std::vector<int> keys;
    int offset;
  } cases[] = {
      {{key::kRight}, 9},
      {{key::kRight, key::kRight}, 17},
      {times(key::kRight, 94), 753},  // from 745: past the limit once
      {times(key::kRight, 95), 750},
      {then(times(key::kRight, 95), {key::kHome}), 710},
      {then(times(key::kRight, 95), {key::kHome, key::kEnter}), 1},
      {{key::kLeft}, 1},
      {{key::kRight, key::kRight, key::kRight, key::kLeft}, 17},
      {times(key::kEnd, 10), 401},
      {times(key::kEnd, 11), 750},
      {{key::kEnd, key::kHome}, 1},
  };
  for (const auto& c : cases) {
    Pager pager(rt_, "r.prn", 1);
    ASSERT_TRUE(pager.Open());
    pager.FILL_ARRAY(0);
    for (int k : c.keys) Press({k});
    Press({key::kEsc});
    pager.PROCESS_KEY();
    EXPECT_EQ(pager.offset(), c.offset);
    const std::string shown = c.offset <= 750 ? wide.substr(c.offset - 1, 80) : std::string();
    EXPECT_EQ(h_.Row(1), Pad(shown)) << "offset " << c.offset;
  }
}

TEST_F(ViewerTest, LongLinesAreCutAtTheWindowAndThePagerGoesOnBothWays) {
  // A line of 2000 characters without a line end within the window, and a
  // last line without any: pieces of 750, and every move still works.
  std::string text = Report(30) + std::string(2000, 'x') + "\r\n" + Report(40).substr(2) + "ogon";
  dir_.WriteFile("r.prn", text);
  Page("r.prn", {key::kCtrlPgDn});
  EXPECT_EQ(h_.Row(23), Pad("ogon"));
  EXPECT_EQ(h_.Row(22), Pad("Wiersz 40"));
  // Down through the long line and back up to the top again.
  std::vector<int> downs(60, key::kDown), ups(60, key::kUp);
  Pager pager(rt_, "r.prn", 1);
  ASSERT_TRUE(pager.Open());
  pager.FILL_ARRAY(0);
  for (int k : downs) Press({k});
  for (int k : ups) Press({k});
  Press({key::kEsc});
  pager.PROCESS_KEY();
  EXPECT_EQ(pager.line_start(0), 0);
  // From the top, rows 30-32 hold the long line's pieces.
  Page("r.prn", {key::kPgDn, key::kDown, key::kDown, key::kDown, key::kDown, key::kDown});
  EXPECT_EQ(h_.Row(0), Pad("Wiersz 30"));
  EXPECT_EQ(h_.Row(1), std::string(80, 'x'));
  EXPECT_EQ(h_.Row(4), Pad("Wiersz 2"));
}

TEST_F(ViewerTest, ControlBytesShowAsGlyphsNeverAsControls) {
  dir_.WriteFile("r.prn", "\r\n\x1b&l0O\x1b(s4101T\r\nstrona\x0c\x08\x07\r\n");
  Page("r.prn", {});
  EXPECT_EQ(h_.screen().At(1, 0).ch, 0x1b);
  EXPECT_EQ(h_.Row(1), Pad("←&l0O←(s4101T", 80 + 2 * 2));
  EXPECT_EQ(h_.Row(2).substr(0, 6 + 9), "strona♀◘•");
}

TEST_F(ViewerTest, ViewDrukWritesTheRegisteredReportAndShowsIt) {
  bool ran = false;
  rt_.reports["Odczyt2"] = [&](Runtime& rt) {
    ran = true;
    rt.console.QOut("Raport");
    rt.console.QOut("druga");
    rt.console.QQOut(" linia");
    rt.console.Say(5, 5, "na ekranie");
  };
  dir_.WriteFile("AAA.111", "");
  std::vector<std::string> seen;
  Attr name_attr = 0;
  h_.terminal.OnWait([&] {
    if (h_.Row(24).find("Keys:") == std::string::npos) return;
    seen.clear();
    for (int r = 0; r < 25; ++r) seen.push_back(h_.Row(r));
    name_attr = h_.screen().AttrAt(24, 0);
  });
  Press({key::kEsc});
  EXPECT_TRUE(VIEW_DRUK(rt_, "ODCZYT2", "odczyt2.prn"));  // any letter case
  EXPECT_TRUE(ran);
  EXPECT_EQ(Slurp("odczyt2.prn"), "ODCZYT2\r\n\r\nRaport\r\ndruga linia");
  ASSERT_EQ(seen.size(), 25u);
  EXPECT_EQ(seen[0], Pad("ODCZYT2"));
  EXPECT_EQ(seen[2], Pad("Raport"));
  EXPECT_EQ(seen[3], Pad("druga linia"));
  EXPECT_EQ(seen[24],
            "odczyt2.prn            Keys: ↑↓←→ PgUp PgDn     F5-Druk (Alt_F5)     Esc-Wyjscie");
  EXPECT_EQ(name_attr, ColourSetting::Parse("RG/N").standard);
  EXPECT_EQ(h_.screen().AttrAt(24, 29), 0x07);  // the screen is back as it was
  EXPECT_FALSE(h_.console.channel().to_file());
}

TEST_F(ViewerTest, UnknownProcedureShowsBrakPlikuAndNoStaleReport) {
  dir_.WriteFile("odczyt_z.prn", "an old report\r\n");
  WatchMessages();
  h_.terminal.set_idle_limit_ms(5000);
  VIEW_DRUK(rt_, "Odczyt2_zbiornikow", "odczyt_z.prn");
  EXPECT_TRUE(Saw("Brak pliku odczyt_z.prn"));
  EXPECT_FALSE(Exists("odczyt_z.prn"));
  EXPECT_TRUE(status_lines_.empty());  // no pager
}

TEST_F(ViewerTest, ReportHeldByAnotherProcessGoesToTheNextFreeName) {
  dir_.WriteFile("odczyt2.prn", "held\r\n");
  dir_.WriteFile("odczy51.prn", "stale\r\n");
  LockPeer peer("odczyt2.prn");
  ASSERT_TRUE(peer.LockShared(0, 1));
  rt_.reports["Odczyt2"] = [](Runtime& rt) { rt.console.QOut("nowy"); };
  WatchMessages();
  Press({key::kEsc});
  VIEW_DRUK(rt_, "Odczyt2", "odczyt2.prn");
  EXPECT_EQ(Slurp("odczyt2.prn"), "held\r\n");
  EXPECT_EQ(Slurp("odczy51.prn"), "\r\nnowy");
  ASSERT_FALSE(status_lines_.empty());
  EXPECT_EQ(status_lines_.back().substr(0, 11), "odczy51.prn");
}

TEST_F(ViewerTest, ReportNotRunWhenEveryNameIsHeld) {
  // Held by other descriptors' locks, as a pager elsewhere holds them.
  std::vector<int> fds;
  std::vector<std::string> names = {"odczyt2.prn"};
  for (int n = 51; n <= 99; ++n) names.push_back(AlternativeReportName("odczyt2.prn", n));
  for (const auto& name : names) {
    dir_.WriteFile(name, "x");
    int fd = ::open(name.c_str(), O_RDONLY);
    ASSERT_TRUE(TryLockRange(fd, 0, 0, LockKind::kRead).ok());
    fds.push_back(fd);
  }
  bool ran = false;
  rt_.reports["Odczyt2"] = [&](Runtime&) { ran = true; };
  WatchMessages();
  Press({key::kEsc});
  VIEW_DRUK(rt_, "Odczyt2", "odczyt2.prn");
  EXPECT_FALSE(ran);
  EXPECT_TRUE(Saw("Plik odczyt2.prn zajety"));
  for (int fd : fds) ::close(fd);
}

TEST_F(ViewerTest, NameArithmeticNeverGoesNegative) {
  const struct {
    const char* name;
    int n;
    const char* alternative;
  } alternatives[] = {
      {"odczyt2.prn", 51, "odczy51.prn"}, {"odczyt_z.prn", 52, "odczyt52.prn"},
      {"a.prn", 51, "51.prn"},            {"ab", 99, "99ab"},
      {"", 51, "51"},
  };
  for (const auto& c : alternatives) {
    EXPECT_EQ(AlternativeReportName(c.name, c.n), c.alternative) << c.name;
  }
  EXPECT_EQ(CopyNameOf("wyslac_c.prn"), "ac_c");
  EXPECT_EQ(CopyNameOf("odczyt2.prn"), "yt2");
  EXPECT_EQ(CopyNameOf("r.prn"), "");
  EXPECT_EQ(CopyNameOf("12345678"), "");
}

TEST_F(ViewerTest, ReportThatCouldNotBeWrittenWholeIsNotShown) {
  rt_.reports["Duzy"] = [](Runtime& rt) {
    for (int i = 0; i < 2000; ++i) rt.console.QOut(std::string(70, 'x'));
  };
  WatchMessages();
  Press({' ', ' '});
  {
    FileSizeLimit limit(4096);
    VIEW_DRUK(rt_, "Duzy", "duzy.prn");
  }
  EXPECT_TRUE(Saw("Nie zapisano duzy.prn"));
  EXPECT_TRUE(Saw("File too large"));
  EXPECT_TRUE(status_lines_.empty());
}

TEST_F(ViewerTest, AltPLeavesARequestAndMakesThePdfOnlyWithPdfExportOn) {
  rt_.reports["R"] = [](Runtime& rt) { rt.console.QOut("tresc"); };
  Press({key::kAltP});  // leaves the pager: no Esc needed
  VIEW_DRUK(rt_, "R", "odczyt2.prn");
  EXPECT_EQ(Slurp("pdf01.txt"), "\r\ntresc\r\n");
  EXPECT_FALSE(Exists("pdf"));
  EXPECT_FALSE(h_.terminal.KeysLeft());

  // With the export on, the request is taken and the name asked for: a
  // typed one, or Esc for the report's own.
  dir_.WriteFile("PDF.TXT", "");
  const struct {
    const char* typed;  // nullptr: Esc
    const char* pdf;
  } cases[] = {{"Maj", "pdf/maj.pdf"}, {nullptr, "pdf/yt2.pdf"}};
  for (const auto& c : cases) {
    Press({key::kAltP});
    if (c.typed) {
      Type(c.typed);
      Press({key::kEnter});
    } else {
      Press({key::kEsc});
    }
    VIEW_DRUK(rt_, "R", "odczyt2.prn");
    EXPECT_FALSE(Exists("pdf01.txt"));
    const std::string pdf = Slurp(c.pdf);
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-") << c.pdf;
    EXPECT_NE(pdf.find("(tresc)"), std::string::npos) << c.pdf;
    EXPECT_FALSE(h_.terminal.KeysLeft());
  }
}

TEST_F(ViewerTest, AltTCopiesUnderATypedPlainName) {
  dir_.WriteFile("odczyt2.prn", "\r\nA\r\nB");
  const std::string copy = "\r\nA\r\nB\r\n";
  const struct {
    const char* typed;
    const char* file;  // written, "" none
    const char* message;
  } cases[] = {
      {"raport", "txt/raport.txt", "Skopiowano do TXT\\RAPORT.TXT"},
      {"raport2.txt", "txt/raport2.txt", "Skopiowano do TXT\\RAPORT2.TXT"},
      {"../qvk_par", "", "Nie kopiuje (zla nazwa pliku)"},
      {"a/b", "", "Nie kopiuje (zla nazwa pliku)"},
  };
  for (const auto& c : cases) {
    messages_.clear();
    WatchMessages();
    Pager pager(rt_, "odczyt2.prn", 1);
    ASSERT_TRUE(pager.Open());
    pager.FILL_ARRAY(0);
    Press({key::kAltT});
    Type(c.typed);
    Press({key::kEnter, ' ', key::kEsc});
    pager.PROCESS_KEY();
    EXPECT_TRUE(Saw(c.message)) << c.typed << ": " << ::testing::PrintToString(messages_);
    if (*c.file) {
      EXPECT_EQ(Slurp(c.file), copy) << c.file;
    }
  }
  EXPECT_FALSE(Exists("qvk_par.txt"));
  EXPECT_FALSE(Exists("txt/a"));
}

TEST_F(ViewerTest, CopyWithoutANameSaysWhy) {
  dir_.WriteFile("odczyt2.prn", "\r\nA\r\n");
  WatchMessages();
  Pager pager(rt_, "odczyt2.prn", 1);
  ASSERT_TRUE(pager.Open());
  pager.FILL_ARRAY(0);
  Press({key::kAltT, key::kEsc, ' ', key::kAltT, key::kEnter, ' ', key::kEsc});
  pager.PROCESS_KEY();
  EXPECT_TRUE(Saw("Nie kopiuje (brak Enter)"));
  EXPECT_TRUE(Saw("Nie kopiuje (nie podano pliku)"));
}

TEST_F(ViewerTest, AltWCopiesIntoTxtAndOpensTheEditor) {
  dir_.WriteFile("odczyt2.prn", "\r\nA\r\nB\r\n");
  bool editor_seen = false;
  h_.terminal.OnWait([&] { editor_seen |= h_.Row(24).find("F5 - Druk") != std::string::npos; });
  Pager pager(rt_, "odczyt2.prn", 1);
  ASSERT_TRUE(pager.Open());
  pager.FILL_ARRAY(0);
  Press({key::kAltW, 'Z', key::kEsc, key::kEsc});
  pager.PROCESS_KEY();
  EXPECT_TRUE(editor_seen);
  // The copy, the edit typed at its start, and the editor's line end.
  EXPECT_EQ(Slurp("txt/yt2.txt"), "Z\r\nA\r\nB\r\n\r\n");
}

TEST_F(ViewerTest, AltBCopiesTheCallersTableButNeverOverAnExistingFile) {
  dir_.WriteFile("pal.dbf", "station table");
  dir_.WriteFile("r.prn", "\r\nA\r\n");
  ASSERT_TRUE(DbfTable::Create("src.dbf", {{"NAZWA", 'C', 10, 0}}, LocalTime{}).ok());
  WorkArea& area = rt_.areas.Select(7);
  ASSERT_TRUE(area.Use("src.dbf", "src", false).ok());
  for (const char* v : {"jeden", "dwa", "trzy"}) {
    ASSERT_TRUE(area.Append().ok());
    ASSERT_TRUE(area.ReplaceText("NAZWA", v).ok());
  }
  area.GoTo(2);
  rt_.areas.Select(1);
  WatchMessages();
  const struct {
    int area;
    const char* typed;
    const char* message;
  } cases[] = {
      {7, "pal", "Nie kopiuje (plik istnieje)"},
      {7, "kopia", "Skopiowano do KOPIA"},
      {1, "inna", "Brak bazy"},
  };
  for (const auto& c : cases) {
    Pager pager(rt_, "r.prn", c.area);
    ASSERT_TRUE(pager.Open());
    pager.FILL_ARRAY(0);
    Press({key::kAltB});
    Type(c.typed);
    Press({key::kEnter, ' ', key::kEsc});
    pager.PROCESS_KEY();
    EXPECT_TRUE(Saw(c.message)) << c.typed << ": " << ::testing::PrintToString(messages_);
  }
  EXPECT_EQ(Slurp("pal.dbf"), "station table");
  EXPECT_EQ(rt_.areas.Select(7).RecNo(), 2u);
  std::unique_ptr<DbfTable> copy;
  ASSERT_TRUE(DbfTable::Open("kopia.dbf", DbfTable::Mode::kShared, &copy).ok());
  EXPECT_EQ(copy->cached_count(), 3u);
  EXPECT_FALSE(Exists("kopia.dbf.tmp"));
  EXPECT_FALSE(Exists("inna.dbf"));
}

TEST_F(ViewerTest, PrintKeysAskThePrinterPromptAndReturnToTheTop) {
  // Lines 2-60 "Wiersz n", then 61 "DYSTR 1", 62 "DYSTR 2", 63 "SUMA". A
  // range prints from the start text's line through the end text's (the
  // graphical printer's count).
  dir_.WriteFile("r.prn", Report(60) + "DYSTR 1\r\nDYSTR 2\r\nSUMA\r\n");
  dir_.WriteFile("vat.ini", "[System]\r\nPrinterName=Kasa\r\nPrinterType=WIN32\r\n");
  const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    for (int n = 2; n <= 60; ++n) out.push_back("Wiersz " + std::to_string(n));
    for (const char* t : {"DYSTR 1", "DYSTR 2", "SUMA"}) out.push_back(t);
    return out;
  }();
  // Report lines from..to as printed: all[0] is line 2.
  auto range = [&all](int from, int to) {
    return std::vector<std::string>(all.begin() + (from - 2), all.begin() + (to - 1));
  };
  auto range_keys = [](const std::string& start, const std::string& end) {
    std::vector<int> keys = {key::kPgDn, key::kAltF5};
    for (unsigned char ch : start) keys.push_back(ch);
    keys.push_back(key::kEnter);
    for (unsigned char ch : end) keys.push_back(ch);
    keys.insert(keys.end(), {key::kEnter, ' '});
    return keys;
  };
  const struct {
    const char* what;
    std::vector<int> keys;
    std::vector<std::string> printed;
  } cases[] = {
      {"F5", {key::kPgDn, key::kF5, ' '}, all},
      {"from a start text to the end", range_keys("dystr", ""), range(61, 63)},
      {"through the end text's line", range_keys("wiersz 5", "DYSTR"), range(5, 61)},
      {"only an end text", range_keys("", "wiersz 4"), range(2, 4)},
      {"a start that matches the end too", range_keys("DYSTR", "dystr"), {}},
      {"a start found nowhere: all", range_keys("BRAK", ""), all},
      {"Ctrl-F5 behind 3 blank lines", {key::kPgDn, key::kCtrlF5, '3', key::kEnter, ' '}, all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    printers_.ops.clear();
    messages_.clear();
    WatchMessages();
    Result r = Page("r.prn", c.keys);
    EXPECT_TRUE(Saw("PRZYGOTUJ  DRUKARKE")) << ::testing::PrintToString(messages_);
    EXPECT_EQ(Printed(), c.printed);
    EXPECT_EQ(r.start, 0);  // back at the top
  }
  // Ctrl-F5's copy stays beside the report, the blank lines at its top.
  const std::string copy = Slurp("r.pr");
  EXPECT_EQ(copy.substr(copy.find('\r'), 18), "\r\n\r\n\r\n\r\nWiersz 2\r\n");

  // Alt-F5 left with Esc: no prompt, no print, the page stays.
  printers_.ops.clear();
  messages_.clear();
  Pager pager(rt_, "r.prn", 1);
  ASSERT_TRUE(pager.Open());
  pager.FILL_ARRAY(0);
  Press({key::kPgDn, key::kAltF5, key::kEsc, key::kEsc});
  pager.PROCESS_KEY();
  EXPECT_FALSE(Saw("PRZYGOTUJ  DRUKARKE"));
  EXPECT_TRUE(printers_.ops.empty());
  EXPECT_EQ(LineOnRow(0), 25);
}

// Polling the forecourt goes on while the pager waits for a key.
class CountingWork : public IdleWork {
 public:
  bool RunRound(Console&) override {
    ++rounds;
    return false;
  }
  int rounds = 0;
};

TEST_F(ViewerTest, TheForecourtIsPolledWhileTheReportIsShown) {
  dir_.WriteFile("r.prn", Report(100));
  CountingWork work;
  h_.console.SetIdleWork(&work);
  h_.terminal.KeyAfter(5000, key::kPgDn);
  h_.terminal.KeyAfter(10000, key::kEsc);
  READTEXT(rt_, "r.prn");
  EXPECT_GE(work.rounds, 8);

  // While a report procedure writes (and talks to the devices) it is not.
  bool polled_while_writing = true;
  rt_.reports["R"] = [&](Runtime& rt) { polled_while_writing = rt.console.IdleWorkRuns(); };
  h_.terminal.KeyAfter(11000, key::kEsc);
  VIEW_DRUK(rt_, "R", "r.prn");
  EXPECT_FALSE(polled_while_writing);
  EXPECT_TRUE(h_.console.IdleWorkRuns());
  h_.console.SetIdleWork(nullptr);
}

}  // namespace
}  // namespace stacja
