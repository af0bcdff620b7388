#include "screens/fuel_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"
#include "engine/dbf_table.h"
#include "tables/init_dbf.h"
#include "tables/net.h"
#include "platform/fake/lock_peer.h"
#include "platform/fake/oracle.h"
#include "tests/support/station.h"

namespace stacja {
namespace {

sim::ForecourtConfig OneDispenser() {
  sim::ForecourtConfig config;
  config.dispensers = {{'a', {{"ON", 619, 0}}, {}}};
  return config;
}

struct Fuel {
  const char* paliwo;
  const char* indeks;
  const char* nazwa;
  const char* podatek0;
  double cena2;
};

// Appends fuel rows the way the program does (record numbers in this order).
void AddFuels(Runtime& rt, const std::vector<Fuel>& fuels) {
  WorkArea& paliwo = rt.areas.Select(kAreaPaliwo);
  for (const Fuel& f : fuels) {
    ASSERT_TRUE(ADD_REC(rt, 1));
    (void)paliwo.ReplaceText("PALIWO", f.paliwo);
    (void)paliwo.ReplaceText("MAG", "1");
    (void)paliwo.ReplaceText("INDEKS", f.indeks);
    (void)paliwo.ReplaceText("NAZWA", f.nazwa);
    (void)paliwo.ReplaceText("PODATEK0", f.podatek0);
    (void)paliwo.ReplaceNumber("CENA2", f.cena2);
    paliwo.Unlock();
  }
  paliwo.GoTop();
}

// The fuel table as python-dbf reads it, in file order, deleted rows left
// out: "PALIWO|MAG|INDEKS|NAZWA|PODATEK0|CENA2" per line, trailing blanks
// stripped.
std::string FuelRows() {
  int code = 0;
  std::string out = RunPython(
      "import dbf\n"
      "t = dbf.Table('paliwo.dbf')\n"
      "t.open(dbf.READ_ONLY)\n"
      "for r in t:\n"
      "    if not dbf.is_deleted(r):\n"
      "        print('|'.join(str(v).rstrip() for v in (r.paliwo, r.mag, "
      "r.indeks, r.nazwa,\n"
      "                                                 r.podatek0, "
      "r.cena2)))\n",
      &code);
  EXPECT_EQ(code, 0) << out;
  return out;
}

std::string Rule(const char* cross) {
  std::string s;
  const int widths[] = {8, 3, 8, 30, 3, 6};
  for (int i = 0; i < 6; ++i) {
    if (i > 0) s += cross;
    for (int j = 0; j < widths[i]; ++j) s += "─";
  }
  return s;
}

TEST(FuelListTest, QueuedEscDrawsTheListOnceAndReturns) {
  SimStation s(OneDispenser());
  AddFuels(s.rt(), {{"ON", "12345678", "OLEJ NAPEDOWY", "23", 5.89},
                    {"LPG", "", "GAZ", "8", 0}});
  s.h().console.Say(16, 63, "x");  // right of the list: left alone
  s.rt().areas.Select(kAreaDystr);
  const int64_t started = s.h().clock.ElapsedMs();
  s.h().console.Keyboard({key::kEsc});
  EXPECT_TRUE(DBU_PALIWO(s.rt()));  // no key scripted: a wait would throw
  EXPECT_EQ(s.rt().areas.selected(), kAreaDystr);
  const std::string blank(63, ' ');
  const std::
      vector<std::string>
          expect =
              {
                  "Paliwo  │Mag│Indeks  │Nazwa                         "
                  "│VAT│CenaB x",
                  Rule("┼"),
                  "LPG     │1  │        │GAZ                           │8  │   "
                  "   ",  // zero price blank
                  "ON      │1  │12345678│OLEJ NAPEDOWY                 │23 │  "
                  "5.89",
                  blank,
                  blank,
                  blank,
                  Rule("┴"),
                  std::string(80, ' '),
              };
  for (int r = 16; r <= 24; ++r) {
    std::string row = s.h().Row(r);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    std::string want = expect[r - 16];
    while (!want.empty() && want.back() == ' ') want.pop_back();
    EXPECT_EQ(row, want) << "row " << r;
  }
  EXPECT_EQ(s.h().screen().AttrAt(18, 10), 0x07);  // no row left highlighted
  EXPECT_EQ(s.h().clock.ElapsedMs(), started);
}

TEST(FuelListTest, AddStoresTheFuelAndRefusesAKnownShortName) {
  const struct {
    const char* typed;
    bool added;
  } cases[] = {{"pb95", true},
               {"on", false}};  // capitals by the picture: "on" is ON
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    SimStation s(OneDispenser());
    AddFuels(s.rt(),
             {{"ON", "", "OLEJ", "23", 5.89}, {"PB98", "", "", "23", 7}});
    WorkArea& paliwo = s.rt().areas.Current();
    paliwo.Skip(1);
    const uint32_t remembered = paliwo.RecNo();
    std::string message;
    s.h().terminal.OnWait([&] {
      if (s.h().Row(17).find("Masz juz taki indeks") != std::string::npos)
        message = "shown";
    });
    s.h().terminal.Type(c.typed);
    s.h().terminal.Keys({key::kEnter, key::kEnter});
    s.h().terminal.Type("4711");
    s.h().terminal.Keys({key::kEnter});
    s.h().terminal.Type("benzyna 95");
    s.h().terminal.Keys({key::kEnter, key::kEnter});  // VAT stays 22
    s.h().terminal.Type("6.19");
    s.h().terminal.Keys({key::kEnter});
    EXPECT_EQ(DOD_PALIWO(s.rt()), c.added);
    EXPECT_EQ(s.h().terminal.bells(), c.added ? 0 : 2);
    EXPECT_EQ(message, c.added ? "" : "shown");
    EXPECT_EQ(s.h().Row(24), std::string(80, ' '));  // the entry line cleared
    EXPECT_FALSE(s.h().console.CursorVisible());
    if (c.added) {
      EXPECT_EQ(FuelRows(),
                "ON|1||OLEJ|23|5.89\nPB98|1|||23|7.0\nPB95|1|4711|BENZYNA "
                "95|22|6.19\n");
      EXPECT_FALSE(paliwo.HoldsLock());
    } else {
      EXPECT_EQ(FuelRows(), "ON|1||OLEJ|23|5.89\nPB98|1|||23|7.0\n");
      EXPECT_EQ(paliwo.RecNo(), remembered);  // back on the row it was on
    }
  }
}

TEST(FuelListTest, VatCodeRule) {
  const struct {
    const char* code;
    bool accepted;
  } cases[] = {
      {"ZW", true},  {"23", true},  {"0 ", true},  {" 7", true}, {"  ", true},
      {"24", false}, {"99", false}, {"-1", false}, {"5%", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VatCodeAccepted(c.code), c.accepted) << c.code;
}

TEST(FuelListTest, Vat24CannotBeLeft) {
  SimStation s(OneDispenser());
  s.rt().areas.Select(kAreaPaliwo);
  // Had 24 been accepted, "23" would have gone into the price.
  s.h().terminal.Type("lpg");
  s.h().terminal.Keys({key::kEnter, key::kEnter, key::kEnter, key::kEnter,
                       key::kCtrlY, '2', '4', key::kEnter, key::kCtrlY, '2',
                       '3', key::kEnter, key::kEnter});
  EXPECT_TRUE(DOD_PALIWO(s.rt()));
  EXPECT_EQ(FuelRows(), "LPG|1|||23|0.0\n");
}

TEST(FuelListTest, EditChangesTheRowButNotItsShortName) {
  SimStation s(OneDispenser());
  AddFuels(s.rt(), {{"ON", "", "OLEJ", "23", 5.89}});
  std::string shown;
  s.h().terminal.OnWait([&] { shown = s.h().screen().Text(24, 0, 8); });
  // Warehouse, index, name, VAT, price: the price changed.
  s.h().terminal.Keys({key::kEnter, key::kEnter, key::kEnter, key::kEnter});
  s.h().terminal.Type("6.49");
  s.h().terminal.Keys({key::kEnter});
  EXPECT_TRUE(ED_PALIWO(s.rt()));
  EXPECT_EQ(shown, "ON      ");
  EXPECT_EQ(FuelRows(), "ON|1||OLEJ|23|6.49\n");
  // Esc leaves the row as it was.
  s.h().terminal.Type("2");
  s.h().terminal.Keys({key::kEsc});
  EXPECT_FALSE(ED_PALIWO(s.rt()));
  EXPECT_EQ(FuelRows(), "ON|1||OLEJ|23|6.49\n");
}

TEST(FuelListTest, DeleteNeedsThePasswordAndTriesTheLockForThreeSeconds) {
  const struct {
    std::vector<const char*> passwords;
    bool lock_held;
    const char* rows_left;
    const char* first_shown;
    int64_t list_waits_again_at;  // ms
  } cases[] = {
      {{"zle", "zle2"},
       false,
       "ON|1||OLEJ|23|5.89\nLPG|1||GAZ|8|2.99\n",
       "LPG",
       0},
      {{"belmot"}, false, "ON|1||OLEJ|23|5.89\n", "ON ", 0},
      {{"belmot"},
       true,
       "ON|1||OLEJ|23|5.89\nLPG|1||GAZ|8|2.99\n",
       "LPG",
       3000},
  };
  for (const auto& c : cases) {
    SimStation s(OneDispenser());
    AddFuels(s.rt(),
             {{"ON", "", "OLEJ", "23", 5.89}, {"LPG", "", "GAZ", "8", 2.99}});
    LockPeer other("paliwo.dbf");
    if (c.lock_held) {
      ASSERT_TRUE(other.Lock(RecordLockOffset(2), 1));  // LPG, shown first
    }
    s.h().terminal.Keys({key::kF8, key::kEnter});
    for (const char* p : c.passwords) {
      s.h().terminal.Type(p);
      s.h().terminal.Keys({key::kEnter});
    }
    // Esc later: the lock attempts' waits would take a key already there.
    s.h().terminal.KeyAfter(5000, key::kEsc);
    const int64_t started = s.h().clock.ElapsedMs();
    int64_t last_wait = -1;
    s.h().terminal.OnWait(
        [&] { last_wait = s.h().clock.ElapsedMs() - started; });
    DBU_PALIWO(s.rt());
    EXPECT_EQ(FuelRows(), c.rows_left);
    EXPECT_EQ(last_wait, c.list_waits_again_at);
    // After a deletion the next row moves up under the cursor.
    EXPECT_EQ(s.h().screen().Text(18, 0, 3), c.first_shown);
  }
}

TEST(FuelListTest, EnterAddsOnlyOnAnEmptyList) {
  const struct {
    bool empty;
    const char* rows;
  } cases[] = {
      {true, "ON|1|||22|0.0\n"},
      {false, "PB|1|||23|1.0\n"},  // the typed keys went nowhere
  };
  for (const auto& c : cases) {
    SimStation s(OneDispenser());
    if (!c.empty) AddFuels(s.rt(), {{"PB", "", "", "23", 1}});
    s.h().terminal.Keys({key::kEnter});
    s.h().terminal.Type("on");
    s.h().terminal.Keys({key::kPgDn, key::kEsc});
    DBU_PALIWO(s.rt());
    EXPECT_EQ(FuelRows(), c.rows);
    EXPECT_FALSE(s.h().terminal.KeysLeft());
  }
}

}  // namespace
}  // namespace stacja

namespace stacja {
namespace {

TEST(FuelListTest, F5ShowsTheNewFuelAtOnceWithTheCursorOnIt) {
  SimStation s(OneDispenser());
  AddFuels(s.rt(), {{"ON", "", "OLEJ", "23", 5.89}});
  // What the list shows at the first wait after the new fuel is stored.
  std::vector<std::string> rows;
  Attr lit_on = 0, lit_new = 0;
  bool stored = false;
  s.h().terminal.OnWait([&] {
    if (!stored && s.h().Row(24).find("6.19") != std::string::npos) stored = true;
    if (stored && rows.empty() && s.h().Row(24).find("6.19") == std::string::npos) {
      for (int r = 18; r <= 19; ++r) rows.push_back(s.h().Row(r).substr(0, 12));
      lit_on = s.h().screen().AttrAt(18, 2);
      lit_new = s.h().screen().AttrAt(19, 2);
    }
  });
  s.h().terminal.Keys({key::kF5});
  s.h().terminal.Type("pb95");
  s.h().terminal.Keys({key::kEnter, key::kEnter, key::kEnter, key::kEnter, key::kEnter});
  s.h().terminal.Type("6.19");
  s.h().terminal.Keys({key::kEnter, key::kEsc});
  EXPECT_TRUE(DBU_PALIWO(s.rt()));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "ON      │1");
  EXPECT_EQ(rows[1], "PB95    │1");
  EXPECT_EQ(lit_new, 0x70) << "the cursor is not on the new fuel";
  EXPECT_EQ(lit_on, 0x07);
}

}  // namespace
}  // namespace stacja
