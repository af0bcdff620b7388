#include "monitor/poll_step.h"
#include "monitor/poller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/keys.h"
#include "tables/init_dbf.h"
#include "tables/net.h"
#include "link/channel.h"
#include "link/commands.h"
#include "link/frames.h"
#include "monitor/fuelling_record.h"
#include "platform/fake/fake_link_factory.h"
#include "console/headless_console.h"
#include "platform/fake/lock_peer.h"
#include "platform/fake/oracle.h"
#include "platform/fake/temp_dir.h"
#include "tests/support/sim_link.h"
#include "tests/support/station.h"

namespace stacja {
namespace {

using sim::ScriptStep;

// Dispenser a, nozzle 1 on ON and nozzle 2 on PB95, its status from script.
sim::ForecourtConfig DispenserA(std::vector<ScriptStep> script) {
  sim::ForecourtConfig config;
  config.dispensers = {{'a', {{"ON", 619, 0}, {"PB95", 649, 0}}, script}};
  return config;
}

// The fuel ON (store 2, index ON-001) and, in the rows of dispensers a and
// b, nozzle 1 on ON and nozzle 2 on PB95 (not in the fuel table).
void AddFuelsAndNozzles(Runtime& rt) {
  WorkArea& paliwo = rt.areas.Select(kAreaPaliwo);
  ASSERT_TRUE(ADD_REC(rt, 1));
  ASSERT_TRUE(paliwo.ReplaceText("PALIWO", "ON").ok());
  ASSERT_TRUE(paliwo.ReplaceText("MAG", "2").ok());
  ASSERT_TRUE(paliwo.ReplaceText("INDEKS", "ON-001").ok());
  paliwo.Unlock();
  for (char address : {'a', 'b'}) {
    WorkArea& dystr = rt.areas.Select(kAreaDystr);
    ASSERT_TRUE(dystr.Seek(std::string(1, address)));
    ASSERT_TRUE(REC_LOCK(rt, 1));
    ASSERT_TRUE(dystr.ReplaceText("WAZ1", "ON").ok());
    ASSERT_TRUE(dystr.ReplaceText("WAZ2", "PB95").ok());
    dystr.Unlock();
  }
}

// Poll steps of the dispenser at address, each on its row as the poll loop
// makes them.
void PollSteps(Runtime& rt, char address, int times = 1) {
  const std::string adres(1, address);
  for (int i = 0; i < times; ++i) {
    EXPECT_TRUE(rt.areas.Select(kAreaDystr).Seek(adres));
    WIERSZ_W_PETLI(rt, 1, adres);
    EXPECT_EQ(rt.areas.selected(), kAreaDystr);
    EXPECT_EQ(rt.areas.Current().GetText("ADRES"), adres);
  }
}

// Dispenser a falls silent until the grace period is over (four silent
// polls and ten seconds) and its open fuelling is recorded, then answers
// again.
void SilencePastTheGracePeriod(Runtime& rt, sim::Forecourt& forecourt,
                               FakeClock& clock) {
  forecourt.AddFault(
      {'a', sim::FaultKind::kSilent, clock.MonotonicMs(), sim::kForever});
  PollSteps(rt, 'a', 3);
  clock.Advance(10'000);
  PollSteps(rt, 'a');
  forecourt.ClearFaults('a');
}

// Nozzle and litres of each transaction row in the working directory, in
// order ("1:5.0 1:7.5"), as Python's dbf reads them.
std::string Recorded() {
  return RunPython(
      "import dbf\n"
      "t = dbf.Table('cdow.dbf'); t.open(dbf.READ_ONLY)\n"
      "print(' '.join('%s:%s' % (r.nr_weza, r.litry) for r in t), end='')\n");
}

// Exchanges are 55 ms apart: the address byte, 50 ms, the frame, and the
// reply 5 ms after it.
constexpr int64_t kExchangeMs = 55;

// In the next poll step of dispenser a (without bells or a block mark),
// exchange number n (0 the status, then nozzle, litres, value) meets the
// fault and the others do not.
void FaultOnExchange(sim::Forecourt& forecourt, FakeClock& clock, int n,
                     sim::FaultKind kind) {
  const int64_t frame = clock.MonotonicMs() + 50 + n * kExchangeMs;
  forecourt.AddFault({'a', kind, frame - 25, frame + 25});
}

// The commands of the trace, each marked "?" when its reply was lost or
// came as a frame that is not whole ("AA AI AC? AD"); the trace is cleared.
std::string Exchanges(sim::Forecourt& forecourt) {
  std::string out;
  for (const sim::FrameRecord& f : forecourt.trace()) {
    const std::string& r = f.reply;
    const bool whole =
        !r.empty() &&
        (r[0] != kStx || (r.size() >= 6 && ReadingOf(r, r[2], r.size() - 6)));
    out += (out.empty() ? "" : " ") + f.command + (whole ? "" : "?");
  }
  forecourt.ClearTrace();
  return out;
}

// The program started on the station directory, its link on port 1 from
// factory. Another one started on the same directory is the program
// restarted.
std::unique_ptr<Runtime> StartProgram(HeadlessConsole& h,
                                      FakeLinkFactory& factory) {
  auto rt = std::make_unique<Runtime>(h.console, h.clock);
  rt->exit_process = [](int) { throw std::runtime_error("exit"); };
  rt->links = &factory;
  EXPECT_TRUE(INIT_DBF(*rt));
  EXPECT_EQ(INIT_COM(*rt, 1), 0);
  return rt;
}

// A station with dispensers a-d on the simulated bus, in virtual time.
class PollStepTest : public ::testing::Test {
 protected:
  void SetUp() override { rt_.exit_process = [](int) { throw std::runtime_error("exit"); }; }

  // Starts the station with these scripts for dispensers a and b.
  void Start(std::vector<ScriptStep> a, std::vector<ScriptStep> b = {{"01"}}) {
    sim::ForecourtConfig config;
    config.dispensers = {{'a', {{"ON", 619, 0}, {"PB95", 649, 0}}, a},
                         {'b', {{"ON", 619, 0}}, b}};
    StartWith(config);
  }

  void StartWith(const sim::ForecourtConfig& config) {
    forecourt_ = std::make_unique<sim::Forecourt>(config, h_.clock.MonotonicMs());
    link_ = std::make_shared<SimLink>(*forecourt_, h_.clock);
    factory_.AddSerial("/dev/ttyS0", link_);
    rt_.links = &factory_;
    ASSERT_TRUE(INIT_DBF(rt_));
    ASSERT_EQ(INIT_COM(rt_, 1), 0);
    AddFuelsAndNozzles(rt_);
  }

  WorkArea& Row(char address) {
    WorkArea& dystr = rt_.areas.Select(kAreaDystr);
    EXPECT_TRUE(dystr.Seek(std::string(1, address)));
    return dystr;
  }

  void Poll(char address, int times = 1) { PollSteps(rt_, address, times); }

  // Commands the dispenser at address received, joined by spaces.
  std::string Commands(char address) {
    std::string out;
    for (const sim::FrameRecord& f : forecourt_->trace()) {
      if (f.address == address) out += (out.empty() ? "" : " ") + f.command;
    }
    forecourt_->ClearTrace();
    return out;
  }

  // Rows of the transaction table: address, nozzle, fuel, store, index,
  // litres, date, time.
  std::string Cdow() {
    return RunPython(
        "import dbf\n"
        "t = dbf.Table('cdow.dbf'); t.open(dbf.READ_ONLY)\n"
        "for r in t:\n"
        "    print(r.adres, r.nr_weza, r.waz.strip(), r.mag, r.indeks.strip(), r.litry,\n"
        "          r.r_data, r.r_czas)\n");
  }

  ScopedStationDir dir_;
  HeadlessConsole h_;
  Runtime rt_{h_.console, h_.clock};
  FakeLinkFactory factory_;
  std::unique_ptr<sim::Forecourt> forecourt_;
  std::shared_ptr<SimLink> link_;
};

TEST_F(PollStepTest, AFuellingFromLiftToPaymentIsRecordedOnce) {
  Start({{"01"},
         {"00", '1', 0, 0},
         {"00", '1', 520, 3219},
         {"00", '1', 900, 5571},
         {"02", '1', 1250, 6000},
         {"01", '1', 1250, 6000}});
  Poll('a');  // 01: idle
  EXPECT_EQ(Commands('a'), "AA");
  Poll('a');  // 00 with nothing yet: bells, readings, release
  EXPECT_EQ(h_.terminal.bells(), 4);
  EXPECT_EQ(Commands('a'), "AA AI AC AD B0");
  Poll('a');  // 5.20, read while the row still held 0: bells again
  EXPECT_EQ(h_.terminal.bells(), 8);
  EXPECT_EQ(Commands('a'), "AA AI AC AD");  // litres now: no release
  Poll('a');  // 9.00: no bells
  EXPECT_EQ(h_.terminal.bells(), 8);
  EXPECT_EQ(Commands('a'), "AA AI AC AD");
  Poll('a');  // 02: finished, 12.50 and 60.00
  WorkArea& row = Row('a');
  EXPECT_EQ(row.GetText("LITRY"), "   12.50");
  EXPECT_EQ(row.GetText("WARTOSC"), "    60.00");
  EXPECT_EQ(row.GetText("NR_WEZA"), "1");
  EXPECT_EQ(row.GetText("WAZ"), "ON      ");
  EXPECT_EQ(row.GetText("MAG"), "2");
  EXPECT_EQ(Cdow(), "");
  h_.clock.SetLocalTime({2026, 12, 12, 14, 5, 9, 0});
  Poll('a');  // 01: paid
  EXPECT_EQ(Cdow(), "a 1 ON 2 ON-001 12.5 2026-12-12 14:05:09\n");
  Row('a');
  EXPECT_EQ(row.GetNumber("LITRY"), 0);
  EXPECT_EQ(row.GetText("NR_WEZA"), " ");
  EXPECT_EQ(row.GetText("STATUS"), "01");
  Commands('a');
  Poll('a', 3);  // idle, showing the sale: nothing asked, nothing added
  EXPECT_EQ(Commands('a'), "AA AA AA");
  EXPECT_EQ(Cdow(), "a 1 ON 2 ON-001 12.5 2026-12-12 14:05:09\n");
}

TEST_F(PollStepTest, CodesAreReadByTheirSecondCharacterUpToTwo) {
  // Either way the readings are asked for: of the fuelling going on, or a
  // last time of the one the code ends (3.50 now, the row holding 3.00).
  const struct {
    const char* code;
    bool recorded;  // the open fuelling was written, with its last litres
  } cases[] = {
      {"12", false}, {"22", false}, {"02", false}, {"31", true},
      {"30", true},  {"11", true},  {"21", true},  {"05", true},
  };
  for (const auto& c : cases) {
    ScopedStationDir dir;
    HeadlessConsole h;
    Runtime rt(h.console, h.clock);
    sim::ForecourtConfig config;
    config.dispensers = {{'a',
                          {{"ON", 619, 0}},
                          {{"02", '1', 300, 1857}, {c.code, '1', 350, 2167}}}};
    sim::Forecourt forecourt(config, 0);
    auto link = std::make_shared<SimLink>(forecourt, h.clock);
    FakeLinkFactory factory;
    factory.AddSerial("/dev/ttyS0", link);
    rt.links = &factory;
    ASSERT_TRUE(INIT_DBF(rt));
    ASSERT_EQ(INIT_COM(rt, 1), 0);
    WorkArea& dystr = rt.areas.Select(kAreaDystr);
    ASSERT_TRUE(dystr.Seek("a"));
    WIERSZ_W_PETLI(rt, 1, "a");
    ASSERT_EQ(dystr.GetNumber("LITRY"), 3.0);
    forecourt.ClearTrace();
    WIERSZ_W_PETLI(rt, 1, "a");
    std::string commands;
    for (const auto& f : forecourt.trace()) commands += (commands.empty() ? "" : " ") + f.command;
    EXPECT_EQ(commands, "AA AI AC AD") << c.code;
    WorkArea& cdow = rt.areas.Select(kAreaCdow);
    ASSERT_EQ(cdow.LastRec(), c.recorded ? 1u : 0u) << c.code;
    if (c.recorded) {
      cdow.GoTo(1);
      EXPECT_EQ(cdow.GetNumber("LITRY"), 3.5) << c.code;
    }
    EXPECT_EQ(rt.areas.Select(kAreaDystr).GetNumber("LITRY"),
              c.recorded ? 0 : 3.5)
        << c.code;
  }
}

TEST_F(PollStepTest, BlockMarkIsResentWhileFuellingAndClearedWhenIdle) {
  Start({{"02", '1', 100, 619}, {"02", '1', 100, 619}, {"01"}});
  WorkArea& row = Row('a');
  ASSERT_TRUE(REC_LOCK(rt_, 1));
  ASSERT_TRUE(row.ReplaceText("B", "B").ok());
  row.Unlock();
  Poll('a');
  EXPECT_EQ(Commands('a'), "B1 AA AI AC AD");
  EXPECT_EQ(Row('a').GetText("B"), "B");
  Poll('a');
  EXPECT_EQ(Commands('a'), "B1 AA AI AC AD");
  // 01: the block is sent once more, the fuelling read a last time and
  // recorded, and the mark cleared with the row.
  Poll('a');
  EXPECT_EQ(Commands('a'), "B1 AA AI AC AD");
  EXPECT_EQ(Row('a').GetText("B"), " ");
  Poll('a');
  EXPECT_EQ(Commands('a'), "AA");
}

TEST_F(PollStepTest, RequestsOtherProgramsLeaveInTheRow) {
  Start({{"01"}}, {{"01"}});
  // Another program, under the row locks at the shared offsets: in a's row
  // a preset of 50.00 for dispenser 2, in b's row a release order.
  int code = 0;
  std::string out = RunPython(
      "import dbf, fcntl, os\n"
      "t = dbf.Table('dystrybu.dbf'); t.open(dbf.READ_WRITE)\n"
      "fd = os.open('dystrybu.dbf', os.O_RDWR)\n"
      "for i, r in enumerate(t):\n"
      "    fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 1000000000 + i + 1)\n"
      "    with r:\n"
      "        if r.adres == 'a':\n"
      "            r.kwota = 50; r.x_x = '2'\n"
      "        if r.adres == 'c':\n"
      "            r.b = 'U'\n"
      "    fcntl.lockf(fd, fcntl.LOCK_UN, 1, 1000000000 + i + 1)\n"
      "t.close()\n",
      &code);
  ASSERT_EQ(code, 0) << out;
  std::string message;
  h_.terminal.OnWait([&] {
    if (h_.Row(17).find("USTAWIONE") != std::string::npos) message = "USTAWIONE";
  });
  Poll('a');
  // The release and the preset go to the dispenser the request names.
  EXPECT_EQ(Commands('b'), "B0 D005000");
  EXPECT_EQ(message, "USTAWIONE");
  WorkArea& a = Row('a');
  EXPECT_EQ(a.GetNumber("KWOTA"), 0);
  EXPECT_EQ(a.GetText("X_X"), " ");
  EXPECT_EQ(Row('b').GetNumber("KWOTA"), 50);  // the preset dispenser's row holds it
  Poll('a');
  EXPECT_EQ(Commands('a'), "AA");  // taken once
  Poll('c');  // the release order, carried out once and cleared
  EXPECT_EQ(Commands('c'), "B0 AA");
  EXPECT_EQ(Row('c').GetText("B"), " ");
  Poll('c');
  EXPECT_EQ(Commands('c'), "AA");
}

TEST_F(PollStepTest, AnAmountWithoutADispenserNumberIsTakenNotSent) {
  Start({{"00", '1', 100, 619}});
  WorkArea& row = Row('a');
  ASSERT_TRUE(REC_LOCK(rt_, 1));
  ASSERT_TRUE(row.ReplaceNumber("KWOTA", 20).ok());  // as the preset dialog leaves it
  row.Unlock();
  Poll('a', 3);
  EXPECT_EQ(Commands('a'), "AA AI AC AD AA AI AC AD AA AI AC AD");
  EXPECT_EQ(Row('a').GetNumber("KWOTA"), 0);
}

TEST_F(PollStepTest, AGarbledReplyInAFuellingIsNoNews) {
  Start({{"00", '1', 500, 3095}, {"02", '1', 1250, 7738}, {"01"}});
  Poll('a');
  ASSERT_EQ(Row('a').GetNumber("LITRY"), 5.0);
  // The next status query (its frame comes 50 ms on) is refused with NAK;
  // then the script goes on.
  forecourt_->AddFault({'a', sim::FaultKind::kNak, h_.clock.MonotonicMs(),
                        h_.clock.MonotonicMs() + 60});
  Poll('a');
  EXPECT_EQ(Row('a').GetNumber("LITRY"), 5.0);  // kept, nothing recorded
  EXPECT_EQ(Row('a').GetText("STATUS"), "  ");  // but the panel sees the lost signal
  Poll('a', 3);  // 02 12.50, 01, 01
  EXPECT_EQ(Cdow().substr(0, 12), "a 1 ON 2 ON-");
  std::istringstream rows(Cdow());
  std::string line;
  int n = 0;
  while (std::getline(rows, line)) ++n;
  EXPECT_EQ(n, 1);
  EXPECT_NE(Cdow().find(" 12.5 "), std::string::npos);
}

TEST_F(PollStepTest, AStatusNotWholeIsNoNewsUntilTheGracePeriodIsOver) {
  // The row holds 5.00 on nozzle 1 when the status replies (idle) stop
  // coming whole: like silence, they end the fuelling only once the grace
  // period is over.
  const struct {
    const char* what;
    sim::FaultKind fault;
  } cases[] = {
      {"a wrong checksum", sim::FaultKind::kBadChecksum},
      {"no terminator", sim::FaultKind::kNoTerminator},
  };
  for (const auto& c : cases) {
    SimStation s(DispenserA({{"00", '1', 500, 3095}, {"01"}}));
    AddFuelsAndNozzles(s.rt());
    PollSteps(s.rt(), 'a');
    s.Commands('a');
    s.forecourt().AddFault(
        {'a', c.fault, s.h().clock.MonotonicMs(), sim::kForever});
    PollSteps(s.rt(), 'a', 3);
    EXPECT_EQ(Exchanges(s.forecourt()), "AA? AA? AA?") << c.what;
    WorkArea& row = s.Row('a');
    EXPECT_EQ(row.GetText("NR_WEZA"), "1") << c.what;
    EXPECT_EQ(row.GetNumber("LITRY"), 5.0) << c.what;
    EXPECT_EQ(Recorded(), "") << c.what;
    s.h().clock.Advance(10'000);
    PollSteps(s.rt(), 'a');
    EXPECT_EQ(Recorded(), "1:5.0") << c.what;
  }
}

TEST_F(PollStepTest, SilenceRecordsTheOpenFuellingOnceAfterTheGracePeriod) {
  Start({{"00", '1', 500, 3095}});
  Poll('a');
  ASSERT_EQ(Row('a').GetNumber("LITRY"), 5.0);
  forecourt_->AddFault({'a', sim::FaultKind::kSilent, h_.clock.MonotonicMs(), sim::kForever});
  // Each silent query costs 1.05 s: three of them stay within the grace
  // period of 10 s, so nothing is recorded yet.
  Poll('a', 3);
  EXPECT_EQ(Row('a').GetNumber("LITRY"), 5.0);
  EXPECT_EQ(Cdow(), "");
  h_.clock.Advance(10'000);
  Poll('a');
  EXPECT_NE(Cdow().find("a 1 ON 2 ON-001 5.0 "), std::string::npos);
  EXPECT_EQ(Row('a').GetNumber("LITRY"), 0);
  Poll('a', 5);
  std::string rows = Cdow();
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1);
}

TEST_F(PollStepTest, AFuellingThatOutlivesASilenceIsRecordedInTwoPartsThatAddUp) {
  // 5.00 litres, a silence past the grace period, then the dispenser comes
  // back reporting the same fuelling whole (12.50) and is paid.
  Start({{"00", '1', 500, 3095}, {"02", '1', 1250, 7738}, {"01"}});
  Poll('a');
  forecourt_->AddFault({'a', sim::FaultKind::kSilent, h_.clock.MonotonicMs(),
                        h_.clock.MonotonicMs() + 14'000});
  Poll('a', 3);
  h_.clock.Advance(10'000);
  Poll('a');  // grace over: the 5.00 so far are recorded
  ASSERT_EQ(Row('a').GetNumber("LITRY"), 0);
  Poll('a');  // back: 02, the whole 12.50 on the same nozzle
  EXPECT_EQ(Row('a').GetNumber("LITRY"), 12.5);
  Poll('a', 2);  // paid
  std::string rows = Cdow();
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2) << rows;
  EXPECT_NE(rows.find("a 1 ON 2 ON-001 5.0 "), std::string::npos) << rows;
  EXPECT_NE(rows.find("a 1 ON 2 ON-001 7.5 "), std::string::npos) << rows;
}

TEST_F(PollStepTest, ASecondSilenceInTheSameFuellingRecordsOnlyWhatItAdded) {
  // 5.00 on nozzle 1 recorded when the dispenser fell silent; it answers
  // again with the same fuelling, falls silent past the grace period once
  // more, and comes back with it finished at 12.50.
  const struct {
    const char* what;
    ScriptStep between;  // what it shows between the silences
    const char* recorded;
  } cases[] = {
      {"no more litres", {"00", '1', 500, 3095}, "1:5.0 1:7.5"},
      {"3.00 more", {"00", '1', 800, 4952}, "1:5.0 1:3.0 1:4.5"},
  };
  for (const auto& c : cases) {
    SimStation s(DispenserA(
        {{"00", '1', 500, 3095}, c.between, {"02", '1', 1250, 7738}, {"01"}}));
    AddFuelsAndNozzles(s.rt());
    PollSteps(s.rt(), 'a');
    SilencePastTheGracePeriod(s.rt(), s.forecourt(), s.h().clock);
    PollSteps(s.rt(), 'a');
    SilencePastTheGracePeriod(s.rt(), s.forecourt(), s.h().clock);
    PollSteps(s.rt(), 'a', 4);
    EXPECT_EQ(Recorded(), c.recorded) << c.what;
  }
}

TEST_F(PollStepTest,
       AnEndedFuellingIsRecordedWithTheLitresTheDispenserShowsLast) {
  // The row holds 5.00 on nozzle 1 (the readings of the last passes were
  // lost); the dispenser ends the fuelling showing idle.
  const struct {
    const char* what;
    ScriptStep idle;
    const char* recorded;
  } cases[] = {
      {"the same nozzle, more litres", {"01", '1', 1250, 7738}, "1:12.5"},
      {"another nozzle", {"01", '2', 1250, 8113}, "1:5.0"},
      {"the same nozzle, fewer litres", {"01", '1', 300, 1857}, "1:5.0"},
  };
  for (const auto& c : cases) {
    SimStation s(DispenserA({{"00", '1', 500, 3095}, c.idle}));
    AddFuelsAndNozzles(s.rt());
    PollSteps(s.rt(), 'a');
    ASSERT_EQ(s.Row('a').GetNumber("LITRY"), 5.0) << c.what;
    s.Commands('a');
    PollSteps(s.rt(), 'a');
    EXPECT_EQ(s.Commands('a'), "AA AI AC AD") << c.what;
    EXPECT_EQ(Recorded(), c.recorded) << c.what;
    EXPECT_EQ(s.Row('a').GetNumber("LITRY"), 0) << c.what;
    PollSteps(s.rt(), 'a', 3);  // idle, showing the same
    EXPECT_EQ(Recorded(), c.recorded) << c.what;
  }
}

TEST_F(PollStepTest, ANewFuellingInTheReadingsRecordsTheRowsOneFirst) {
  // The row holds 12.50 on nozzle 1 when the dispenser, never seen idle,
  // reports a nozzle lifted and then fuelling.
  const struct {
    const char* what;
    char nozzle;
    const char* fuel;
    int64_t value;  // of 1.50 l
  } cases[] = {
      {"another nozzle", '2', "PB95", 974},
      {"the same nozzle again", '1', "ON", 929},
  };
  for (const auto& c : cases) {
    SimStation s(DispenserA({{"02", '1', 1250, 7738},
                             {"00", c.nozzle, 0, 0},
                             {"00", c.nozzle, 150, c.value}}));
    AddFuelsAndNozzles(s.rt());
    PollSteps(s.rt(), 'a');
    ASSERT_EQ(s.Row('a').GetNumber("LITRY"), 12.5) << c.what;
    s.Commands('a');
    PollSteps(s.rt(), 'a');  // lifted: the row's fuelling, then the release
    EXPECT_EQ(s.Commands('a'), "AA AI AC AD B0") << c.what;
    EXPECT_EQ(Recorded(), "1:12.5") << c.what;
    PollSteps(s.rt(), 'a', 3);  // fuelling
    EXPECT_EQ(Recorded(), "1:12.5") << c.what;
    WorkArea& row = s.Row('a');
    EXPECT_EQ(row.GetText("NR_WEZA"), std::string(1, c.nozzle)) << c.what;
    EXPECT_EQ(row.GetTrimmed("WAZ"), c.fuel) << c.what;
    EXPECT_EQ(row.GetNumber("LITRY"), 1.5) << c.what;
  }
}

TEST_F(PollStepTest, HalfAReadingIsNotStored) {
  // The row holds 12.50 on nozzle 1 when the dispenser, never seen idle,
  // shows nozzle 2 lifted; of its nozzle and litres one reply does not come
  // whole. The row keeps its fuelling (and no release is sent for it)
  // until both come.
  const struct {
    const char* what;
    int exchange;
    sim::FaultKind fault;
    const char* exchanges;
  } cases[] = {
      {"the litres garbled", 2, sim::FaultKind::kBadChecksum, "AA AI AC? AD"},
      {"the nozzle lost", 1, sim::FaultKind::kSilent, "AA AI? AC AD"},
  };
  for (const auto& c : cases) {
    SimStation s(DispenserA({{"02", '1', 1250, 7738}, {"00", '2', 0, 0}}));
    AddFuelsAndNozzles(s.rt());
    PollSteps(s.rt(), 'a');
    s.Commands('a');
    FaultOnExchange(s.forecourt(), s.h().clock, c.exchange, c.fault);
    PollSteps(s.rt(), 'a');
    EXPECT_EQ(Exchanges(s.forecourt()), c.exchanges) << c.what;
    WorkArea& row = s.Row('a');
    EXPECT_EQ(row.GetText("NR_WEZA"), "1") << c.what;
    EXPECT_EQ(row.GetTrimmed("WAZ"), "ON") << c.what;
    EXPECT_EQ(row.GetNumber("LITRY"), 12.5) << c.what;
    PollSteps(s.rt(), 'a', 3);
    EXPECT_EQ(Recorded(), "1:12.5") << c.what;
  }
}

TEST_F(PollStepTest, BackFromASilenceOnlyTheSameFuellingHasItsPartLeftOut) {
  // 5.00 on nozzle 1 recorded when the dispenser fell silent; it answers
  // again idle showing back, or fuelling anew. A later fuelling of 12.50 on
  // nozzle 1 is recorded whole: the part carried over the silence is gone
  // by then.
  const struct {
    const char* what;
    ScriptStep back;
    const char* recorded;
  } cases[] = {
      {"the same nozzle, more litres",
       {"01", '1', 1250, 7738},
       "1:5.0 1:7.5 1:12.5"},
      {"the same nozzle, no more litres",
       {"01", '1', 500, 3095},
       "1:5.0 1:12.5"},
      {"another nozzle", {"01", '2', 1250, 8113}, "1:5.0 1:12.5"},
      {"fuelling, fewer litres", {"00", '1', 200, 1238}, "1:5.0 1:12.5"},
  };
  for (const auto& c : cases) {
    SimStation s(DispenserA(
        {{"00", '1', 500, 3095}, c.back, {"02", '1', 1250, 7738}, {"01"}}));
    AddFuelsAndNozzles(s.rt());
    PollSteps(s.rt(), 'a');
    SilencePastTheGracePeriod(s.rt(), s.forecourt(), s.h().clock);
    ASSERT_EQ(Recorded(), "1:5.0") << c.what;
    PollSteps(s.rt(), 'a', 5);
    EXPECT_EQ(Recorded(), c.recorded) << c.what;
  }
}

TEST_F(PollStepTest, APartRecordedInASilenceIsLeftOutAfterARestart) {
  // 5.00 on nozzle 1 recorded when the dispenser fell silent; then the
  // program restarts, and the dispenser answers again with the same
  // fuelling at 12.50: finished, or idle already. The rest makes it whole.
  const struct {
    const char* what;
    std::vector<ScriptStep> back;
  } cases[] = {
      {"finished", {{"02", '1', 1250, 7738}, {"01"}}},
      {"idle", {{"01", '1', 1250, 7738}}},
  };
  for (const auto& c : cases) {
    ScopedStationDir dir;
    HeadlessConsole h;
    std::vector<ScriptStep> script = {{"00", '1', 500, 3095}};
    script.insert(script.end(), c.back.begin(), c.back.end());
    sim::Forecourt forecourt(DispenserA(script), 0);
    FakeLinkFactory factory;
    factory.AddSerial("/dev/ttyS0",
                      std::make_shared<SimLink>(forecourt, h.clock));
    {
      auto rt = StartProgram(h, factory);
      AddFuelsAndNozzles(*rt);
      PollSteps(*rt, 'a');
      SilencePastTheGracePeriod(*rt, forecourt, h.clock);
      ASSERT_EQ(Recorded(), "1:5.0") << c.what;
      rt->areas.CloseAll();
    }  // the program is gone
    auto again = StartProgram(h, factory);
    PollSteps(*again, 'a', 4);
    EXPECT_EQ(Recorded(), "1:5.0 1:7.5") << c.what;
    EXPECT_EQ(again->areas.Select(kAreaDystr).GetNumber("LITRY"), 0) << c.what;
  }
}

TEST_F(PollStepTest,
       AReleasedFuellingNeverSeenIsRecordedFromWhatTheIdleDispenserShows) {
  // Nozzle 1 lifted and released; the dispenser is silent for the whole
  // fuelling and answers again idle, showing the sale. It is asked for it
  // once, and only a sale on that nozzle is recorded.
  enum Silence { kShort, kPastTheGracePeriod, kWithARestart };
  const ScriptStep sale = {"01", '1', 1823, 11284};
  const struct {
    const char* what;
    Silence silence;
    bool garbled;  // the first litres reply after it is garbled
    ScriptStep idle;
    const char* recorded;
  } cases[] = {
      {"a short silence", kShort, false, sale, "1:18.23"},
      {"past the grace period", kPastTheGracePeriod, false, sale, "1:18.23"},
      {"a restart in the silence", kWithARestart, false, sale, "1:18.23"},
      {"the litres garbled once", kShort, true, sale, "1:18.23"},
      {"nothing taken", kPastTheGracePeriod, false, {"01", '1', 0, 0}, ""},
      {"another nozzle", kShort, false, {"01", '2', 1823, 11831}, ""},
  };
  for (const auto& c : cases) {
    ScopedStationDir dir;
    HeadlessConsole h;
    sim::Forecourt forecourt(DispenserA({{"01"}, {"00", '1', 0, 0}, c.idle}),
                             0);
    FakeLinkFactory factory;
    factory.AddSerial("/dev/ttyS0",
                      std::make_shared<SimLink>(forecourt, h.clock));
    auto rt = StartProgram(h, factory);
    AddFuelsAndNozzles(*rt);
    PollSteps(*rt, 'a', 2);
    ASSERT_EQ(Exchanges(forecourt), "AA AA AI AC AD B0") << c.what;
    if (c.silence == kPastTheGracePeriod) {
      SilencePastTheGracePeriod(*rt, forecourt, h.clock);
    } else {
      forecourt.AddFault(
          {'a', sim::FaultKind::kSilent, h.clock.MonotonicMs(), sim::kForever});
      PollSteps(*rt, 'a', 2);
      if (c.silence == kWithARestart) {
        rt->areas.CloseAll();
        rt.reset();
        rt = StartProgram(h, factory);
      }
      PollSteps(*rt, 'a');
      forecourt.ClearFaults('a');
    }
    forecourt.ClearTrace();
    if (c.garbled) {
      FaultOnExchange(forecourt, h.clock, 2, sim::FaultKind::kBadChecksum);
      PollSteps(*rt, 'a');
      EXPECT_EQ(Exchanges(forecourt), "AA AI AC? AD") << c.what;
      EXPECT_EQ(Recorded(), "") << c.what;
    }
    PollSteps(*rt, 'a', 3);
    EXPECT_EQ(Exchanges(forecourt), "AA AI AC AD AA AA") << c.what;
    EXPECT_EQ(Recorded(), c.recorded) << c.what;
    EXPECT_EQ(rt->areas.Select(kAreaDystr).GetNumber("LITRY"), 0) << c.what;
  }
}

TEST_F(PollStepTest, ARowLockedElsewhereAtClearingDoesNotDuplicate) {
  Start({{"02", '1', 1250, 7738}, {"01"}});
  Poll('a');
  const uint32_t recno = Row('a').RecNo();
  {
    LockPeer peer("dystrybu.dbf");
    ASSERT_TRUE(peer.Lock(RecordLockOffset(recno), 1));
    Poll('a');  // recorded, but the row cannot be cleared
    EXPECT_EQ(Row('a').GetNumber("LITRY"), 12.5);
    Poll('a', 2);  // still locked: not recorded again
    std::string rows = Cdow();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1);
  }
  Poll('a');  // the lock is gone: cleared, still one row
  EXPECT_EQ(Row('a').GetNumber("LITRY"), 0);
  std::string rows = Cdow();
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1);
  EXPECT_FALSE(std::filesystem::exists(kJournalFile) &&
               std::filesystem::file_size(kJournalFile) > 0);
}

TEST_F(PollStepTest, AProgramStoppedBetweenAppendAndClearingDoesNotDuplicate) {
  // Two ways a stop can leave the journal: the append is marked, or it
  // happened but the mark did not reach the disk.
  for (bool marked : {true, false}) {
    ScopedStationDir dir;
    HeadlessConsole h;
    sim::ForecourtConfig config;
    config.dispensers = {{'a', {{"ON", 619, 0}}, {{"02", '1', 1250, 7738}, {"01"}}}};
    sim::Forecourt forecourt(config, 0);
    auto link = std::make_shared<SimLink>(forecourt, h.clock);
    FakeLinkFactory factory;
    factory.AddSerial("/dev/ttyS0", link);
    uint32_t recno = 0;
    {
      Runtime rt(h.console, h.clock);
      rt.links = &factory;
      ASSERT_TRUE(INIT_DBF(rt));
      ASSERT_EQ(INIT_COM(rt, 1), 0);
      WorkArea& dystr = rt.areas.Select(kAreaDystr);
      ASSERT_TRUE(dystr.Seek("a"));
      recno = dystr.RecNo();
      WIERSZ_W_PETLI(rt, 1, "a");
      LockPeer peer("dystrybu.dbf");
      ASSERT_TRUE(peer.Lock(RecordLockOffset(recno), 1));
      WIERSZ_W_PETLI(rt, 1, "a");  // appended; clearing refused
      rt.areas.CloseAll();
    }  // the program is gone
    if (!marked) {
      std::ifstream in(kJournalFile);
      std::stringstream text;
      text << in.rdbuf();
      std::string journal = text.str();
      ASSERT_EQ(journal.substr(journal.size() - 2), "1\n");
      journal[journal.size() - 2] = '0';
      std::ofstream(kJournalFile) << journal;
    }
    Runtime again(h.console, h.clock);  // restarted
    again.links = &factory;
    ASSERT_TRUE(INIT_DBF(again));
    ASSERT_EQ(INIT_COM(again, 1), 0);
    WorkArea& dystr = again.areas.Select(kAreaDystr);
    ASSERT_TRUE(dystr.Seek("a"));
    ASSERT_EQ(dystr.GetNumber("LITRY"), 12.5);
    WIERSZ_W_PETLI(again, 1, "a");
    EXPECT_EQ(dystr.GetNumber("LITRY"), 0) << marked;
    EXPECT_EQ(again.areas.Select(kAreaCdow).LastRec(), 1u) << marked;
  }
}

// The row count in a table's header (bytes 4-7), set by hand as a damaged
// or half-written header would have it.
void SetHeaderCount(const std::string& path, uint32_t count) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(4);
  for (int i = 0; i < 4; ++i) f.put(static_cast<char>((count >> (8 * i)) & 0xFF));
}

TEST_F(PollStepTest, AFuellingThatCannotBeRecordedWaitsInItsRowAndEveryScreenSaysWhy) {
  Start({{"02", '1', 1250, 7738}, {"01"}});
  Poll('a');
  // The transaction table's header counts rows that are not there.
  SetHeaderCount("cdow.dbf", 5);
  Poller poller(rt_);
  poller.Pass();
  EXPECT_EQ(Row('a').GetNumber("LITRY"), 12.5);  // kept, not cleared
  const std::string line = h_.screen().status_line();
  EXPECT_NE(line.find("Zapis sprzedazy wstrzymany! cdow.dbf"), std::string::npos) << line;
  EXPECT_NE(h_.screen().ShownRowUtf8(24).find("wstrzymany"), std::string::npos);
  // Mended: the next pass records it, once, and the line goes.
  SetHeaderCount("cdow.dbf", 0);
  poller.Pass();
  EXPECT_EQ(Row('a').GetNumber("LITRY"), 0);
  std::string rows = Cdow();
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1) << rows;
  EXPECT_EQ(h_.screen().status_line(), "");
}

TEST_F(PollStepTest, NoRowGoesInWhileTheJournalCannotBeWritten) {
  Start({{"02", '1', 1250, 7738}, {"01"}});
  Poll('a');
  // A directory holding a file where the journal's new copy is made.
  std::filesystem::create_directory(std::string(kJournalFile) + ".new");
  std::ofstream(std::string(kJournalFile) + ".new/keep") << "x";
  Poll('a', 2);
  EXPECT_EQ(Row('a').GetNumber("LITRY"), 12.5);
  EXPECT_EQ(rt_.areas.Select(kAreaCdow).LastRec(), 0u);
  EXPECT_NE(rt_.monitor.recording_problem.find(kJournalFile), std::string::npos);
  std::filesystem::remove_all(std::string(kJournalFile) + ".new");
  Poll('a');
  EXPECT_EQ(Row('a').GetNumber("LITRY"), 0);
  EXPECT_EQ(rt_.areas.Select(kAreaCdow).LastRec(), 1u);
  EXPECT_EQ(rt_.monitor.recording_problem, "");
}

TEST_F(PollStepTest, ALinkAtTheJournalsNewCopyGetsNoJournalText) {
  Start({{"02", '1', 1250, 7738}, {"01"}});
  std::filesystem::create_directory("elsewhere");
  std::ofstream("elsewhere/target.txt") << "keep me\n";
  std::filesystem::create_symlink("elsewhere/target.txt", std::string(kJournalFile) + ".new");
  Poll('a', 2);
  EXPECT_EQ(Row('a').GetNumber("LITRY"), 0);
  EXPECT_EQ(rt_.areas.Select(kAreaCdow).LastRec(), 1u);
  std::ifstream in("elsewhere/target.txt");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "keep me\n");
}

}  // namespace
}  // namespace stacja
