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

}  // namespace
}  // namespace stacja
