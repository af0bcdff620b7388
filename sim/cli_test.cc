/*
 * Checks the command-line parser, the live config built from it and the control-channel commands
 * by running each on fixed inputs and comparing with literal expected values. One fuelling is
 * driven by control lines and one release frame from the program, then read back through its
 * truth-file line.
 */
#include "sim/cli.h"

#include <gtest/gtest.h>

#include "sim/frame.h"
#include "sim/script.h"

namespace stacja::sim {
namespace {

// The flags mix both spellings, a separate value and --flag=value, and the fault string with '-'
// as its last field still parses to kSlow.
TEST(SimCliTest, ParsesCommandLines) {
  CliOptions o;
  std::string error;
  ASSERT_TRUE(ParseCommandLine(
      {"--listen", "127.0.0.1:0", "--live", "--nozzles=2-3", "--fault",
       "a:slow:0:-", "--flow", "0.5", "--probes", "0"},
      &o, &error))
      << error;
  EXPECT_EQ(o.listen_host, "127.0.0.1");
  EXPECT_EQ(o.listen_port, 0);
  EXPECT_EQ(o.mode, CliOptions::Mode::kLive);
  EXPECT_EQ(o.min_nozzles, 2);
  EXPECT_EQ(o.max_nozzles, 3);
  ASSERT_EQ(o.faults.size(), 1u);
  EXPECT_EQ(o.faults[0].kind, FaultKind::kSlow);
  EXPECT_DOUBLE_EQ(o.flow_lps, 0.5);
  EXPECT_EQ(o.probes, 0);

  // Each of these must fail: no arguments, no --listen or --pty, both at once, a missing or
  // out-of-range port, a reversed nozzle range, one above the eight-nozzle limit, an unknown fault
  // kind, an unknown option and an option lacking its value.
  const std::vector<std::string> bad[] = {
      {},
      {"--live"},
      {"--listen", "127.0.0.1:0", "--pty", "/tmp/x"},
      {"--listen", "127.0.0.1"},
      {"--listen", "127.0.0.1:70000"},
      {"--listen", "127.0.0.1:0", "--nozzles", "3-2"},
      {"--listen", "127.0.0.1:0", "--nozzles", "1-9"},
      {"--listen", "127.0.0.1:0", "--fault", "a:zap:0:1"},
      {"--listen", "127.0.0.1:0", "--bogus", "1"},
      {"--listen", "127.0.0.1:0", "--seed"},
  };
  for (const auto& args : bad) {
    CliOptions ignored;
    EXPECT_FALSE(ParseCommandLine(args, &ignored, &error))
        << testing::PrintToString(args);
  }
}

// The command line up to the customers' options.
std::vector<std::string> LiveArgs(const std::vector<std::string>& more) {
  // --probes 0 is fixed so that only the appended customer flags differ between cases.
  std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--live",
                                   "--probes", "0"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(SimCliTest, CustomerOptionsReachTheLiveConfig) {
  // Times given in seconds become milliseconds and litres become hundredths: --pay 1.25-90 gives
  // 1250 and 90000, --litres 2.5-7.25 gives 250 and 725.
  const struct {
    std::vector<std::string> args;
    int64_t min_gap, mean_gap, min_pay, max_pay, min_litres, max_litres;
  } cases[] = {
      {{}, 10000, 40000, 5000, 30000, 500, 6000},
      {{"--min-gap", "2.5"}, 2500, 40000, 5000, 30000, 500, 6000},
      {{"--gap", "12", "--min-gap=12"}, 12000, 12000, 5000, 30000, 500, 6000},
      // Without --gap a least gap above the mean is taken as it is.
      {{"--min-gap", "60"}, 60000, 40000, 5000, 30000, 500, 6000},
      {{"--pay=0.5-0.5"}, 10000, 40000, 500, 500, 500, 6000},
      {{"--pay", "1.25-90"}, 10000, 40000, 1250, 90000, 500, 6000},
      {{"--litres", "0.01-9999"}, 10000, 40000, 5000, 30000, 1, 999900},
      {{"--litres", "2.5-7.25"}, 10000, 40000, 5000, 30000, 250, 725},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CliOptions o;
    ForecourtConfig config;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(LiveArgs(c.args), &o, &error)) << error;
    ASSERT_TRUE(BuildConfig(o, &config, &error)) << error;
    const LiveConfig& live = config.live;
    EXPECT_EQ(live.min_gap_ms, c.min_gap);
    EXPECT_EQ(live.mean_gap_ms, c.mean_gap);
    EXPECT_EQ(live.min_pay_ms, c.min_pay);
    EXPECT_EQ(live.max_pay_ms, c.max_pay);
    EXPECT_EQ(live.min_litres, c.min_litres);
    EXPECT_EQ(live.max_litres, c.max_litres);
  }

  // Rejected: a least gap under one second or finer than a millisecond, a mean gap below the least
  // gap in either flag order, a pay range starting under half a second, reversed or not written as
  // two numbers, and litres of zero, reversed, above 9999, finer than hundredths or lacking the
  // upper bound.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } bad[] = {
      {{"--min-gap", "0.999"}, "bad value for --min-gap"},
      {{"--min-gap", "1.0001"}, "bad value for --min-gap"},
      {{"--gap", "5", "--min-gap", "6"}, "--gap below --min-gap"},
      {{"--min-gap", "6", "--gap", "5.999"}, "--gap below --min-gap"},
      {{"--pay", "0.4-10"}, "bad value for --pay"},
      {{"--pay", "10-9.5"}, "bad value for --pay"},
      {{"--pay", "10"}, "bad value for --pay"},
      {{"--pay", "-10"}, "bad value for --pay"},
      {{"--litres", "0-10"}, "bad value for --litres"},
      {{"--litres", "10-9.99"}, "bad value for --litres"},
      {{"--litres", "5-9999.01"}, "bad value for --litres"},
      {{"--litres", "5.001-10"}, "bad value for --litres"},
      {{"--litres", "5-"}, "bad value for --litres"},
  };
  for (const auto& c : bad) {
    CliOptions o;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(LiveArgs(c.args), &o, &error))
        << testing::PrintToString(c.args);
    // Only part of the message is matched, so extra detail in the error text does not break the
    // test.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(SimCliTest, ControlLinesDriveACustomer) {
  // The steps below make one complete fuelling: lift at 0, the program's release at 1000, hang up
  // at 11000, pay at 20000.
  ForecourtConfig c = MakeStation(1, 2, 2, 0, 1);
  Forecourt f(c);
  EXPECT_EQ(RunControl("lift a 1", f, 0), "ok");
  // The leading 'a' selects the dispenser before the frame whose command B0 releases it, so the
  // flow starts at 1000 ms.
  f.Receive("a" + CommandFrame("0B0", kEtx), 1000);
  EXPECT_EQ(RunControl("hang a", f, 11000), "ok");
  EXPECT_EQ(RunControl("pay a", f, 20000), "ok");
  // The first pay recorded the fuelling and left the dispenser idle, so a second one finds
  // nothing.
  EXPECT_EQ(RunControl("pay a", f, 21000), "error: nothing to pay");
  EXPECT_EQ(RunControl("lift a 3", f, 22000), "error: cannot lift");
  EXPECT_EQ(RunControl("fault a:silent:0:1", f, 22000), "ok");
  EXPECT_EQ(RunControl("bogus", f, 22000), "error: unknown command bogus");
  // Only the one fuelling is recorded; the refused and failed lines add none.
  ASSERT_EQ(f.fuellings().size(), 1u);
  // 10 s at 0.6 litres a second of PB95 at 6.49.
  EXPECT_EQ(TruthLine(f.fuellings()[0], 0)
                .rfind("a,1,PB95,6.00,38.94,6.49,1.000,11.000,20.000,", 0),
            0u)
      << TruthLine(f.fuellings()[0], 0);
}

TEST(SimCliTest, ControlLinesListNozzlesAndClose) {
  ForecourtConfig c;
  DispenserConfig a, b;
  a.address = 'a';
  a.nozzles = {{"PB95", 649}, {"ON", 659}, {"LPG", 319}};
  b.address = 'c';
  b.nozzles = {{"ADBLUE", 400}};
  c.dispensers = {a, b};
  c.live.enabled = true;
  Forecourt f(c);
  // Each line is an address followed by one entry per nozzle in order, and the count line counts
  // dispensers, not nozzles.
  EXPECT_EQ(RunControl("nozzles", f, 0),
            "a PB95 ON LPG\n"
            "c ADBLUE\n"
            "nozzles 2");

  // The prices each nozzle holds (the price commands change them: see the
  // forecourt's own tests).
  EXPECT_EQ(RunControl("prices", f, 0),
            "a 6.49 6.59 3.19\n"
            "c 4.00\n"
            "prices 2");

  ASSERT_GE(f.NextEventAt(), 0);  // customers are on their way
  // Closing stops new customers; with both dispensers idle no event remains, so NextEventAt turns
  // to -1.
  EXPECT_EQ(RunControl("close", f, 1000), "ok");
  EXPECT_EQ(f.NextEventAt(), -1);
  // A day later both dispensers still report idle status 01 with nothing dispensed, as no customer
  // came after close.
  EXPECT_EQ(RunControl("state", f, 24 * 3600 * 1000),
            "a 01 nozzle 0 litres 0.00 value 0.00\n"
            "c 01 nozzle 0 litres 0.00 value 0.00\n"
            "fuellings 0");
}

}  // namespace
}  // namespace stacja::sim
