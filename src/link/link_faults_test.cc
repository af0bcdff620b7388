// A full fuelling read and release against a misbehaving dispenser on the
// simulated forecourt, in virtual time: every exchange ends within its
// period, nothing is repeated, and the row gets only well-formed readings.

#include <gtest/gtest.h>

#include <string>

#include "tables/init_dbf.h"
#include "tables/net.h"
#include "link/commands.h"
#include "link/frames.h"
#include "sim/frame.h"
#include "tests/support/station.h"

namespace stacja {
namespace {

using sim::FaultKind;

// Dispenser a in the middle of a fuelling on nozzle 1 (fuel ON): 12.50 l
// for 81.13.
sim::ForecourtConfig Fuelling(FaultKind kind, int param) {
  sim::ForecourtConfig config;
  config.dispensers = {{'a', {{"ON", 649, 0}}, {{"00", '1', 1250, 8113}}}};
  config.faults = {{'a', kind, 0, sim::kForever, param}};
  return config;
}

// The fuel ON on nozzle 1 of dispenser a, whose row holds the readings of
// an earlier pass: nozzle 2 (no fuel), 5.00 l for 32.45.
void AddFuelOnAndAnEarlierReading(SimStation& s) {
  LinkContext& rt = s.rt();
  WorkArea& paliwo = rt.areas.Select(kAreaPaliwo);
  ASSERT_TRUE(ADD_REC(rt, 1));
  ASSERT_TRUE(paliwo.ReplaceText("PALIWO", "ON").ok());
  ASSERT_TRUE(paliwo.ReplaceText("MAG", "2").ok());
  paliwo.Unlock();
  WorkArea& row = s.Row('a');
  ASSERT_TRUE(REC_LOCK(rt, 1));
  ASSERT_TRUE(row.ReplaceText("WAZ1", "ON").ok());
  ASSERT_TRUE(row.ReplaceText("NR_WEZA", "2").ok());
  ASSERT_TRUE(row.ReplaceNumber("LITRY", 5).ok());
  ASSERT_TRUE(row.ReplaceNumber("WARTOSC", 32.45).ok());
  row.Unlock();
}

// From the address byte to the end of the collection.
constexpr int64_t kPeriodEndMs = 50 + 1000;
// The last read may begin just before the period ends.
constexpr int64_t kLatestEndMs = kPeriodEndMs + 251;

TEST(LinkFaultsTest, FuellingReadAgainstAMisbehavingDispenser) {
  const struct {
    const char* what;
    FaultKind kind;
    int param;  // 0: the kind's default
    std::string status, nozzle;
    double litres, value;
    bool full_period;  // the reads wait out their period
  } cases[] = {
      // kBaud at 9600 is a well-behaved line with timing, the reference.
      {"a line at 9600 baud", FaultKind::kBaud, 9600, "00", "1", 12.50, 81.13,
       false},
      // A reading that is not well formed leaves the earlier one; the
      // status is stored as it comes when it is text, as the no-signal mark
      // when it holds control bytes.
      {"silent", FaultKind::kSilent, 0, kNoSignalStatus, "2", 5, 32.45, true},
      {"NAK to everything", FaultKind::kNak, 0, "  ", "2", 5, 32.45, false},
      {"bad checksums", FaultKind::kBadChecksum, 0, "00", "2", 5, 32.45, false},
      {"replies in 3-byte pieces 40 ms apart", FaultKind::kSplit, 0, "00", "1",
       12.50, 81.13, false},
      // A piece later than a read's time-out leaves a 0x00 in its place.
      {"replies in 3-byte pieces 300 ms apart", FaultKind::kSplit, 300,
       kNoSignalStatus, "2", 5, 32.45, false},
      {"a byte every 14 ms", FaultKind::kSlow, 0, "00", "1", 12.50, 81.13,
       false},
      {"replies without ETX", FaultKind::kNoTerminator, 0, "00", "2", 5, 32.45,
       true},
      {"replies at 1200 baud", FaultKind::kBaud, 1200, "00", "1", 12.50, 81.13,
       false},
  };
  for (const auto& c : cases) {
    SimStation s(Fuelling(c.kind, c.param));
    AddFuelOnAndAnEarlierReading(s);
    FakeClock& clock = s.h().clock;
    auto exchange_ms = [&](auto command) {
      s.Row('a');
      const int64_t start = clock.ElapsedMs();
      command();
      const int64_t ms = clock.ElapsedMs() - start;
      EXPECT_LE(ms, kLatestEndMs) << c.what;
      return ms;
    };
    for (const int64_t ms : {
             exchange_ms([&] { STER_AA(s.rt(), 1, "a"); }),
             exchange_ms([&] { STER_AI(s.rt(), 1, "a"); }),
             exchange_ms([&] { STER_AC(s.rt(), 1, "a"); }),
             exchange_ms([&] { STER_AD(s.rt(), 1, "a"); }),
         }) {
      EXPECT_EQ(ms >= kPeriodEndMs, c.full_period)
          << c.what << ": " << ms << " ms";
    }
    WorkArea& row = s.Row('a');
    EXPECT_EQ(sim::Printable(row.GetText("STATUS")), sim::Printable(c.status))
        << c.what;
    EXPECT_EQ(sim::Printable(row.GetText("NR_WEZA")), sim::Printable(c.nozzle))
        << c.what;
    EXPECT_EQ(row.GetTrimmed("WAZ"), c.nozzle == "1" ? "ON" : "") << c.what;
    EXPECT_DOUBLE_EQ(row.GetNumber("LITRY"), c.litres) << c.what;
    EXPECT_DOUBLE_EQ(row.GetNumber("WARTOSC"), c.value) << c.what;

    // The release records nothing, whatever the dispenser says: the
    // fuelling in the row stays there for the poll step.
    const uint32_t before = s.rt().areas.Select(kAreaCdow).LastRec();
    exchange_ms([&] { STER_B0(s.rt(), 1, "a"); });
    EXPECT_EQ(s.rt().areas.Select(kAreaCdow).LastRec(), before) << c.what;
    EXPECT_DOUBLE_EQ(s.Row('a').GetNumber("LITRY"), c.litres) << c.what;
    // Each command went out once: nothing is repeated after a bad reply.
    EXPECT_EQ(s.Commands('a'), "AA AI AC AD B0") << c.what;
  }
}

TEST(LinkFaultsTest, AFloodingDispenserCostsItsPeriodAndNoMore) {
  SimStation s(Fuelling(FaultKind::kFlood, 0));  // a byte every millisecond
  FakeClock& clock = s.h().clock;
  s.Row('a');
  const int64_t start = clock.ElapsedMs();
  const std::string reply = STER_AA(s.rt(), 1, "a");
  const int64_t ms = clock.ElapsedMs() - start;
  EXPECT_GE(ms, kPeriodEndMs);
  EXPECT_LE(ms, kPeriodEndMs + static_cast<int64_t>(kSaneReplyLength));
  // Babble all through the period, none of it a terminator.
  EXPECT_GE(reply.size(), 900u);
  EXPECT_EQ(reply.find_first_of(std::string{kAck, kNak, kDc4, kEtx}),
            std::string::npos);
  EXPECT_EQ(s.Row('a').GetText("STATUS"), reply.substr(3, 2));
}

}  // namespace
}  // namespace stacja
