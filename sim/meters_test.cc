// The simulator's totalizers and probes as the control channel sets and
// reads them, the counter turning past 99999999, and faults of one nozzle
// or one probe.

#include <gtest/gtest.h>

#include "sim/cli.h"
#include "sim/frame.h"
#include "sim/script.h"
#include "sim/test_bus.h"

namespace stacja::sim {
namespace {

// Dispenser a with two nozzles and two default probes; the first nozzle's 100000 reads back
// through the control channel as counter 00010000.
ForecourtConfig Station() {
  ForecourtConfig config;
  config.dispensers = {{'a', {{"ON", 619, 100000}, {"PB95", 659, 0}}, {}}};
  config.probes = {ProbeConfig{}, ProbeConfig{}};
  return config;
}

TEST(SimMetersTest, TotalizersAreSetAndReadAsAgAnswersThem) {
  TestBus bus(Station());
  EXPECT_EQ(RunControl("totalizer a 2 99999990", bus.forecourt, 0),
            "totalizer a 2 99999990");
  EXPECT_EQ(RunControl("totalizers", bus.forecourt, 0),
            "a 1 00010000\na 2 99999990\ntotalizers 2");
  EXPECT_EQ(bus.Exchange('a', "0I2", kEtb), kAckReply);
  EXPECT_EQ(bus.Frame("0AG", kEtb), Reply('G', "99999990"));
  // 1.5 litres later the eight digits have turned past 99999999.
  ASSERT_TRUE(
      bus.forecourt.mutable_dispenser('a')->SetTotalizer(2, 999999900 + 150));
  EXPECT_EQ(bus.Frame("0AG", kEtb), Reply('G', "00000005"));
  EXPECT_EQ(TotalizerCounter(999999900 + 150), 5);
  // Nozzle 3 does not exist, z names no dispenser and x is not a number; each answer starts with
  // "error".
  for (const char* bad :
       {"totalizer a 3 1", "totalizer z 1", "totalizer a 1 x"}) {
    EXPECT_EQ(RunControl(bad, bus.forecourt, 0).substr(0, 5), "error") << bad;
  }
}

TEST(SimMetersTest, FixedProbeAnswersReplaceTheTankModel) {
  TestBus bus(Station());
  // Fixed answers are set per probe and letter; the K value comes back padded to four digits and
  // the A value to two.
  EXPECT_EQ(RunControl("probe 2 K 153", bus.forecourt, 0), "ok");
  EXPECT_EQ(RunControl("probe 2 A 3", bus.forecourt, 0), "ok");
  EXPECT_EQ(bus.Exchange(kGaugeAddress, "0J02", kEtb), kAckReply);
  EXPECT_EQ(bus.Frame("0AK", kEtb), Reply('K', "0153"));
  EXPECT_EQ(bus.Frame("0AA", kEtb), Reply('A', "03"));
  const std::string probes = RunControl("probes", bus.forecourt, bus.now);
  EXPECT_NE(probes.find("2 A=03 B="), std::string::npos) << probes;
  EXPECT_NE(probes.find(" K=0153 "), std::string::npos) << probes;
  // The listing ends with a count line giving the number of probes.
  EXPECT_EQ(probes.substr(probes.rfind('\n') + 1), "probes 2");
  EXPECT_EQ(RunControl("probe 3 K 1", bus.forecourt, 0).substr(0, 5), "error");
  EXPECT_EQ(RunControl("probe 1 I 1", bus.forecourt, 0).substr(0, 5), "error");
}

TEST(SimMetersTest, AFaultOfOneNozzleOrProbeLeavesTheOthers) {
  TestBus bus(Station());
  Fault nozzle, probe;
  std::string why;
  // The unit after the slash picks nozzle 2 of dispenser a; the second fault targets probe 1, as
  // the gauge exchanges below show.
  ASSERT_TRUE(ParseFault("a/2:nak:0:-", 0, &nozzle, &why)) << why;
  ASSERT_TRUE(ParseFault("_/1:silent:0:-", 0, &probe, &why)) << why;
  EXPECT_EQ(nozzle.unit, 2);
  bus.forecourt.AddFault(nozzle);
  bus.forecourt.AddFault(probe);
  EXPECT_EQ(bus.Exchange('a', "0I1", kEtb), kAckReply);
  EXPECT_EQ(bus.Frame("0AG", kEtb), Reply('G', "00010000"));
  // Nozzle 1 still answers while nozzle 2 is refused with NAK; below, probe 1 gives no reply at
  // all while probe 2 still answers.
  EXPECT_EQ(bus.Frame("0I2", kEtb), kNakReply);
  EXPECT_EQ(bus.Exchange(kGaugeAddress, "0J01", kEtb), "");
  EXPECT_EQ(bus.Frame("0J02", kEtb), kAckReply);
  EXPECT_EQ(bus.Frame("0AA", kEtb), Reply('A', "00"));
  // A non-numeric unit is rejected.
  EXPECT_FALSE(ParseFault("a/x:nak:0:-", 0, &nozzle, &why));
}

TEST(SimMetersTest, CommandLineSetsTotalizersAndProbeAnswers) {
  CliOptions o;
  std::string error;
  ASSERT_TRUE(ParseCommandLine({"--listen", "127.0.0.1:0", "--totalizer",
                                "a:1:00123456", "--probe-value", "2:K:153"},
                               &o, &error))
      << error;
  // Each option becomes a control line in setup, in command-line order, and Run executes these
  // lines before serving the bus.
  EXPECT_EQ(o.setup, (std::vector<std::string>{"totalizer a 1 00123456",
                                               "probe 2 K 153"}));
  // A totalizer option without its value is refused.
  EXPECT_FALSE(ParseCommandLine(
      {"--listen", "127.0.0.1:0", "--totalizer", "a:1"}, &o, &error));
}

}  // namespace
}  // namespace stacja::sim
