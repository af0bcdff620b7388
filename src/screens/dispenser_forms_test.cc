#include "screens/dispenser_forms.h"

#include <gtest/gtest.h>

#include "platform/keys.h"
#include "tables/init_dbf.h"
#include "screens/preset.h"
#include "tests/support/station.h"

namespace stacja {
namespace {

sim::ForecourtConfig TwoDispensers() {
  sim::ForecourtConfig config;
  config.dispensers = {{'a', {{"ON", 619, 0}}, {}}, {'b', {{"ON", 619, 0}}, {}}};
  return config;
}

TEST(DispenserFormsTest, AddStoresTheRowInAddressOrder) {
  SimStation s(TwoDispensers());
  // Address e, fuels on nozzles 1 and 2 (typed in lower case), number 5.
  s.h().terminal.Keys({'e', key::kEnter});
  s.h().terminal.Type("on");
  s.h().terminal.Keys({key::kEnter});
  s.h().terminal.Type("pb95");
  s.h().terminal.Keys({key::kEnter, key::kEnter, key::kEnter, '5', key::kPgDn});
  EXPECT_TRUE(DOD_DYSTR(s.rt()));
  WorkArea& dystr = s.rt().areas.Current();
  EXPECT_EQ(s.rt().areas.selected(), kAreaDystr);
  ASSERT_TRUE(dystr.Seek("e"));
  EXPECT_EQ(dystr.GetText("WAZ1"), "ON      ");
  EXPECT_EQ(dystr.GetText("WAZ2"), "PB95    ");
  EXPECT_EQ(dystr.GetText("DYSTRYBUTO"), "5");
  EXPECT_FALSE(dystr.HoldsLock());
  std::string order;
  for (dystr.GoTop(); !dystr.Eof(); dystr.Skip(1)) order += dystr.GetText("ADRES");
  EXPECT_EQ(order, "abcde");
  EXPECT_EQ(s.h().screen().Text(14, 0, 80), std::string(80, ' '));  // form cleared
}

TEST(DispenserFormsTest, AnExistingAddressIsRefusedWithTwoBells) {
  const struct {
    int address;
    bool added;
  } cases[] = {{'b', false}, {'B', true}};  // letter case makes another address
  for (auto c : cases) {
    SimStation s(TwoDispensers());
    WorkArea& dystr = s.rt().areas.Select(kAreaDystr);
    dystr.GoTop();
    const uint32_t before = dystr.RecNo();
    std::string message;
    s.h().terminal.Keys({c.address, key::kPgDn});
    s.h().terminal.OnWait([&] {
      if (s.h().Row(17).find("Masz juz taki indeks") != std::string::npos) message = "shown";
    });
    EXPECT_EQ(DOD_DYSTR(s.rt()), c.added);
    EXPECT_EQ(message, c.added ? "" : "shown");
    EXPECT_EQ(s.h().terminal.bells(), c.added ? 0 : 2);
    if (!c.added) {
      EXPECT_EQ(dystr.RecNo(), before);
    }
    EXPECT_EQ(dystr.LastRec(), c.added ? 5u : 4u);
  }
}

TEST(DispenserFormsTest, EditChangesNozzlesButNotTheAddress) {
  SimStation s(TwoDispensers());
  WorkArea& dystr = s.rt().areas.Select(kAreaDystr);
  ASSERT_TRUE(dystr.Seek("b"));
  s.h().terminal.Type("lpg");
  s.h().terminal.Keys({key::kPgDn});
  EXPECT_TRUE(ED_DYSTR(s.rt()));
  dystr.Refresh();
  EXPECT_EQ(dystr.GetText("ADRES"), "b");
  EXPECT_EQ(dystr.GetText("WAZ1"), "LPG     ");
  // Esc leaves the row as it was.
  s.h().terminal.Type("xx");
  s.h().terminal.Keys({key::kEsc});
  EXPECT_FALSE(ED_DYSTR(s.rt()));
  dystr.Refresh();
  EXPECT_EQ(dystr.GetText("WAZ1"), "LPG     ");
}

class PresetTest : public ::testing::Test {
 protected:
  PresetTest() : s_(TwoDispensers()) {}
  std::string Message() {
    return s_.h().Row(17);
  }
  SimStation s_;
};

TEST_F(PresetTest, SendsTheAmountToTheNamedDispenser) {
  WorkArea& dystr = s_.rt().areas.Select(kAreaDystr);
  ASSERT_TRUE(dystr.Seek("a"));
  std::string shown;
  s_.h().terminal.OnWait([&] {
    if (Message().find("USTAWIONE") != std::string::npos) shown = "USTAWIONE";
  });
  // The number starts as the current row's (1); typed 2, then 123.45.
  s_.h().terminal.Keys({'2', key::kEnter, '1', '2', '3', '.', '4', '5', key::kEnter});
  EXPECT_TRUE(PROG_D(s_.rt()));
  EXPECT_EQ(s_.Commands('b'), "D012345");
  EXPECT_EQ(shown, "USTAWIONE");
  EXPECT_EQ(s_.Row('b').GetNumber("KWOTA"), 123.45);
  EXPECT_EQ(s_.rt().areas.Select(kAreaDystr).GetText("ADRES"), "b");
}

TEST_F(PresetTest, ZeroIsNotAnAmountAndEscSendsNothing) {
  s_.h().terminal.Keys({key::kEnter, key::kEnter, key::kEnter, key::kEsc});
  EXPECT_TRUE(PROG_D(s_.rt()));
  EXPECT_EQ(s_.Commands('a'), "");
}

TEST_F(PresetTest, AnUnknownNumberIsReportedAndTheRowKept) {
  WorkArea& dystr = s_.rt().areas.Select(kAreaDystr);
  ASSERT_TRUE(dystr.Seek("b"));
  const Screen before = s_.h().screen();
  std::string shown;
  s_.h().terminal.OnWait([&] {
    if (Message().find("Nie ma dystrybutora 7") != std::string::npos) shown = "yes";
  });
  s_.h().terminal.Keys({'7', key::kEnter, '5', key::kEnter});
  PROG_D(s_.rt());
  EXPECT_EQ(shown, "yes");
  EXPECT_EQ(s_.Commands('a') + s_.Commands('b'), "");
  EXPECT_EQ(dystr.GetText("ADRES"), "b");
  for (int r = 0; r < kScreenRows; ++r) EXPECT_EQ(s_.h().screen().Row(r), before.Row(r)) << r;
}

TEST_F(PresetTest, ASilentDispenserIsAProblemAndTheAmountStaysInTheRow) {
  s_.forecourt().AddFault({'a', sim::FaultKind::kSilent, 0, sim::kForever});
  int64_t at = -1;
  s_.h().terminal.OnWait([&] {
    if (at < 0 && Message().find("Jakis problem") != std::string::npos) {
      at = s_.h().clock.ElapsedMs();
    }
  });
  s_.h().terminal.Keys({'1', key::kEnter, '5', key::kEnter});
  const int64_t started = s_.h().clock.ElapsedMs();
  PROG_D(s_.rt());
  EXPECT_EQ(s_.Row('a').GetNumber("KWOTA"), 5);
  // The form was confirmed at once; the answer was awaited for the pause
  // and the whole period (virtual time).
  EXPECT_GE(at - started, 1050);
  EXPECT_LT(at - started, 1300);
}

}  // namespace
}  // namespace stacja
