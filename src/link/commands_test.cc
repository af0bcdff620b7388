// The dispenser commands on a scripted line, in virtual time, against the
// station's real tables: the bytes each command puts on the bus and what it
// writes into the dispenser row, whatever the dispenser answers.

#include "link/commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/dbf_table.h"
#include "tables/init_dbf.h"
#include "tables/net.h"
#include "link/channel.h"
#include "link/frames.h"
#include "platform/fake/fake_link_factory.h"
#include "console/headless_console.h"
#include "platform/fake/lock_peer.h"
#include "platform/fake/scripted_link.h"
#include "platform/fake/temp_dir.h"
#include "sim/frame.h"

namespace stacja {
namespace {

// A command's return value is compared with kSilentSerial when nothing is scripted, because an
// unanswered exchange returns these four NUL bytes rather than an empty string.
const std::string kAckText(1, kAck);
const std::string kNakText(1, kNak);
const std::string kSilentSerial(4, '\0');  // what a silent second leaves

// A read command's reply: STX, "0", letter and data, checksum, ETX.
std::string Reply(const std::string& letter_and_data) {
  return Frame(letter_and_data, kEtx);
}

// The same reply with a wrong first checksum digit.
std::string Garbled(const std::string& letter_and_data) {
  std::string reply = Reply(letter_and_data);
  // The byte before ETX and the one before it are the two checksum characters. Swapping '0' and
  // '8', and turning any other character into '0', always changes the first one, so the frame
  // stays well formed but its checksum no longer matches.
  char& digit = reply[reply.size() - 3];
  digit = digit == '0' ? '8' : '0';
  return reply;
}

// A station with its tables, the fuel "ON" (store 2, index ON-001), and
// dispenser b's nozzles 1 and 3 on fuels "PB98" (not in the fuel table) and
// "ON"; its link is a scripted serial line.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Throwing turns any attempt to end the process into a test failure, so the test binary keeps
    // running.
    rt_.exit_process = [](int) {
      throw std::runtime_error("the program ended");
    };
    links_.AddSerial("/dev/ttyS0", line_);
    rt_.links = &links_;
    ASSERT_TRUE(INIT_DBF(rt_));
    // Port 1 must open over the scripted line registered above, so every later command's bytes
    // land in line_.
    ASSERT_EQ(INIT_COM(rt_, 1), 0);
    WorkArea& paliwo = rt_.areas.Select(kAreaPaliwo);
    // The fuel record's fields are filled after ADD_REC and released with Unlock, which leaves the
    // table free for the commands' own REC_LOCK.
    ASSERT_TRUE(ADD_REC(rt_, 1));
    ASSERT_TRUE(paliwo.ReplaceText("PALIWO", "ON").ok());
    ASSERT_TRUE(paliwo.ReplaceText("MAG", "2").ok());
    ASSERT_TRUE(paliwo.ReplaceText("INDEKS", "ON-001").ok());
    paliwo.Unlock();
    SetRow({{"WAZ1", "PB98"}, {"WAZ3", "ON"}});
  }

  // The dispenser answers the next command's frame with reply, delay_ms
  // after it (the address byte before it gets no answer).
  void Answer(const std::string& reply, int64_t delay_ms = 10) {
    // Exchange puts the address byte on the line first and the frame second. The empty reply uses
    // up the address byte's write, so the real reply answers the frame.
    line_->ReplyOnWrite("");
    line_->ReplyOnWrite(reply, delay_ms);
  }

  // Dispenser b's row, current in the dispenser table.
  WorkArea& Row() {
    WorkArea& dystr = rt_.areas.Select(kAreaDystr);
    // EXPECT rather than ASSERT, because a function that returns a reference cannot use ASSERT; a
    // missing row still fails the test.
    EXPECT_TRUE(dystr.Seek("b"));
    return dystr;
  }
  void SetRow(
      std::initializer_list<std::pair<const char*, std::string>> text,
      std::initializer_list<std::pair<const char*, double>> numbers = {}) {
    WorkArea& row = Row();
    // The fixture writes under the same record lock the commands take.
    ASSERT_TRUE(REC_LOCK(rt_, 1));
    for (const auto& [name, value] : text)
      ASSERT_TRUE(row.ReplaceText(name, value).ok());
    for (const auto& [name, value] : numbers)
      ASSERT_TRUE(row.ReplaceNumber(name, value).ok());
    row.Unlock();
  }
  // Positions the dispenser table on b and, as callers may, leaves another
  // area selected; the command must come back to it.
  void Ready() {
    Row();
    // Leaving the fuel table selected lets ExpectCallersAreaBack prove that DispenserRow's
    // destructor restored the caller's area.
    rt_.areas.Select(kAreaPaliwo);
  }
  void ExpectCallersAreaBack(const char* what) {
    EXPECT_EQ(rt_.areas.selected(), kAreaPaliwo) << what;
  }
  // The bytes put on the bus since the last call, control bytes spelled out.
  std::string Written() {
    std::string all = line_->written();
    // Only bytes after written_seen_ are returned. Each test calls Written() once before the
    // command to discard earlier traffic, for example the writes from SetUp.
    std::string fresh = all.substr(written_seen_);
    written_seen_ = all.size();
    return sim::Printable(fresh);
  }
  uint32_t CdowRows() {
    const int selected = rt_.areas.selected();
    const uint32_t rows = rt_.areas.Select(kAreaCdow).LastRec();
    // The caller's selection is restored so that counting rows cannot mask or cause a wrong-area
    // failure.
    rt_.areas.Select(selected);
    return rows;
  }
  int64_t Elapsed() {
    const int64_t now = h_.clock.ElapsedMs();
    // This measures virtual time between calls, so waiting periods are checked without real
    // sleeping.
    const int64_t elapsed = now - elapsed_seen_;
    elapsed_seen_ = now;
    return elapsed;
  }

  ScopedStationDir dir_;
  HeadlessConsole h_;
  // rt_ and line_ bind to h_'s console and clock, so they must be declared after h_. Members are
  // built in declaration order.
  LinkContext rt_{h_.console, h_.clock};
  FakeLinkFactory links_;
  std::shared_ptr<ScriptedLink> line_ =
      std::make_shared<ScriptedLink>(h_.clock);
  size_t written_seen_ = 0;
  int64_t elapsed_seen_ = 0;
};

// nullopt: the dispenser does not answer.
using Answered = std::optional<std::string>;

TEST_F(CommandsTest, StatusStoresReplyPositionsFourAndFive) {
  const struct {
    const char* what;
    Answered reply;
    std::string status;
  } cases[] = {
      {"idle", Reply("A01"), "01"},
      {"fuelling, first character 1", Reply("A10"), "10"},
      {"a reply of ACK alone", kAckText, "  "},
      // Control bytes never reach the shared table (the sales program shows
      // STATUS): a silent serial line leaves NUL at position 4, a garbled
      // reply may carry STX or ESC there.
      {"a silent dispenser", std::nullopt, kNoSignalStatus},
      {"STX and ESC in the code", std::string("\x02" "0A\x02\x1b" "00\x03"), kNoSignalStatus},
      {"a byte above the ASCII range", std::string("\x02" "0A0\xb3" "00\x03"), kNoSignalStatus},
  };
  // With no reply the line stays silent. The reply is padded with ten blanks, so the four NULs
  // become position 4 = NUL and position 5 = blank; the NUL turns STATUS into kNoSignalStatus. A
  // lone ACK pads to blanks at positions 4 and 5, which are printable and stored as "  ".
  for (const auto& c : cases) {
    // STATUS is reset to "xx" so that a case which stores nothing would show up as a failure.
    SetRow({{"STATUS", "xx"}});
    if (c.reply) Answer(*c.reply);
    Written();
    Ready();
    EXPECT_EQ(STER_AA(rt_, 1, "b"), c.reply.value_or(kSilentSerial)) << c.what;
    ExpectCallersAreaBack(c.what);
    // STER_AA passes true to Exchange, and the written bytes end with a closing ACK.
    EXPECT_EQ(Written(), "b<STX>0AA30<ETB><ACK>") << c.what;
    EXPECT_EQ(sim::Printable(Row().GetText("STATUS")), sim::Printable(c.status))
        << c.what;
  }
}

TEST_F(CommandsTest, StatusOfAPortNotOpenIsBlankAfterTheFullPeriod) {
  SetRow({{"STATUS", "01"}});
  ASSERT_TRUE(COM_CLOSE(rt_, 1));
  Written();
  Elapsed();
  Ready();
  EXPECT_EQ(STER_AA(rt_, 1, "b"), "");
  // The command still waits out the whole one-second period although nothing reaches the wire.
  EXPECT_EQ(Elapsed(), 50 + 1000);
  EXPECT_EQ(Written(), "");
  // An empty reply pads to blanks only, so positions 4 and 5 give "  ", which overwrites the
  // earlier "01".
  EXPECT_EQ(Row().GetText("STATUS"), "  ");
}

TEST(ReadingOfTest, TakesOnlyAWellFormedReply) {
  const std::string stx(1, kStx), etx(1, kEtx);
  const struct {
    const char* what;
    std::string reply;
    char letter;
    size_t digits;
    std::optional<std::string> data;
  } cases[] = {
      {"nozzle", Reply("I3"), 'I', 1, "3"},
      {"litres", Reply("C012345"), 'C', 6, "012345"},
      {"bytes after ETX", Reply("D004590") + kAckText + "x", 'D', 6, "004590"},
      {"refused", kNakText, 'C', 6, std::nullopt},
      {"silent", kSilentSerial, 'C', 6, std::nullopt},
      {"nothing at all", "", 'I', 1, std::nullopt},
      {"another letter", Reply("D012345"), 'C', 6, std::nullopt},
      {"a non-digit, checksum right", Reply("C01234A"), 'C', 6, std::nullopt},
      {"a wrong checksum", Garbled("C012345"), 'C', 6, std::nullopt},
      // CHECKSUM("0I3") is "4A".
      {"a lower-case checksum", stx + "0I34a" + etx, 'I', 1, std::nullopt},
      {"a digit short", Reply("C01234"), 'C', 6, std::nullopt},
      {"a digit too many", Reply("C0123456"), 'C', 6, std::nullopt},
      {"cut short before ETX", Reply("C012345").substr(0, 11), 'C', 6,
       std::nullopt},
      {"ETB for ETX", Frame("C012345", kEtb), 'C', 6, std::nullopt},
      {"no STX", Reply("C012345").substr(1) + etx, 'C', 6, std::nullopt},
      {"another station", stx + "1C012345" + CHECKSUM("1C012345") + etx, 'C', 6,
       std::nullopt},
  };
  for (const auto& c : cases) {
    // The default check_sum is true. A reading must fit exactly: "C01234" is 11 bytes, short of
    // the 12 that six digits need, and "C0123456" has a checksum character where ETX must stand.
    // The checksum comparison is case-sensitive, so "4a" fails against "4A".
    EXPECT_EQ(ReadingOf(c.reply, c.letter, c.digits), c.data) << c.what;
  }
  // Without the checksum check a wrong checksum passes, nothing else does.
  EXPECT_EQ(ReadingOf(Garbled("C012345"), 'C', 6, /*check_sum=*/false), "012345");
  EXPECT_EQ(ReadingOf(Reply("C01234A"), 'C', 6, /*check_sum=*/false), std::nullopt);
  EXPECT_EQ(ReadingOf(kNakText, 'C', 6, /*check_sum=*/false), std::nullopt);
}

TEST_F(CommandsTest, ReplyChecksumKeyDecidesWhetherGarbledLitresAreTaken) {
  const struct {
    const char* ini;
    double litres;
  } cases[] = {
      {"", 12.50},  // the check on: the row keeps what it had
      {"[System]\r\nReplyChecksum=NO\r\n", 123.45},
  };
  for (const auto& c : cases) {
    // INIT_COM runs again after each file is written, so the port takes the ReplyChecksum key from
    // this vat.ini.
    dir_.WriteFile("vat.ini", c.ini);
    ASSERT_EQ(INIT_COM(rt_, 1), 0);
    SetRow({{"LITRY", "12.50"}});
    Answer(Garbled("C012345"));
    Ready();
    STER_AC(rt_, 1, "b");
    EXPECT_DOUBLE_EQ(Row().GetNumber("LITRY"), c.litres) << c.ini;
  }
}

TEST_F(CommandsTest, ActiveNozzleFillsItsFuelFromTheRowAndTheFuelTable) {
  const struct {
    const char* what;
    Answered reply;
    std::string returned, nozzle, waz, mag, indeks;
  } cases[] = {
      {"nozzle 3 on a known fuel", Reply("I3"), "3", "3", "ON", "2", "ON-001"},
      {"nozzle 1 on a fuel missing from the fuel table", Reply("I1"), "1", "1",
       "PB98", "", ""},
      {"no nozzle lifted", Reply("I0"), "0", "0", "", "", ""},
      {"nozzle 9 has no WAZ field", Reply("I9"), "9", "9", "", "", ""},
      {"nozzle 2 with an empty WAZ2", Reply("I2"), "2", "2", "", "", ""},
      // No reading: the row keeps what it held.
      {"refused", kNakText, " ", "7", "OLD", "9", "OLD-IDX"},
      {"silent", std::nullopt, std::string(1, '\0'), "7", "OLD", "9",
       "OLD-IDX"},
      {"a wrong checksum", Garbled("I3"), "3", "7", "OLD", "9", "OLD-IDX"},
  };
  // A reading first blanks WAZ, MAG and INDEKS. Nozzle 0 stops there because it lies outside 1-9.
  // Nozzle 9 stops there because the row has no WAZ9 field. Nozzle 1 gets WAZ "PB98" but no MAG or
  // INDEKS, because the fuel table's Seek fails.
  for (const auto& c : cases) {
    // These old values show that a reply with no reading leaves the row untouched.
    SetRow({{"NR_WEZA", "7"},
            {"WAZ", "OLD"},
            {"MAG", "9"},
            {"INDEKS", "OLD-IDX"}});
    if (c.reply) Answer(*c.reply);
    Written();
    Ready();
    // The return value is the raw reply's position 4 even when nothing is stored. A garbled I3
    // still returns "3", and a NAK pads to a blank.
    EXPECT_EQ(STER_AI(rt_, 1, "b"), c.returned) << c.what;
    ExpectCallersAreaBack(c.what);
    EXPECT_EQ(Written(), "b<STX>0AI38<ETX><ACK>") << c.what;
    WorkArea& row = Row();
    EXPECT_EQ(row.GetText("NR_WEZA"), c.nozzle) << c.what;
    EXPECT_EQ(row.GetTrimmed("WAZ"), c.waz) << c.what;
    EXPECT_EQ(row.GetTrimmed("MAG"), c.mag) << c.what;
    EXPECT_EQ(row.GetTrimmed("INDEKS"), c.indeks) << c.what;
  }
}

TEST_F(CommandsTest, LitresAndValueAreReadFromPositionsFourToNine) {
  const struct {
    const char* what;
    bool litres;  // STER_AC, else STER_AD
    Answered reply;
    double stored;
  } cases[] = {
      {"litres", true, Reply("C012345"), 123.45},
      {"value", false, Reply("D004590"), 45.90},
      {"most litres the wire carries", true, Reply("C999999"), 9999.99},
      // No reading: the row keeps what it held.
      {"litres refused", true, kNakText, 77.77},
      {"value of a silent dispenser", false, std::nullopt, 88.88},
      {"litres with a wrong checksum", true, Garbled("C012345"), 77.77},
      {"value with a wrong checksum", false, Garbled("D004590"), 88.88},
      {"litres answered as a value", true, Reply("D004590"), 77.77},
  };
  // Leading zeros are skipped before the digits are read as hundredths: "012345" becomes 12345 /
  // 100 = 123.45, "004590" becomes 45.90, and "999999", the largest six digits, becomes 9999.99.
  for (const auto& c : cases) {
    SetRow({}, {{"LITRY", 77.77}, {"WARTOSC", 88.88}});
    if (c.reply) Answer(*c.reply);
    Written();
    Ready();
    EXPECT_TRUE(c.litres ? STER_AC(rt_, 1, "b") : STER_AD(rt_, 1, "b"))
        << c.what;
    ExpectCallersAreaBack(c.what);
    EXPECT_EQ(Written(),
              c.litres ? "b<STX>0AC32<ETX><ACK>" : "b<STX>0AD35<ETX><ACK>")
        << c.what;
    WorkArea& row = Row();
    EXPECT_DOUBLE_EQ(row.GetNumber(c.litres ? "LITRY" : "WARTOSC"), c.stored)
        << c.what;
    // Each command writes only its own field; the other field must keep its seeded value.
    EXPECT_DOUBLE_EQ(row.GetNumber(c.litres ? "WARTOSC" : "LITRY"),
                     c.litres ? 88.88 : 77.77)
        << c.what << ": the other field";
  }
}

TEST_F(CommandsTest, ReleaseClearsTheBlockMarkAndLeavesAFuellingInTheRow) {
  // The row's fuelling and document fields, then the block mark, blanks
  // trimmed.
  auto fields = [](const WorkArea& row) {
    std::string out;
    for (const char* f :
         {"NR_WEZA", "WAZ", "MAG", "INDEKS", "LITRY", "WARTOSC", "KWOTA", "RD",
          "NRD", "CZAS", "ODB", "OPERATOR", "B"}) {
      std::string value = row.GetTrimmed(f);
      out += value.erase(0, value.find_first_not_of(' ')) + "|";
    }
    return out;
  };
  // WARTOSC is litres × 6 (12.50 gives 75.00). The block mark B is the empty last field, because
  // release clears only B when LITRY is above 0.
  const std::string held =
      "3|ON|2|ON-001|12.50|75.00|100.00|PAR|17|12:00:00|X|1||";
  const struct {
    const char* what;
    double litres;
    Answered reply;
    std::string row;
  } cases[] = {
      {"litres in the row", 12.50, kAckText, held},
      {"the dispenser does not answer", 12.50, std::nullopt, held},
      {"nothing fuelled", 0, kAckText, "||||0.00|0.00|0.00|||||||"},
  };
  // A row with litres above 0 keeps its fuelling whether or not the dispenser answers. With LITRY
  // 0 the row goes to ClearFuelling and every field is blanked or zeroed.
  for (const auto& c : cases) {
    SetRow({{"NR_WEZA", "3"},
            {"WAZ", "ON"},
            {"MAG", "2"},
            {"INDEKS", "ON-001"},
            {"RD", "PAR"},
            {"NRD", "17"},
            {"CZAS", "12:00:00"},
            {"ODB", "X"},
            {"OPERATOR", "1"},
            {"B", "B"}},
           {{"LITRY", c.litres}, {"WARTOSC", c.litres * 6}, {"KWOTA", 100}});
    const uint32_t before = CdowRows();
    if (c.reply) Answer(*c.reply);
    Written();
    Ready();
    EXPECT_TRUE(STER_B0(rt_, 1, "b")) << c.what;
    ExpectCallersAreaBack(c.what);
    // STER_B0 passes false to Exchange, so no closing ACK is sent.
    EXPECT_EQ(Written(), "b<STX>0B042<ETX>") << c.what << ": no closing ACK";
    // The poll step records a fuelling, not the release.
    EXPECT_EQ(CdowRows(), before) << c.what;
    Row().Refresh();
    EXPECT_EQ(fields(Row()), c.row) << c.what;
  }
}

TEST_F(CommandsTest, BlockMarksTheRowWhateverTheAnswer) {
  // STER_B1 ignores the reply, so ACK, NAK and silence all leave B = "B".
  for (const Answered& reply :
       {Answered(kAckText), Answered(kNakText), Answered()}) {
    const std::string what = sim::Printable(reply.value_or("silent"));
    SetRow({{"B", " "}});
    if (reply) Answer(*reply);
    Written();
    Ready();
    EXPECT_TRUE(STER_B1(rt_, 1, "b")) << what;
    ExpectCallersAreaBack(what.c_str());
    EXPECT_EQ(Written(), "b<STX>0B143<ETX>") << what;
    EXPECT_EQ(Row().GetText("B"), "B") << what;
  }
}

TEST_F(CommandsTest, PresetSendsSixDigitsAndStoresTheAmountWhateverTheAnswer) {
  const struct {
    double amount;
    Answered reply;
    std::string frame;
  } cases[] = {
      {50, kAckText, "<STX>0D00500071<ETX>"},
      {50, std::nullopt, "<STX>0D00500071<ETX>"},
      {123.45, kNakText, "<STX>0D01234575<ETX>"},
  };
  // QVKENA(amount, 7) loses the point and gives six digits: 50 becomes "  50.00", then "005000";
  // 123.45 becomes "012345". KWOTA is stored even after a NAK or silence.
  for (const auto& c : cases) {
    SetRow({}, {{"KWOTA", 0}});
    if (c.reply) Answer(*c.reply);
    Written();
    Ready();
    EXPECT_EQ(STER_D(rt_, 1, "b", c.amount), c.reply.value_or(kSilentSerial))
        << c.frame;
    ExpectCallersAreaBack(c.frame.c_str());
    EXPECT_EQ(Written(), "b" + c.frame) << c.amount;
    EXPECT_DOUBLE_EQ(Row().GetNumber("KWOTA"), c.amount) << c.frame;
  }
}

TEST_F(CommandsTest, UnitPriceFollowsAnAcceptedNozzleSelectionDirectly) {
  const struct {
    const char* what;
    Answered selection, price;
    std::string written, result;
    int64_t elapsed_ms;
  } cases[] = {
      // No address byte and no pause before the price frame.
      {"accepted", kAckText, kAckText,
       "b<STX>0I24B<ETB><STX>0E04597D<ETX><ACK>", kAckText, 50 + 10 + 10},
      {"price refused", kAckText, kNakText,
       "b<STX>0I24B<ETB><STX>0E04597D<ETX><ACK>", kNakText, 50 + 10 + 10},
      {"selection refused", kNakText, std::nullopt, "b<STX>0I24B<ETB>",
       kNakText, 50 + 10},
      {"selection unanswered", std::nullopt, std::nullopt, "b<STX>0I24B<ETB>",
       kSilentSerial, 50 + 1004},
  };
  // The price 4.59 goes out as "0459". After an accepted selection the elapsed time is 50 ms plus
  // two 10 ms answer delays, because no period is waited before the price frame. A refused
  // selection returns its NAK and no price frame is sent.
  for (const auto& c : cases) {
    if (c.selection) Answer(*c.selection);
    // Only one scripted reply is needed here, because the price frame is not preceded by an
    // address byte.
    if (c.price) line_->ReplyOnWrite(*c.price, 10);
    Written();
    Elapsed();
    EXPECT_EQ(sim::Printable(STER_E(rt_, 1, "b", 2, 4.59)),
              sim::Printable(c.result))
        << c.what;
    EXPECT_EQ(Elapsed(), c.elapsed_ms) << c.what;
    EXPECT_EQ(Written(), c.written) << c.what;
  }
}

TEST_F(CommandsTest, APriceBeyondFourDigitsPutsNothingOnTheWire) {
  const struct {
    double price;
    const char* written;
  } cases[] = {
      {99.99, "b<STX>0I24B<ETB><STX>0E999975<ETX><ACK>"},
      {100.00, ""},
      {999.99, ""},
      {-1, ""},
  };
  // 99.99 fits as "9999". 100.00 needs six characters in a width of five, so QVKENA gives
  // asterisks and nothing is sent. -1 is rejected by the sign check before any exchange.
  for (const auto& c : cases) {
    // Answers are scripted only for cases that reach the wire, so no unused reply is left over to
    // answer the next case.
    if (*c.written) {
      Answer(kAckText);
      line_->ReplyOnWrite(kAckText, 10);
    }
    Written();
    const std::string reply = STER_E(rt_, 1, "b", 2, c.price);
    EXPECT_EQ(Written(), c.written) << c.price;
    EXPECT_EQ(reply, *c.written ? kAckText : "") << c.price;
  }
}

TEST_F(CommandsTest, ARowLockedElsewhereSkipsTheWriteNotTheExchange) {
  SetRow({{"STATUS", "01"}}, {{"KWOTA", 0}});
  LockPeer peer("dystrybu.dbf");
  // This holds the byte lock of b's record from outside, so the commands' REC_LOCK fails.
  ASSERT_TRUE(peer.Lock(RecordLockOffset(Row().RecNo()), 1));
  Answer(Reply("A00"));
  Written();
  Ready();
  EXPECT_EQ(STER_AA(rt_, 1, "b"), Reply("A00"));
  Answer(kAckText);
  Ready();
  EXPECT_EQ(STER_D(rt_, 1, "b", 50), kAckText);
  ExpectCallersAreaBack("STER_D");
  EXPECT_EQ(Written(), "b<STX>0AA30<ETB><ACK>b<STX>0D00500071<ETX>");
  WorkArea& row = Row();
  row.Refresh();
  // Both exchanges still went out, but STATUS keeps "01" and KWOTA stays 0, even though STER_D
  // otherwise stores the amount whatever the answer.
  EXPECT_EQ(row.GetText("STATUS"), "01");
  EXPECT_DOUBLE_EQ(row.GetNumber("KWOTA"), 0);
}

}  // namespace
}  // namespace stacja
