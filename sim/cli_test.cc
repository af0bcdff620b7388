#include "sim/cli.h"

#include <gtest/gtest.h>

#include "sim/frame.h"
#include "sim/script.h"

namespace stacja::sim {
namespace {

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

TEST(SimCliTest, ControlLinesDriveACustomer) {
  ForecourtConfig c = MakeStation(1, 2, 2, 0, 1);
  Forecourt f(c);
  EXPECT_EQ(RunControl("lift a 1", f, 0), "ok");
  f.Receive("a" + CommandFrame("0B0", kEtx), 1000);
  EXPECT_EQ(RunControl("hang a", f, 11000), "ok");
  EXPECT_EQ(RunControl("pay a", f, 20000), "ok");
  EXPECT_EQ(RunControl("pay a", f, 21000), "error: nothing to pay");
  EXPECT_EQ(RunControl("lift a 3", f, 22000), "error: cannot lift");
  EXPECT_EQ(RunControl("fault a:silent:0:1", f, 22000), "ok");
  EXPECT_EQ(RunControl("bogus", f, 22000), "error: unknown command bogus");
  ASSERT_EQ(f.fuellings().size(), 1u);
  // 10 s at 0.6 litres a second of PB95 at 6.49.
  EXPECT_EQ(TruthLine(f.fuellings()[0], 0)
                .rfind("a,1,PB95,6.00,38.94,6.49,1.000,11.000,20.000,", 0),
            0u)
      << TruthLine(f.fuellings()[0], 0);
}

}  // namespace
}  // namespace stacja::sim
