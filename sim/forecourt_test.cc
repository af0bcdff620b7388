/*
 * Tests the forecourt end to end through its byte interface and a test bus. It covers frame
 * parsing and tracing, reply framing and checksums, and the fuelling life cycle with release,
 * block, preset and price commands. It also covers refusals and scripted status steps. The live
 * tests poll a station of customer-driven dispensers for a simulated hour, as the station program
 * would. They check that what polling records matches the paid fuellings, that a seed repeats a
 * run, and that closing drains the forecourt.
 */
#include "sim/forecourt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <tuple>
#include <utility>

#include "sim/script.h"
#include "sim/test_bus.h"

namespace stacja::sim {
namespace {

// Dispenser "a": nozzle 1 PB95 at 5.00, nozzle 2 ON at 6.59 with 8000.00
// litres on its totalizer; 1 litre a second.
ForecourtConfig OneDispenser(int price1 = 500) {
  ForecourtConfig c;
  DispenserConfig a;
  a.address = 'a';
  // Totalizers are in hundredths of a litre: 1234500 is 12345.00 litres and 800000 is 8000.00.
  a.nozzles = {{"PB95", price1, 1234500}, {"ON", 659, 800000}};
  c.dispensers = {a};
  c.flow_lps = 1.0;
  return c;
}

TEST(SimForecourtTest, StatusExchangeFrameByFrame) {
  Forecourt f(OneDispenser());
  // An address byte alone selects the device but asks nothing, so nothing is on its way.
  f.Receive("a", 0);
  EXPECT_EQ(f.NextOutputAt(), -1);
  // The frame a byte a millisecond: the reply follows its terminator.
  const std::string frame =
      "\x02"
      "0AA30\x17";
  // One byte per millisecond from 50, so the terminator arrives at 56 and the reply is due at 61.
  // At 60 nothing has arrived yet.
  for (size_t i = 0; i < frame.size(); ++i)
    f.Receive(frame.substr(i, 1), 50 + i);
  const int64_t end = 50 + frame.size() - 1;
  EXPECT_EQ(f.NextOutputAt(), end + 5);  // the response delay
  EXPECT_EQ(f.TakeOutput(end + 4), "");
  EXPECT_EQ(f.TakeOutput(end + 5),
            "\x02"
            "0A0170\x03");
  EXPECT_EQ(f.NextOutputAt(), -1);
  // Outside a frame an ACK neither selects nor asks anything, so there is no answer.
  f.Receive("\x06", end + 20);  // the program's closing ACK: no answer
  EXPECT_EQ(f.TakeOutput(5000), "");

  ASSERT_EQ(f.trace().size(), 1u);
  const FrameRecord& r = f.trace()[0];
  // The record is stamped at the terminator's time. The two checksum characters "30" are stripped
  // from the command.
  EXPECT_EQ(r.at_ms, end);
  EXPECT_EQ(r.address, 'a');
  EXPECT_EQ(r.station, '0');
  EXPECT_EQ(r.command, "AA");
  EXPECT_TRUE(r.checksum_ok);
  EXPECT_EQ(r.terminator, kEtb);
  EXPECT_EQ(r.reply,
            "\x02"
            "0A0170\x03");
}

TEST(SimForecourtTest, ReadRepliesCarryTheirLetterAndChecksum) {
  TestBus bus(OneDispenser());
  // Selecting nozzle 1 first lets the totalizer read "AG" succeed.
  ASSERT_EQ(bus.Exchange('a', "0I1", kEtb), kAckReply);
  const struct {
    const char* text;
    char letter;
    size_t data;
  } cases[] = {{"0AA", 'A', 2},
               {"0AI", 'I', 1},
               {"0AC", 'C', 6},
               {"0AD", 'D', 6},
               {"0AG", 'G', 8}};
  for (const auto& c : cases) {
    const std::string r = bus.Exchange('a', c.text);
    // A read reply is STX, station, letter, the data digits, two checksum characters and ETX. The
    // checksum covers the station, letter and data.
    ASSERT_EQ(r.size(), 3 + c.data + 3) << Printable(r);
    EXPECT_EQ(r.substr(0, 3), (std::string{kStx, '0', c.letter})) << c.text;
    EXPECT_EQ(r.substr(r.size() - 3, 2), Checksum(r.substr(1, r.size() - 4)))
        << c.text;
    EXPECT_EQ(r.back(), kEtx) << c.text;
  }
}

TEST(SimForecourtTest, FuellingLifeCycleIsRecordedAndCounted) {
  TestBus bus(OneDispenser());
  Forecourt& f = bus.forecourt;
  // Lifting nozzle 2 shows "00" with nothing flowing until the release at 10000.
  ASSERT_TRUE(f.LiftNozzle('a', 2, 1000));
  EXPECT_EQ(bus.ExchangeAt(2000, 'a', "0AA", kEtb), Reply('A', "00"));
  EXPECT_EQ(bus.ExchangeAt(3000, 'a', "0AI"), Reply('I', "2"));
  EXPECT_EQ(bus.ExchangeAt(4000, 'a', "0AC"),
            Reply('C', "000000"));  // waits for release
  EXPECT_EQ(bus.ExchangeAt(10000, 'a', "0B0"), kAckReply);
  // At 1 L/s, 12.5 s after the release gives 12.50 litres. At 22600 the 12.60 litres times 6.59
  // make 83.034, shown as 83.03.
  EXPECT_EQ(bus.ExchangeAt(22500, 'a', "0AC"), Reply('C', "001250"));
  EXPECT_EQ(bus.ExchangeAt(22600, 'a', "0AD"),
            Reply('D', "008303"));  // 12.60 x 6.59
  // Hanging up at 30000 freezes 20 s of flow: 20.00 litres and 131.80 in value. They stay on the
  // display through "02" and are not yet a fuelling until paid.
  ASSERT_TRUE(f.HangUp('a', 30000));
  EXPECT_EQ(bus.ExchangeAt(40000, 'a', "0AA", kEtb), Reply('A', "02"));
  EXPECT_EQ(bus.ExchangeAt(41000, 'a', "0AC"), Reply('C', "002000"));
  EXPECT_EQ(bus.ExchangeAt(41100, 'a', "0AD"), Reply('D', "013180"));
  EXPECT_TRUE(f.fuellings().empty());
  ASSERT_TRUE(f.Pay('a', 50000));
  EXPECT_EQ(bus.ExchangeAt(51000, 'a', "0AA", kEtb), Reply('A', "01"));

  ASSERT_EQ(f.fuellings().size(), 1u);
  const Fuelling& done = f.fuellings()[0];
  EXPECT_EQ(done.address, 'a');
  EXPECT_EQ(done.nozzle, 2);
  EXPECT_EQ(done.fuel, "ON");
  EXPECT_EQ(done.litres, 2000);
  EXPECT_EQ(done.value, 13180);
  EXPECT_EQ(done.price, 659);
  EXPECT_EQ(done.start_ms, 10000);
  EXPECT_EQ(done.end_ms, 30000);
  // Start is the release time, end is the hang-up and paid is the Pay call.
  EXPECT_EQ(done.paid_ms, 50000);
  // 8000.00 + 20.00 litres, in tenths.
  EXPECT_EQ(bus.Exchange('a', "0I2", kEtb), kAckReply);
  // 8020.00 litres in tenths is 80200, padded to eight digits.
  EXPECT_EQ(bus.Frame("0AG", kEtb), Reply('G', "00080200"));
}

TEST(SimForecourtTest, ReleaseAfterHangingUpCompletesTheFuelling) {
  TestBus bus(OneDispenser());
  ASSERT_TRUE(bus.forecourt.LiftNozzle('a', 1, 0));
  // Released at 1000 and hung up at 6000 gives 5.00 litres. A second release then completes the
  // fuelling without Pay.
  bus.ExchangeAt(1000, 'a', "0B0");
  ASSERT_TRUE(bus.forecourt.HangUp('a', 6000));
  EXPECT_EQ(bus.ExchangeAt(7000, 'a', "0B0"), kAckReply);
  EXPECT_EQ(bus.ExchangeAt(8000, 'a', "0AA", kEtb), Reply('A', "01"));
  ASSERT_EQ(bus.forecourt.fuellings().size(), 1u);
  EXPECT_EQ(bus.forecourt.fuellings()[0].litres, 500);
}

TEST(SimForecourtTest, BlockHoldsTheFlowUntilReleased) {
  TestBus bus(OneDispenser());
  ASSERT_TRUE(bus.forecourt.LiftNozzle('a', 1, 0));
  bus.ExchangeAt(1000, 'a', "0B0");
  // The block at 5000 holds the flow at 4.00 litres. The status stays "00", and after the next
  // release at 12000 three more seconds bring it to 7.00.
  EXPECT_EQ(bus.ExchangeAt(5000, 'a', "0B1"), kAckReply);
  EXPECT_EQ(bus.ExchangeAt(10000, 'a', "0AC"), Reply('C', "000400"));
  EXPECT_EQ(bus.ExchangeAt(11000, 'a', "0AA", kEtb), Reply('A', "00"));
  bus.ExchangeAt(12000, 'a', "0B0");
  EXPECT_EQ(bus.ExchangeAt(15000, 'a', "0AC"), Reply('C', "000700"));
}

TEST(SimForecourtTest, PresetStopsTheFuellingAtTheAmount) {
  const struct {
    int price;
    bool after_release;  // sent 5 s into the fuelling, else before the lift
    const char* litres;
    const char* value;
  } cases[] = {
      {500, false, "001000", "005000"},
      {459, false, "001089", "005000"},  // the amount shown, litres rounded
      {500, true, "001000", "005000"},
  };
  for (const auto& c : cases) {
    TestBus bus(OneDispenser(c.price));
    Forecourt& f = bus.forecourt;
    if (!c.after_release) {
      // "D" with six digits presets 50.00. Sent before the lift, it applies to the next fuelling.
      EXPECT_EQ(bus.ExchangeAt(500, 'a', "0D005000"), kAckReply);
    }
    ASSERT_TRUE(f.LiftNozzle('a', 1, 1000));
    bus.ExchangeAt(2000, 'a', "0B0");
    if (c.after_release) {
      EXPECT_EQ(bus.ExchangeAt(7000, 'a', "0D005000"), kAckReply);
    }
    // At 60000 the flow has long stopped at the preset.
    EXPECT_EQ(bus.ExchangeAt(60000, 'a', "0AC"), Reply('C', c.litres))
        << c.price;
    EXPECT_EQ(bus.ExchangeAt(60100, 'a', "0AD"), Reply('D', c.value))
        << c.price;
    // The preset served one fuelling; the next one runs free.
    ASSERT_TRUE(f.HangUp('a', 61000));
    ASSERT_TRUE(f.Pay('a', 62000));
    ASSERT_TRUE(f.LiftNozzle('a', 1, 63000));
    bus.ExchangeAt(64000, 'a', "0B0");
    // The second fuelling runs 60 s unbounded, so it reaches 60.00 litres.
    EXPECT_EQ(bus.ExchangeAt(124000, 'a', "0AC"), Reply('C', "006000"))
        << c.price;
  }
}

TEST(SimForecourtTest, UnitPriceIsSetBySelectionThenPriceFrame) {
  TestBus bus(OneDispenser());
  Forecourt& f = bus.forecourt;
  EXPECT_EQ(bus.ExchangeAt(100, 'a', "0I1", kEtb), kAckReply);
  // The selection made by the address byte of the previous exchange still holds, so this frame
  // goes to 'a'.
  EXPECT_EQ(bus.Frame("0E0459"), kAckReply);  // no address byte before it
  EXPECT_EQ(f.dispenser('a')->Price(1), 459);
  EXPECT_EQ(f.dispenser('a')->Price(2), 659);
  ASSERT_TRUE(f.LiftNozzle('a', 1, 1000));
  bus.ExchangeAt(2000, 'a', "0B0");
  // Ten seconds at the new price: 10.00 litres times 4.59 gives 45.90.
  EXPECT_EQ(bus.ExchangeAt(12000, 'a', "0AD"), Reply('D', "004590"));
}

TEST(SimForecourtTest, RefusesWhatItCannotDo) {
  const struct {
    char address;
    const char* before;  // command sent first, "" for none
    std::string frame;
    std::string reply;
  } cases[] = {
      {'a', "", CommandFrame("0I0", kEtb), kNakReply},
      {'a', "", CommandFrame("0I3", kEtb), kNakReply},  // two nozzles only
      {'a', "", CommandFrame("0I12", kEtb), kNakReply},
      {'a', "", CommandFrame("0E0459", kEtx), kNakReply},  // no nozzle selected
      {'a', "0I3", CommandFrame("0E0459", kEtx), kNakReply},
      {'a', "0I1", CommandFrame("0E*****", kEtx), kNakReply},
      {'a', "0I1", CommandFrame("0E045", kEtx), kNakReply},
      {'a', "", CommandFrame("0D05000", kEtx), kNakReply},
      {'a', "", CommandFrame("0AG", kEtb), kNakReply},
      {'a', "0I9", CommandFrame("0AG", kEtb), kNakReply},
      {'a', "", CommandFrame("0XY", kEtx), kNakReply},
      {'a', "",
       "\x02"
       "0AA31\x17",
       kNakReply},                               // wrong checksum
      {'a', "", CommandFrame("1AA", kEtb), ""},  // another station
      {'z', "", CommandFrame("0AA", kEtb), ""},  // nobody there
      {'_', "", CommandFrame("0AA", kEtb), ""},  // no gauge here
  };
  // A fresh bus per case, with an optional preparing command. The address byte goes alone, the
  // frame follows 50 ms later, and replies are gathered for up to a second.
  for (const auto& c : cases) {
    TestBus bus(OneDispenser());
    if (*c.before != '\0') bus.Exchange(c.address, c.before, kEtb);
    bus.forecourt.Receive(std::string(1, c.address), bus.now);
    bus.now += 50;
    bus.forecourt.Receive(c.frame, bus.now);
    EXPECT_EQ(bus.Collect(1000), c.reply) << Printable(c.frame);
  }
}

TEST(SimForecourtTest, TraceFlagsABadChecksum) {
  TestBus bus(OneDispenser());
  // Address byte and frame in one call. A bad checksum is still parsed and traced, and only the
  // flag shows it.
  bus.forecourt.Receive(
      "a\x02"
      "0AA31\x17",
      0);
  ASSERT_EQ(bus.forecourt.trace().size(), 1u);
  EXPECT_FALSE(bus.forecourt.trace()[0].checksum_ok);
  EXPECT_EQ(bus.forecourt.trace()[0].command, "AA");
}

TEST(SimForecourtTest, ScriptedStepsAnswerOnePerStatusQuery) {
  ForecourtConfig c = OneDispenser();
  // Each step gives status, nozzle, litres and value, the last two in hundredths.
  c.dispensers[0].script = {
      {"01", '0', 0, 0},      {"00", '1', 0, 0},       {"00", '1', 520, 2600},
      {"00", '1', 900, 4500}, {"02", '1', 1250, 6000}, {"01", '0', 0, 0},
  };
  TestBus bus(c);
  // Status, then litres and value when fuelling or finished.
  const char* expect[][3] = {
      {"01", nullptr, nullptr},   {"00", "000000", "000000"},
      {"00", "000520", "002600"}, {"00", "000900", "004500"},
      {"02", "001250", "006000"}, {"01", nullptr, nullptr},
      {"01", nullptr, nullptr},  // the last step repeats
  };
  // Only the status query "AA" moves to the next step. The nozzle, litres and value reads in
  // between show the current step.
  int64_t t = 1000;
  for (const auto& e : expect) {
    EXPECT_EQ(bus.ExchangeAt(t, 'a', "0AA", kEtb), Reply('A', e[0]));
    if (e[1] != nullptr) {
      EXPECT_EQ(bus.Exchange('a', "0AI"), Reply('I', "1"));
      EXPECT_EQ(bus.Exchange('a', "0AC"), Reply('C', e[1]));
      EXPECT_EQ(bus.Exchange('a', "0AD"), Reply('D', e[2]));
    }
    t += 1000;
  }
  ASSERT_EQ(bus.forecourt.fuellings().size(), 1u);
  const Fuelling& done = bus.forecourt.fuellings()[0];
  EXPECT_EQ(done.nozzle, 1);
  EXPECT_EQ(done.fuel, "PB95");
  EXPECT_EQ(done.litres, 1250);
  EXPECT_EQ(done.value, 6000);
  // The fuelling runs from the first step with the nozzle lifted (2000) to the "02" step (5000).
  // It is paid when idle returns at 6000.
  EXPECT_EQ(done.start_ms, 2000);
  EXPECT_EQ(done.end_ms, 5000);
  EXPECT_EQ(done.paid_ms, 6000);
  // The totalizer gains the scripted 12.50 litres although no flow was simulated.
  EXPECT_EQ(bus.forecourt.dispenser('a')->Totalizer(1, t), 1234500 + 1250);
}

struct PollOutcome {
  std::vector<Fuelling> truth;
  std::map<char, std::vector<std::pair<int64_t, int64_t>>>
      recorded;  // litres, value
};

// Polls every dispenser once a second for an hour the way the station
// program does, recording a fuelling when a released status follows one
// with litres.
PollOutcome PollLiveStation(uint64_t seed) {
  ForecourtConfig c = MakeStation(4, 1, 4, 0, seed);
  c.live.enabled = true;
  c.live.mean_gap_ms = 20000;
  c.keep_trace = false;
  TestBus bus(c);
  PollOutcome out;
  std::map<char, std::pair<int64_t, int64_t>> open;
  // The six data digits after STX, station and letter.
  auto number = [](const std::string& r) { return std::stoll(r.substr(3, 6)); };
  while (bus.now < 3600 * 1000) {
    for (const DispenserConfig& d : c.dispensers) {
      const std::string code =
          bus.Exchange(d.address, "0AA", kEtb).substr(3, 2);
      // A lifted nozzle ("00" at 0 litres) is released here. The litres and value seen last are
      // kept until the status turns idle, and are then recorded once.
      if (code == "00" || code == "02") {
        bus.Exchange(d.address, "0AI");
        const int64_t litres = number(bus.Exchange(d.address, "0AC"));
        const int64_t value = number(bus.Exchange(d.address, "0AD"));
        open[d.address] = {litres, value};
        if (code == "00" && litres == 0) bus.Exchange(d.address, "0B0");
      } else if (open[d.address].first > 0) {
        out.recorded[d.address].push_back(open[d.address]);
        open[d.address] = {0, 0};
      }
    }
    bus.now += 1000;
  }
  out.truth = bus.forecourt.fuellings();
  // Totalizers moved by exactly the litres of the completed fuellings and
  // of one still under way.
  for (const DispenserConfig& d : c.dispensers) {
    const Dispenser* live = bus.forecourt.dispenser(d.address);
    for (int n = 1; n <= static_cast<int>(d.nozzles.size()); ++n) {
      int64_t expect = d.nozzles[n - 1].totalizer;
      for (const Fuelling& f : out.truth) {
        if (f.address == d.address && f.nozzle == n) expect += f.litres;
      }
      // A fuelling still under way counts its current litres on the active nozzle.
      if (live->Status() != "01" && live->ActiveNozzle() == '0' + n) {
        expect += live->Litres(bus.now);
      }
      EXPECT_EQ(live->Totalizer(n, bus.now), expect) << d.address << n;
    }
  }
  return out;
}

TEST(SimLiveTest, CustomersFuelAndPayAsAPollingProgramRecordsThem) {
  const PollOutcome run = PollLiveStation(7);
  ASSERT_GE(run.truth.size(), 40u);
  std::map<char, std::vector<std::pair<int64_t, int64_t>>> truth;
  for (const Fuelling& f : run.truth) {
    EXPECT_GT(f.litres, 0);
    EXPECT_LE(f.start_ms, f.end_ms);
    EXPECT_LT(f.end_ms, f.paid_ms);
    // Litres times price, or an amount the litres were rounded to.
    EXPECT_LE(std::abs(f.value - ValueOf(f.litres, f.price)),
              f.price / 200 + 1);
    truth[f.address].push_back({f.litres, f.value});
  }
  // Equal per-dispenser lists mean polling once a second saw each paid fuelling exactly once, with
  // its final litres and value.
  EXPECT_EQ(run.recorded, truth);
}

TEST(SimLiveTest, TheSeedReproducesARun) {
  const auto key = [](const std::vector<Fuelling>& v) {
    std::vector<std::tuple<char, int, int64_t, int64_t>> out;
    for (const Fuelling& f : v)
      out.emplace_back(f.address, f.nozzle, f.litres, f.paid_ms);
    return out;
  };
  // Two runs with the same seed must give the same fuellings in the same order.
  EXPECT_EQ(key(PollLiveStation(11).truth), key(PollLiveStation(11).truth));
}

TEST(SimLiveTest, ClosingLetsTheCustomersThereFinishAndNoMoreCome) {
  ForecourtConfig c = MakeStation(4, 1, 4, 0, 5);
  c.live.enabled = true;
  c.live.mean_gap_ms = 20000;
  c.keep_trace = false;
  TestBus bus(c);
  Forecourt& f = bus.forecourt;
  // One poll a second, releasing a lifted nozzle as the program does.
  auto poll = [&] {
    for (const Dispenser& d : f.dispensers()) {
      if (d.Status() == "00" && d.Litres(bus.now) == 0)
        bus.Exchange(d.address(), "0B0");
    }
    bus.now += 1000;
    f.Advance(bus.now);
  };
  auto count = [&](const char* status, bool flowing = false) {
    return std::count_if(
        f.dispensers().begin(), f.dispensers().end(), [&](const Dispenser& d) {
          return d.Status() == status && (!flowing || d.Litres(bus.now) > 0);
        });
  };
  // Close when one customer is fuelling, another is about to pay and a
  // dispenser is idle, its next customer on the way.
  auto mixed = [&] {
    // Close only once a dispenser is fuelling with litres, another is finished and waiting to pay,
    // and one is idle with a customer on the way.
    return count("00", true) > 0 && count("02") > 0 && count("01") > 0;
  };
  while (bus.now < 3600 * 1000 && !mixed()) poll();
  ASSERT_TRUE(mixed());
  f.Close(bus.now);
  const int64_t closed_at = bus.now;
  std::vector<char> busy;
  for (const Dispenser& d : f.dispensers()) {
    // Only dispensers busy at closing may complete a fuelling afterwards.
    if (d.Status() != "01") busy.push_back(d.address());
  }
  const size_t before = f.fuellings().size();

  // A dispenser once idle stays idle.
  std::map<char, bool> idle;
  while (bus.now < closed_at + 3600 * 1000 && count("01") < 4) {
    for (const Dispenser& d : f.dispensers()) {
      // Once idle after closing, a dispenser stays idle: the customer on the way was called off.
      if (idle[d.address()]) EXPECT_EQ(d.Status(), "01") << d.address();
      idle[d.address()] = d.Status() == "01";
    }
    poll();
  }
  ASSERT_EQ(count("01"), 4);
  std::vector<char> paid;
  for (size_t i = before; i < f.fuellings().size(); ++i) {
    EXPECT_GT(f.fuellings()[i].litres, 0);
    paid.push_back(f.fuellings()[i].address);
  }
  std::sort(paid.begin(), paid.end());
  // Each dispenser busy at closing completed exactly one fuelling, and no other dispenser
  // completed any.
  EXPECT_EQ(paid, busy);

  // With every dispenser idle and no customers coming, nothing is scheduled. A month later nothing
  // has changed. The LL keeps the product from overflowing int.
  EXPECT_EQ(f.NextEventAt(), -1);
  const size_t drained = f.fuellings().size();
  f.Advance(closed_at + 30 * 24 * 3600 * 1000LL);
  EXPECT_EQ(count("01"), 4);
  EXPECT_EQ(f.fuellings().size(), drained);
}

TEST(SimLiveTest, ALiftedCustomerNeverReleasedLeavesAfterClosing) {
  ForecourtConfig c = OneDispenser();
  c.live.enabled = true;
  Forecourt f(c);
  // A nozzle lifted by hand under live mode counts as a customer there, so closing does not stop
  // it from waiting.
  ASSERT_TRUE(f.LiftNozzle('a', 1, 0));
  f.Close(1000);
  // Never released, the customer gives up give_up_ms after the lift at 0. At one millisecond
  // earlier the nozzle is still lifted.
  f.Advance(c.live.give_up_ms - 1);
  EXPECT_EQ(f.dispenser('a')->Status(), "00");
  f.Advance(c.live.give_up_ms);
  EXPECT_EQ(f.dispenser('a')->Status(), "01");
  EXPECT_EQ(f.NextEventAt(), -1);
  f.Advance(30 * 24 * 3600 * 1000LL);
  EXPECT_EQ(f.dispenser('a')->Status(), "01");
  // A customer who gave up leaves no fuelling, and no customer follows after closing.
  EXPECT_TRUE(f.fuellings().empty());
}

}  // namespace
}  // namespace stacja::sim
