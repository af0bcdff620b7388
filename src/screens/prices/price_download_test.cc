#include "screens/prices/price_download.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dbf_table.h"
#include "monitor/poller.h"
#include "platform/fake/lock_peer.h"
#include "platform/keys.h"
#include "screens/viewer/viewer.h"
#include "tables/init_dbf.h"
#include "tables/net.h"
#include "tests/support/station.h"

namespace stacja {
namespace {

// Four dispensers with three nozzles each; every nozzle starts at 1.11.
sim::ForecourtConfig Forecourt(std::vector<sim::Fault> faults = {}) {
  sim::ForecourtConfig config;
  for (char a : {'a', 'b', 'c', 'd'}) {
    config.dispensers.push_back({a, {{"X", 111, 0}, {"Y", 111, 0}, {"Z", 111, 0}}, {}});
  }
  config.faults = std::move(faults);
  return config;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of a report, without the set-up, heading and rules around the
// dispenser lines (those after the second rule, up to the third).
std::vector<std::string> DispenserLines(const std::string& report) {
  std::vector<std::string> lines;
  size_t at = 0;
  int rules = 0;
  while (at < report.size()) {
    size_t end = report.find("\r\n", at);
    if (end == std::string::npos) end = report.size();
    const std::string line = report.substr(at, end - at);
    at = end + 2;
    if (line == std::string(80, '-')) {
      ++rules;
      continue;
    }
    if (rules == 2) lines.push_back(line);
  }
  return lines;
}

class PriceDownloadTest : public ::testing::Test {
 protected:
  explicit PriceDownloadTest(std::vector<sim::Fault> faults = {}) : s_(Forecourt(faults)) {
    RegisterPriceReports(s_.rt());
  }

  void Fuel(const std::string& name, double price) {
    Runtime& rt = s_.rt();
    WorkArea& paliwo = rt.areas.Select(kAreaPaliwo);
    ASSERT_TRUE(ADD_REC(rt, 1));
    ASSERT_TRUE(paliwo.ReplaceText("PALIWO", name).ok());
    ASSERT_TRUE(paliwo.ReplaceText("MAG", "1").ok());
    ASSERT_TRUE(paliwo.ReplaceText("INDEKS", name).ok());
    ASSERT_TRUE(paliwo.ReplaceNumber("CENA2", price).ok());
    paliwo.Unlock();
  }

  void Nozzles(char address, const std::map<int, std::string>& fuels) {
    WorkArea& row = s_.Row(address);
    ASSERT_TRUE(REC_LOCK(s_.rt(), 1));
    for (int n = 1; n <= 8; ++n) {
      auto f = fuels.find(n);
      ASSERT_TRUE(row.ReplaceText("WAZ" + std::to_string(n), f == fuels.end() ? "" : f->second)
                      .ok());
    }
    row.Unlock();
  }

  // Runs the download into wyslac_c.prn; returns the report.
  std::string Download() {
    std::string written;
    EXPECT_TRUE(WriteReport(s_.rt(), "Wyslac_ceny", "wyslac_c.prn", &written).ok());
    EXPECT_EQ(written, "wyslac_c.prn");
    return ReadFile("wyslac_c.prn");
  }

  std::string Prices(char address) {
    const sim::Dispenser* d = s_.forecourt().dispenser(address);
    std::string out;
    for (int n = 1; n <= d->nozzle_count(); ++n) {
      out += (out.empty() ? "" : " ") + std::to_string(d->Price(n));
    }
    return out;
  }

  // Commands each dispenser received since the last call.
  std::map<char, std::string> CommandsByAddress() {
    std::map<char, std::string> out;
    for (const sim::FrameRecord& f : s_.forecourt().trace()) {
      std::string& to = out[f.address];
      to += (to.empty() ? "" : " ") + f.command;
    }
    s_.forecourt().ClearTrace();
    return out;
  }

  SimStation s_;
};

TEST_F(PriceDownloadTest, EveryPricedNozzleGetsItsFuelsPrice) {
  Fuel("PB95", 6.49);
  Fuel("ON", 5.99);
  Fuel("LPG", 0);
  Fuel("DROGI", 99.99);
  Fuel("ZADROGI", 100.00);
  const struct {
    char address;
    std::map<int, std::string> nozzles;
    std::string line;
    std::string prices;    // what the dispenser holds afterwards
    std::string commands;  // what it received
  } cases[] = {
      {'a', {{1, "PB95"}, {2, "ON"}}, "a 1-dobrze   2-dobrze   ", "649 599 111", "I1 E0649 I2 E0599"},
      // A blank nozzle field is skipped; a fuel priced 0 (or missing from
      // the fuel table) gets nothing.
      {'b', {{1, "ON"}, {3, "LPG"}}, "b 1-dobrze   3-brak cen ", "599 111 111", "I1 E0599"},
      {'c', {{1, "DROGI"}, {2, "ZADROGI"}, {3, "BRAK"}}, "c 1-dobrze   2-ZLE      3-brak cen ",
       "9999 111 111", "I1 E9999"},
      {'d', {}, "d ", "111 111 111", ""},
  };
  for (const auto& c : cases) Nozzles(c.address, c.nozzles);
  (void)CommandsByAddress();

  s_.rt().areas.Select(kAreaCdow).GoTop();
  const std::string report = Download();
  EXPECT_EQ(s_.rt().areas.selected(), kAreaCdow);  // the caller's area comes back

  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(c.line);
  EXPECT_EQ(DispenserLines(report), lines);
  std::map<char, std::string> commands = CommandsByAddress();
  for (const auto& c : cases) {
    EXPECT_EQ(Prices(c.address), c.prices) << c.address;
    EXPECT_EQ(commands[c.address], c.commands) << c.address;
  }
  EXPECT_NE(report.find("\r\n\x1b&l0O\x1b(10U"), std::string::npos);
  EXPECT_NE(report.find("Wysylka cen                DATA: "), std::string::npos);
  EXPECT_NE(report.find("\r\nNIE aktualizowano cen z kartotek magazynowych\r\n"),
            std::string::npos);
  EXPECT_EQ(report.substr(report.size() - 87),
            "\r\n" + std::string(80, '-') + "\r\n\x0c\r\n");
}

TEST_F(PriceDownloadTest, ASilentDispenserCostsASecondANozzleAndEscStopsTheDownload) {
  Fuel("PB95", 6.49);
  Fuel("ON", 5.99);
  for (char a : {'a', 'b', 'c', 'd'}) Nozzles(a, {{1, "PB95"}, {2, "ON"}});
  const struct {
    const char* what;
    char silent;  // 0: none
    int64_t esc_after_ms;  // -1: none
    std::vector<std::string> lines;
    const char* untouched;  // dispensers that received nothing
    const char* progress;   // row 18 of the waiting window at the end
  } cases[] = {
      {"all answering", 0, -1,
       {"a 1-dobrze   2-dobrze   ", "b 1-dobrze   2-dobrze   ", "c 1-dobrze   2-dobrze   ",
        "d 1-dobrze   2-dobrze   "},
       "", "Dystrybutor d, waz 2: 8 z 8, ZLE: 0"},
      {"switched off", 'c', -1,
       {"a 1-dobrze   2-dobrze   ", "b 1-dobrze   2-dobrze   ", "c 1-ZLE      2-ZLE      ",
        "d 1-dobrze   2-dobrze   "},
       "", "Dystrybutor d, waz 2: 8 z 8, ZLE: 2"},
      // Esc while the first nozzle waits for its reply: the download stops
      // before the next nozzle, and the report says where.
      {"Esc", 'a', 500,
       {"a 1-ZLE      ",
        "PRZERWANO klawiszem Esc przed dystrybutorem a, wezem 2: dalej ceny nie wyslane"},
       "bcd", "Dystrybutor a, waz 1: 1 z 8, ZLE: 0"},
  };
  for (const auto& c : cases) {
    s_.forecourt().ClearFaults();
    if (c.silent) s_.forecourt().AddFault({c.silent, sim::FaultKind::kSilent, 0, sim::kForever, 0});
    (void)CommandsByAddress();
    if (c.esc_after_ms >= 0) s_.h().terminal.KeyAfter(c.esc_after_ms, key::kEsc);
    const int64_t start = s_.h().clock.MonotonicMs();
    const std::string report = Download();
    const int64_t took = s_.h().clock.MonotonicMs() - start;
    EXPECT_EQ(DispenserLines(report), c.lines) << c.what;
    std::map<char, std::string> commands = CommandsByAddress();
    for (const char* a = c.untouched; *a; ++a) EXPECT_EQ(commands[*a], "") << c.what << *a;
    EXPECT_NE(s_.h().Row(18).find(c.progress), std::string::npos) << c.what << s_.h().Row(18);
    if (c.silent == 0) {
      EXPECT_LT(took, 1000) << c.what;
    } else if (c.esc_after_ms < 0) {
      // Two nozzles of a silent dispenser: a second of waiting each.
      EXPECT_GE(took, 2000) << c.what;
      EXPECT_LT(took, 3000) << c.what;
    } else {
      EXPECT_LT(took, 1500) << c.what;
      EXPECT_FALSE(s_.h().terminal.KeysLeft()) << c.what;  // the Esc was taken
    }
  }
}

TEST_F(PriceDownloadTest, AStockPriceIsTakenOverAndSent) {
  Fuel("ON", 5.00);
  Nozzles('a', {{1, "ON"}});
  const LocalTime today = {2026, 6, 15};
  Runtime& rt = s_.rt();
  ASSERT_TRUE(DbfTable::Create("firma.dbf", {{"BMR", 'C', 10, 0}}, today).ok());
  WorkArea& a = rt.areas.Select(90);
  ASSERT_TRUE(a.Use("firma", "firma", true).ok());
  ASSERT_TRUE(a.Append().ok());
  ASSERT_TRUE(a.ReplaceText("BMR", "05.24").ok());
  a.Close();
  ASSERT_EQ(system("mkdir -p 24/05"), 0);
  ASSERT_TRUE(DbfTable::Create("24/05/as.dbf",
                               {{"MAG", 'C', 1, 0}, {"INDEKS", 'C', 8, 0}, {"CENA2", 'N', 10, 2}},
                               today)
                  .ok());
  ASSERT_TRUE(a.Use("24/05/as", "as", true).ok());
  ASSERT_TRUE(a.Append().ok());
  ASSERT_TRUE(a.ReplaceText("MAG", "1").ok());
  ASSERT_TRUE(a.ReplaceText("INDEKS", "ON").ok());
  ASSERT_TRUE(a.ReplaceNumber("CENA2", 5.89).ok());
  ASSERT_TRUE(a.CreateIndex("24/05/as", "MAG+INDEKS").ok());
  a.Close();
  ASSERT_EQ(std::rename("firma.dbf", "FIRMA.DBF"), 0);
  ASSERT_EQ(std::rename("24/05/as.dbf", "24/05/AS.DBF"), 0);
  ASSERT_EQ(std::rename("24/05/as.ntx", "24/05/AS.NTX"), 0);

  const std::string report = Download();
  EXPECT_NE(report.find("\r\nAktualizowano ceny z kartotek magazynowych\r\n"), std::string::npos);
  EXPECT_EQ(DispenserLines(report)[0], "a 1-dobrze   ");
  EXPECT_EQ(Prices('a'), "589 111 111");
}

// The remote request ("W" in a dispenser row, left by another program) in
// the monitoring cycle.
class RemotePriceRequestTest : public PriceDownloadTest {
 protected:
  void SetUp() override {
    Fuel("PB95", 6.49);
    Nozzles('a', {{1, "PB95"}});
    Nozzles('b', {{2, "PB95"}});
  }

  void Mark(char address, const std::string& mark) {
    WorkArea& row = s_.Row(address);
    ASSERT_TRUE(REC_LOCK(s_.rt(), 1));
    ASSERT_TRUE(row.ReplaceText("X_X", mark).ok());
    row.Unlock();
  }
  std::string MarkOf(char address) {
    WorkArea& row = s_.Row(address);
    row.Refresh();
    return row.GetText("X_X");
  }
  // Price frames sent in one polling pass, and whether every dispenser was
  // asked for its status in it.
  int PassDownloads(bool* all_polled = nullptr) {
    (void)CommandsByAddress();
    Poller poller(s_.rt());
    EXPECT_EQ(poller.Pass(), 4);
    std::map<char, std::string> commands = CommandsByAddress();
    int prices = 0;
    for (const auto& [address, text] : commands) {
      for (size_t at = 0; (at = text.find("E0649", at)) != std::string::npos; ++at) ++prices;
    }
    if (all_polled) {
      *all_polled = true;
      for (char a : {'a', 'b', 'c', 'd'}) {
        *all_polled = *all_polled && commands[a].find("AA") != std::string::npos;
      }
    }
    // a download sends both nozzles' prices
    return prices / 2;
  }
};

TEST_F(RemotePriceRequestTest, OneDownloadAPassAndTheReportWaitsForF2) {
  Mark('b', "W");
  Mark('c', "W");
  bool all_polled = false;
  EXPECT_EQ(PassDownloads(&all_polled), 1);
  EXPECT_TRUE(all_polled);  // the pass went on polling after the download
  EXPECT_EQ(MarkOf('b'), " ");
  EXPECT_EQ(MarkOf('c'), "W");  // the next pass's
  EXPECT_FALSE(s_.h().terminal.KeysLeft());
  EXPECT_EQ(s_.rt().monitor.remote_price_report, "wyslac_c.prn");
  EXPECT_NE(ReadFile("wyslac_c.prn").find("b 2-dobrze   "), std::string::npos);
  EXPECT_NE(s_.rt().console.Notice(Console::kNoticeReport).find("raport: F2"), std::string::npos);

  EXPECT_EQ(PassDownloads(), 1);
  EXPECT_EQ(MarkOf('c'), " ");
  EXPECT_EQ(PassDownloads(), 0);

  // F2 shows the waiting report (instead of asking) and clears the notice.
  std::string shown;
  s_.h().terminal.OnWait([&] {
    for (int r = 0; r < 24; ++r) shown += s_.h().Row(r) + "\n";
  });
  s_.h().terminal.KeyAfter(100, key::kEsc);  // (the pager drops keys typed ahead)
  CENY_F2(s_.rt(), false);
  EXPECT_NE(shown.find("Wysylka cen"), std::string::npos) << shown;
  EXPECT_EQ(s_.rt().console.Notice(Console::kNoticeReport), "");
  EXPECT_EQ(s_.rt().monitor.remote_price_report, "");
}

TEST_F(RemotePriceRequestTest, AMarkThatCannotBeClearedStartsNoDownload) {
  Mark('b', "W");
  {
    LockPeer peer("dystrybu.dbf");
    ASSERT_TRUE(peer.Lock(RecordLockOffset(s_.Row('b').RecNo()), 1));
    EXPECT_EQ(PassDownloads(), 0);
    EXPECT_EQ(PassDownloads(), 0);
    EXPECT_EQ(MarkOf('b'), "W");
  }
  EXPECT_EQ(PassDownloads(), 1);
  EXPECT_EQ(MarkOf('b'), " ");
}

TEST_F(PriceDownloadTest, F2AsksBeforeSendingAndShowsTheReport) {
  Fuel("PB95", 6.49);
  Nozzles('a', {{1, "PB95"}});
  (void)CommandsByAddress();
  s_.h().terminal.Keys({'n'});
  CENY_F2(s_.rt(), true);
  EXPECT_EQ(CommandsByAddress()['a'], "");
  EXPECT_EQ(Prices('a'), "111 111 111");

  std::string shown;
  s_.h().terminal.OnWait([&] {
    for (int r = 0; r < 25; ++r) shown += s_.h().Row(r) + "\n";
  });
  s_.h().terminal.Keys({'t'});
  s_.h().terminal.KeyAfter(2000, key::kEsc);  // leaves the viewer
  CENY_F2(s_.rt(), true);
  EXPECT_EQ(CommandsByAddress()['a'], "I1 E0649");
  EXPECT_EQ(Prices('a'), "649 111 111");
  EXPECT_NE(shown.find("a 1-dobrze"), std::string::npos);
  EXPECT_NE(shown.find("wyslac_c.prn"), std::string::npos);
  // Then the fuel list is drawn once under the panel, with the price.
  std::string list;
  for (int r = 16; r <= 23; ++r) list += s_.h().Row(r) + "\n";
  EXPECT_NE(list.find("PB95"), std::string::npos) << list;
  EXPECT_NE(list.find("6.49"), std::string::npos) << list;
}

}  // namespace
}  // namespace stacja
