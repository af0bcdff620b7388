/*
 * Checks script parsing, fault descriptions and seeded stations. One full script is read into a
 * config and its fields are compared. A table of bad scripts must each fail with an error naming
 * its line, and a table of fault strings is checked field by field. A generated station is checked
 * only for its shape.
 */
#include "sim/script.h"

#include <gtest/gtest.h>

namespace stacja::sim {
namespace {

// The expected numbers follow the parsers' units: price 6.49 is 649, totalizer 120345.6 is
// 12034560 hundredths, 10.00 litres is 1000, and the fault's 1.5 s is 1500 ms.
TEST(SimScriptTest, ReadsDispensersStepsProbesAndSettings) {
  ForecourtConfig c;
  std::string error;
  ASSERT_TRUE(ParseScript(R"(
# two dispensers
dispenser a PB95:6.49 ON:6.59:120345.6
dispenser b LPG:3.19
step a 01
step a 00 1 0
step a 02 2 10.00         # value from the nozzle's price
step a 02 2 10.00 65.00
gauge 2
probe ON 30000 12000 3
fault b:split:1.5:-:20
flow 0.75
baud 4800
)",
                          &c, &error))
      << error;
  ASSERT_EQ(c.dispensers.size(), 2u);
  const DispenserConfig& a = c.dispensers[0];
  EXPECT_EQ(a.address, 'a');
  ASSERT_EQ(a.nozzles.size(), 2u);
  EXPECT_EQ(a.nozzles[0].fuel, "PB95");
  EXPECT_EQ(a.nozzles[0].price, 649);
  EXPECT_EQ(a.nozzles[0].totalizer, 0);
  EXPECT_EQ(a.nozzles[1].totalizer, 12034560);
  ASSERT_EQ(a.script.size(), 4u);
  EXPECT_EQ(a.script[0].code, "01");
  EXPECT_EQ(a.script[1].nozzle, '1');
  EXPECT_EQ(a.script[1].litres, 0);
  EXPECT_EQ(a.script[2].litres, 1000);
  // Value comes from nozzle 2's price: 1000 hundredths of a litre at 659 gives 6590.
  EXPECT_EQ(a.script[2].value, 6590);
  // The explicit VALUE 65.00 replaces the derived 6590.
  EXPECT_EQ(a.script[3].value, 6500);
  EXPECT_TRUE(c.dispensers[1].script.empty());
  // "gauge 2" adds two probes first, so the probe directive's probe is the third.
  ASSERT_EQ(c.probes.size(), 3u);
  EXPECT_EQ(c.probes[2].fuel, "ON");
  EXPECT_EQ(c.probes[2].capacity, 30000);
  EXPECT_EQ(c.probes[2].volume, 12000);
  EXPECT_EQ(c.probes[2].status, 3);
  ASSERT_EQ(c.faults.size(), 1u);
  EXPECT_EQ(c.faults[0].address, 'b');
  EXPECT_EQ(c.faults[0].kind, FaultKind::kSplit);
  EXPECT_EQ(c.faults[0].from_ms, 1500);
  // The UNTIL "-" leaves the fault without an end.
  EXPECT_EQ(c.faults[0].until_ms, kForever);
  EXPECT_EQ(c.faults[0].param, 20);
  EXPECT_DOUBLE_EQ(c.flow_lps, 0.75);
  EXPECT_EQ(c.baud, 4800);
}

// Each case must fail with an error starting with error_start. The cases cover a nozzle without
// price, a price over 99.99, nine nozzles, the gauge's address and a step of four words. Line
// counts include comment and blank lines.
TEST(SimScriptTest, NamesTheLineOfAnError) {
  const struct {
    const char* text;
    const char* error_start;
  } cases[] = {
      {"dispenser a PB95\n", "line 1: bad nozzle"},
      {"dispenser a PB95:100.00\n", "line 1: bad nozzle"},
      {"dispenser a A:1 A:1 A:1 A:1 A:1 A:1 A:1 A:1 A:1\n", "line 1:"},
      {"dispenser _ A:1\n", "line 1: bad address"},
      {"dispenser a A:1\n# note\ndispenser a A:1\n",
       "line 3: dispenser declared twice"},
      {"dispenser a A:1\nstep a 00 1\n", "line 2:"},
      {"step a 01\n", "line 1: step for an undeclared dispenser"},
      {"dispenser a A:1\nstep a 00 1 5.555\n", "line 2: bad litres"},
      {"probe ON 100 200\n", "line 1: bad volumes"},
      {"\n\nflow fast\n", "line 3:"},
      {"fault a:loud:0:1\n", "line 1: fault: unknown fault kind"},
      {"frobnicate\n", "line 1: unknown directive"},
  };
  for (const auto& c : cases) {
    ForecourtConfig config;
    std::string error;
    EXPECT_FALSE(ParseScript(c.text, &config, &error)) << c.text;
    // rfind from position 0 can only match at the start, which makes this a prefix test.
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << c.text << " gave " << error;
  }
}

// Fault strings with offset 0. The gauge address is accepted, an empty or "-" UNTIL gives
// kForever, and seconds become ms. Backward windows, a zero baud, two-character addresses, too few
// parts and non-numeric times fail.
TEST(SimScriptTest, ParsesFaultDescriptions) {
  const struct {
    const char* text;
    bool ok;
    char address;
    FaultKind kind;
    int64_t from, until;
    int param;
  } cases[] = {
      {"a:silent:10:20", true, 'a', FaultKind::kSilent, 10000, 20000, 0},
      {"_:flood:0:-:5", true, '_', FaultKind::kFlood, 0, kForever, 5},
      {"b:baud:1.5::1200", true, 'b', FaultKind::kBaud, 1500, kForever, 1200},
      {"c:noterm:0.25:0.5", true, 'c', FaultKind::kNoTerminator, 250, 500, 0},
      {"a:loud:1:2", false, 0, {}, 0, 0, 0},
      {"a:silent:5:3", false, 0, {}, 0, 0, 0},
      {"a:baud:0:1", false, 0, {}, 0, 0, 0},
      {"ab:silent:0:1", false, 0, {}, 0, 0, 0},
      {"a:silent:0", false, 0, {}, 0, 0, 0},
      {"a:slow:x:1", false, 0, {}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Fault f;
    std::string error;
    ASSERT_EQ(ParseFault(c.text, 0, &f, &error), c.ok) << c.text;
    // Failing cases are checked only for their return value.
    if (!c.ok) continue;
    EXPECT_EQ(f.address, c.address) << c.text;
    EXPECT_EQ(f.kind, c.kind) << c.text;
    EXPECT_EQ(f.from_ms, c.from) << c.text;
    EXPECT_EQ(f.until_ms, c.until) << c.text;
    EXPECT_EQ(f.param, c.param) << c.text;
  }
  Fault f;
  std::string error;
  ASSERT_TRUE(
      ParseFault("a:nak:1:2", 60000, &f, &error));  // from now at a minute
  // Offset 60000 is added to both ends: 1000 + 60000 and 2000 + 60000.
  EXPECT_EQ(f.from_ms, 61000);
  EXPECT_EQ(f.until_ms, 62000);
}

// Three dispensers of 2 to 4 nozzles, two probes, seed 5. Only bounds and fuel order are checked,
// not the drawn values.
TEST(SimScriptTest, MakesAStationFromTheSeed) {
  const ForecourtConfig c = MakeStation(3, 2, 4, 2, 5);
  ASSERT_EQ(c.dispensers.size(), 3u);
  EXPECT_EQ(c.dispensers[2].address, 'c');
  for (const DispenserConfig& d : c.dispensers) {
    EXPECT_GE(d.nozzles.size(), 2u);
    EXPECT_LE(d.nozzles.size(), 4u);
    EXPECT_EQ(d.nozzles[0].fuel, "PB95");
  }
  ASSERT_EQ(c.probes.size(), 2u);
  // Probe index 1 takes kStationFuels[1], which is ON.
  EXPECT_EQ(c.probes[1].fuel, "ON");
  EXPECT_LE(c.probes[1].volume, c.probes[1].capacity);
}

}  // namespace
}  // namespace stacja::sim
