/*
 * Drives the gauge through TestBus as the program would over the line. It covers probe selection,
 * the frame layout of all twelve readings, volumes lowered by a paid fuelling, and the daily
 * temperature drift. GaugeStation gives two probes that share capacity, water and diameter: tank 1
 * holds PB95 and tank 2 holds ON.
 */
#include "sim/tank_gauge.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/test_bus.h"

namespace stacja::sim {
namespace {

// Tank 1 holds 9000 litres of PB95 over 1000 of water: half of its 20000,
// so the product stands at half its 2000 mm diameter.
ForecourtConfig GaugeStation() {
  ForecourtConfig c;
  DispenserConfig a;
  a.address = 'a';
  a.nozzles = {{"PB95", 500, 0}, {"ON", 600, 0}};
  c.dispensers = {a};
  ProbeConfig pb;
  pb.fuel = "PB95";
  pb.fuel_number = 1;
  pb.capacity = 20000;
  pb.volume = 9000;
  pb.water = 1000;
  pb.diameter = 2000;
  ProbeConfig on = pb;
  on.fuel = "ON";
  on.fuel_number = 2;
  on.volume = 5000;
  c.probes = {pb, on};
  c.flow_lps = 1.0;
  return c;
}

// Only J with two digits from 1 to the probe count is acknowledged. Each case gets a fresh bus so
// no selection carries over.
TEST(SimTankGaugeTest, SelectsProbesByTwoDigitNumber) {
  const struct {
    const char* text;
    const std::string& reply;
  } cases[] = {
      {"0J01", kAckReply}, {"0J02", kAckReply}, {"0J00", kNakReply},
      {"0J03", kNakReply}, {"0J1", kNakReply},  {"0JAB", kNakReply},
  };
  for (const auto& c : cases) {
    TestBus bus(GaugeStation());
    EXPECT_EQ(bus.Exchange(kGaugeAddress, c.text, kEtb), c.reply) << c.text;
  }
  TestBus bus(GaugeStation());
  EXPECT_EQ(bus.Exchange(kGaugeAddress, "0AA", kEtb),
            kNakReply);  // no probe selected
  EXPECT_EQ(bus.Exchange(kGaugeAddress, "0J01", kEtb), kAckReply);
  EXPECT_EQ(bus.Frame("0AI", kEtb), kNakReply);  // no such reading
}

// Expected digits come from GaugeStation: water 1000, gross 9000, level 1000 mm, and safe fill
// 19000 - 9000 - 1000 = 9000. Net, water level and temperature vary with the phase and are only
// checked to be digits.
TEST(SimTankGaugeTest, AnswersTheTwelveReadingsOfAProbe) {
  const struct {
    const char* text;
    char terminator;
    const char* data;  // nullptr: digits only, checked below
    size_t digits;
  } cases[] = {
      {"0AA", kEtb, "00", 2},       {"0AB", kEtb, "001000", 6},
      {"0AC", kEtb, "009000", 6},   {"0AD", kEtb, nullptr, 6},
      {"0AE", kEtb, "0150", 4},     {"0AF", kEtb, "1", 1},
      {"0AG", kEtb, "00100000", 8}, {"0AH", kEtb, nullptr, 8},
      {"0AJ", kEtb, "00", 2},       {"0AK", kEtb, nullptr, 4},
      {"0AL", kEtb, "00009500", 8}, {"0AM", kEtx, "009000", 6},
  };
  TestBus bus(GaugeStation());
  // The gauge address is sent once, and the frames after it carry no address byte.
  bus.forecourt.Receive("_", 0);  // selected once for every probe
  bus.now = 50;
  ASSERT_EQ(bus.Frame("0J01", kEtb, 2000), kAckReply);
  for (const auto& c : cases) {
    const std::string r = bus.Frame(c.text, c.terminator, 4000);
    // A reply is STX, '0', the letter, the digits, two checksum characters over '0' through the
    // digits, and ETX, whatever terminator the command used.
    ASSERT_EQ(r.size(), 3 + c.digits + 3) << c.text << " " << Printable(r);
    EXPECT_EQ(r.substr(0, 3), std::string({kStx, '0', c.text[2]})) << c.text;
    const std::string data = r.substr(3, c.digits);
    if (c.data != nullptr) {
      EXPECT_EQ(data, c.data) << c.text;
    }
    EXPECT_TRUE(ParseDigits(data).has_value()) << c.text;
    EXPECT_EQ(r.substr(r.size() - 3, 2), Checksum(r.substr(1, r.size() - 4)))
        << c.text;
    EXPECT_EQ(r.back(), kEtx);
  }
  const ProbeReading p = bus.forecourt.gauge()->Read(1, bus.now);
  EXPECT_GT(p.water_level, 0);
  EXPECT_LT(p.water_level, p.product_level);
  // Colder than the reference temperature, the product is more at 15.0.
  EXPECT_GE(p.temperature, 105);
  EXPECT_LE(p.temperature, 135);
  // At 10.5 degrees, 4.5 below the reference, shrink is -9500e-7 * 4.5, about 0.43 percent, so net
  // stays under 0.5 percent above gross.
  EXPECT_GT(p.net, p.gross);
  EXPECT_LT(p.net, p.gross * 1005 / 1000);
}

// Nozzle 1 is PB95. Once the fuelling is paid, the test expects tank 1 to be 10 litres down and
// the ON tank untouched.
TEST(SimTankGaugeTest, FuellingsDrawFromTheTankOfTheirFuel) {
  TestBus bus(GaugeStation());
  Forecourt& f = bus.forecourt;
  ASSERT_TRUE(f.LiftNozzle('a', 1, 0));
  bus.ExchangeAt(1000, 'a', "0B0");
  ASSERT_TRUE(f.HangUp('a', 11000));
  ASSERT_TRUE(f.Pay('a', 12000));
  EXPECT_EQ(f.gauge()->Read(1, 13000).gross, 8990);
  EXPECT_EQ(f.gauge()->Read(2, 13000).gross, 5000);
  bus.ExchangeAt(14000, kGaugeAddress, "0J01", kEtb);
  // The same lowered volume comes back on the wire after selecting tank 1 again.
  EXPECT_EQ(bus.Frame("0AC", kEtb), Reply('C', "008990"));
}

TEST(SimTankGaugeTest, TemperatureDriftsSlowlyOverTheDay) {
  TankGauge gauge(GaugeStation().probes, 3);
  int lo = 1000, hi = 0, prev = gauge.Read(1, 0).temperature;
  for (int64_t hour = 1; hour <= 24; ++hour) {
    const int t = gauge.Read(1, hour * 3600 * 1000).temperature;
    EXPECT_LE(std::abs(t - prev), 5) << hour;
    lo = std::min(lo, t);
    hi = std::max(hi, t);
    prev = t;
  }
  EXPECT_GE(hi - lo, 25);
}

}  // namespace
}  // namespace stacja::sim
