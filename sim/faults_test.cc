/*
 * Tests the fault windows of the simulated bus. Each kind of fault shapes or withholds the replies
 * of one device, and only while the window is open. Other devices and later frames answer as
 * usual, and faults can be added or cleared while running. A last test checks byte spacing at a
 * set baud rate. Arrival times come from the test bus's record of when each reply byte reached the
 * program.
 */
#include <gtest/gtest.h>

#include "sim/forecourt.h"
#include "sim/script.h"
#include "sim/test_bus.h"

namespace stacja::sim {
namespace {

// Two single-nozzle dispensers, 'a' and 'b', so a fault on 'a' can be checked against an untouched
// neighbour. Replies at the default baud arrive all at once after the 5 ms response delay, as the
// arrivals below show.
ForecourtConfig Station() {
  ForecourtConfig c;
  DispenserConfig a;
  a.address = 'a';
  a.nozzles = {{"PB95", 500, 0}};
  DispenserConfig b = a;
  b.address = 'b';
  c.dispensers = {a, b};
  c.probes = {ProbeConfig{}};
  c.flow_lps = 1.0;
  return c;
}

const std::string kIdle =
    "\x02"
    "0A0170\x03";

// Worked cases. In the bad-checksum case the first checksum digit, '7' of "0A0170", becomes '0'.
// Split sends pieces of three bytes, 40 ms apart by default or param ms apart. Slow spaces bytes
// 14 ms apart from the second one on. At 1200 baud each byte takes 9166 us, so the first byte
// lands at 5 + 9.166 ms, reported rounded up as 15.
TEST(SimFaultTest, ShapesRepliesInsideItsWindowOnly) {
  const struct {
    FaultKind kind;
    int param;
    std::string reply;
    std::vector<int64_t> arrivals;  // after the frame; empty: not checked
  } cases[] = {
      {FaultKind::kSilent, 0, "", {}},
      {FaultKind::kNak, 0, kNakReply, {5}},
      {FaultKind::kBadChecksum,
       0,
       "\x02"
       "0A0100\x03",
       {5, 5, 5, 5, 5, 5, 5, 5}},
      {FaultKind::kNoTerminator,
       0,
       "\x02"
       "0A0170",
       {5, 5, 5, 5, 5, 5, 5}},
      {FaultKind::kSplit, 0, kIdle, {5, 5, 5, 45, 45, 45, 85, 85}},
      {FaultKind::kSplit, 300, kIdle, {5, 5, 5, 305, 305, 305, 605, 605}},
      {FaultKind::kSlow, 0, kIdle, {5, 19, 33, 47, 61, 75, 89, 103}},
      // 11 bits a byte at 1200 baud: 9.167 ms each.
      {FaultKind::kBaud, 1200, kIdle, {15, 24, 33, 42, 51, 60, 70, 79}},
  };
  for (const auto& c : cases) {
    ForecourtConfig config = Station();
    // Window [1000, 5000) on 'a' only. The exchange at 2000 falls inside it, 'b' at 3500 is inside
    // it but another device, and 'a' at 6000 is past its end.
    config.faults = {{'a', c.kind, 1000, 5000, c.param}};
    TestBus bus(config);
    const std::string_view name = FaultKindName(c.kind);
    EXPECT_EQ(bus.ExchangeAt(2000, 'a', "0AA", kEtb), c.reply) << name;
    if (!c.arrivals.empty()) {
      std::vector<int64_t> after;
      for (int64_t t : bus.arrivals) after.push_back(t - bus.frame_at);
      EXPECT_EQ(after, c.arrivals) << name << " " << c.param;
    }
    // Another device, and the same one after the window, answer normally.
    EXPECT_EQ(bus.ExchangeAt(3500, 'b', "0AA", kEtb), kIdle) << name;
    EXPECT_EQ(bus.ExchangeAt(6000, 'a', "0AA", kEtb), kIdle) << name;
    // Outside the window there is no line timing and no shaping, so all eight bytes of the idle
    // reply arrive together 5 ms after the frame.
    EXPECT_EQ(bus.arrivals, std::vector<int64_t>(8, 6005)) << name;
  }
}

// A silenced or refusing device must not carry out the command. The release at 1000 is lost, so
// the nozzle stays lifted at 0 litres after the window. Only the release at 7000 starts the flow,
// and two seconds at 1 L/s later the litres read 2.00.
TEST(SimFaultTest, SilentOrRefusingDeviceCarriesOutNothing) {
  for (FaultKind kind : {FaultKind::kSilent, FaultKind::kNak}) {
    ForecourtConfig config = Station();
    config.faults = {{'a', kind, 0, 5000, 0}};
    TestBus bus(config);
    ASSERT_TRUE(bus.forecourt.LiftNozzle('a', 1, 0));
    bus.ExchangeAt(1000, 'a', "0B0");  // the release is lost
    EXPECT_EQ(bus.ExchangeAt(6000, 'a', "0AC"), Reply('C', "000000"));
    EXPECT_EQ(bus.ExchangeAt(7000, 'a', "0B0"), kAckReply);
    EXPECT_EQ(bus.ExchangeAt(9000, 'a', "0AC"), Reply('C', "000200"));
  }
}

// The gauge is matched by its own address, so a NAK fault on it leaves dispenser 'a' answering
// normally.
TEST(SimFaultTest, TankGaugeHasFaultsOfItsOwn) {
  ForecourtConfig config = Station();
  config.faults = {{kGaugeAddress, FaultKind::kNak, 0, kForever, 0}};
  TestBus bus(config);
  EXPECT_EQ(bus.Exchange(kGaugeAddress, "0J01", kEtb), kNakReply);
  EXPECT_EQ(bus.Exchange('a', "0AA", kEtb), kIdle);
}

// With no param and no byte time, the flood emits one byte every millisecond from 1000. By 1099
// that makes the 100 bytes checked below.
TEST(SimFaultTest, FloodBabblesGarbageThroughItsWindow) {
  ForecourtConfig config = Station();
  config.faults = {{'a', FaultKind::kFlood, 1000, 3000, 0}};
  TestBus bus(config);
  Forecourt& f = bus.forecourt;
  EXPECT_EQ(f.NextOutputAt(), 1000);
  const std::string before = f.TakeOutput(1099);
  EXPECT_EQ(before.size(), 100u);  // one byte a millisecond
  for (char c : before) {
    EXPECT_TRUE(c > 0x20 && c < 0x7F) << Printable(std::string(1, c));
  }
  // Asked meanwhile, it answers nothing but garbage for the whole period.
  const std::string reply = bus.ExchangeAt(1500, 'a', "0AA", kEtb);
  EXPECT_GT(reply.size(), 900u);
  EXPECT_EQ(reply.find_first_of("\x02\x03\x06\x15\x14"), std::string::npos);
  f.TakeOutput(3000);
  // The next flood byte would fall at 3000, which the half-open window excludes, so nothing more
  // is on its way.
  EXPECT_EQ(f.NextOutputAt(), -1);
  EXPECT_EQ(bus.ExchangeAt(4000, 'a', "0AA", kEtb), kIdle);
}

TEST(SimFaultTest, FaultsAddedAndClearedAtRunTime) {
  TestBus bus(Station());
  // A fault added at run time with window [0, forever) is in force at once.
  bus.forecourt.AddFault({'a', FaultKind::kSilent, 0, kForever, 0});
  EXPECT_EQ(bus.ExchangeAt(1000, 'a', "0AA", kEtb), "");
  bus.forecourt.ClearFaults('a');
  EXPECT_EQ(bus.ExchangeAt(3000, 'a', "0AA", kEtb), kIdle);
}

// Line timing at 2400 baud: each byte takes 11 bits, and the reply waits for the frame's own bytes
// to be received.
TEST(SimLineTest, LineTimingSpacesBytesByTheBaudRate) {
  ForecourtConfig config = Station();
  config.baud = 2400;  // 11000 / 2400 = 4.583 ms a byte
  TestBus bus(config);
  EXPECT_EQ(bus.ExchangeAt(1000, 'a', "0AA", kEtb), kIdle);
  // The 7-byte frame itself ends at 1032.1; 5 ms later the reply starts,
  // each byte arriving whole one byte time after the one before.
  EXPECT_EQ(bus.arrivals, (std::vector<int64_t>{1042, 1047, 1051, 1056, 1060,
                                                1065, 1070, 1074}));
}

}  // namespace
}  // namespace stacja::sim
