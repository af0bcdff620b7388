// Reply collection and whole exchanges on a scripted line, in virtual time:
// where a collection ends (terminator, period, the flood bound), which
// bytes it takes, and what a silent line leaves in the reply.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "link/channel.h"
#include "link/frames.h"
#include "platform/fake/fake_link_factory.h"
#include "console/headless_console.h"
#include "platform/fake/scripted_link.h"
#include "platform/fake/temp_dir.h"
#include "sim/frame.h"

namespace stacja {
namespace {

constexpr LocalTime kMorning{2026, 6, 15, 10, 0, 0, 0};
constexpr int64_t kPauseMs = 50;  // from the address byte to the frame

// A reply as a dispenser sends it: STX, "0", the text, its checksum and the
// terminator.
std::string Reply(const std::string& text, char terminator) {
  return Frame(text, terminator);
}

const std::string kStatus = Reply("A00", kEtx);
const std::string kStatusEtb = Reply("A00", kEtb);
const std::string kZero(1, '\0');

// Port 1 of a station on virtual time: a scripted serial line, or in proxy
// mode a scripted connection to the proxy.
class Line {
 public:
  explicit Line(bool proxy = false, const LocalTime& start = kMorning) {
    h_.clock.SetLocalTime(start);
    rt_.links = &links_;
    if (proxy) {
      dir_.WriteFile("vat.ini",
                     "[System]\r\nSerProxy=YES\r\nCom1IpAddr=CLIENT\r\n"
                     "Com1IpPort=5001\r\n");
      links_.AddTcp("127.0.0.1", 5001, far_end_);
    } else {
      links_.AddSerial("/dev/ttyS0", far_end_);
    }
  }

  bool Open() {
    return COM_OPEN(rt_, 1, 1000, 1000) && COM_INIT(rt_, 1, 9600, "E", 7, 2);
  }
  // Bytes the device sends, at_ms after the frame of the next exchange
  // reaches it (the exchange sends its address byte, pauses, then the frame).
  void Send(const std::string& bytes, int64_t at_ms, int64_t spacing_ms = 0) {
    far_end_->Arrive(bytes, kPauseMs + at_ms, spacing_ms);
  }
  // One status exchange without the closing ACK; *end_ms: when the
  // collection ended, from the moment the frame went out.
  std::string Exchange(int64_t* end_ms) {
    const int64_t start = h_.clock.ElapsedMs();
    std::string reply = stacja::Exchange(rt_, 1, "a", kFrameAA, 100, false);
    *end_ms = h_.clock.ElapsedMs() - start - kPauseMs;
    return reply;
  }

  LinkContext& rt() { return rt_; }
  FakeClock& clock() { return h_.clock; }
  ScriptedLink& far_end() { return *far_end_; }

 private:
  ScopedStationDir dir_;
  HeadlessConsole h_;
  FakeLinkFactory links_;
  std::shared_ptr<ScriptedLink> far_end_ =
      std::make_shared<ScriptedLink>(h_.clock);
  LinkContext rt_{h_.console, h_.clock};
};

struct Piece {
  std::string bytes;
  int64_t at_ms;  // after the frame
  int64_t spacing_ms = 0;
};

struct CollectionCase {
  const char* what;
  std::vector<Piece> sent;
  std::string reply;
  int64_t end_ms;   // from the frame
  size_t left = 0;  // bytes the collection did not take
};

void RunCollectionCases(bool proxy, const std::vector<CollectionCase>& cases) {
  for (const CollectionCase& c : cases) {
    Line line(proxy);
    ASSERT_TRUE(line.Open());
    for (const Piece& p : c.sent) line.Send(p.bytes, p.at_ms, p.spacing_ms);
    int64_t end_ms = -1;
    const std::string reply = line.Exchange(&end_ms);
    EXPECT_EQ(sim::Printable(reply), sim::Printable(c.reply)) << c.what;
    EXPECT_EQ(end_ms, c.end_ms) << c.what;
    EXPECT_EQ(line.far_end().unread(), c.left) << c.what;
  }
}

TEST(ReplyCollectionTest, SerialLineEndsAtATerminatorOrWithThePeriod) {
  RunCollectionCases(
      false,
      {
          // Each read of a silent line gives up after 251 ms with a 0x00.
          {"nothing comes", {}, std::string(4, '\0'), 1004},
          {"status reply ends at ETX", {{kStatus, 20}}, kStatus, 20},
          {"bytes already waiting after the ETX are appended",
           {{kStatus + "\x06", 20}},
           kStatus + "\x06",
           20},
          {"a byte that comes after the ETX was taken is left",
           {{kStatus, 20}, {"z", 40}},
           kStatus,
           20,
           1},
          // Appended bytes that end without a terminator: the collection
          // goes on for the period.
          {"garbage waiting after the ETX",
           {{kStatus + "xy", 20}},
           kStatus + "xy" + std::string(4, '\0'),
           1024},
          {"a reply ending with ETB is collected for the full second",
           {{kStatusEtb, 20}},
           kStatusEtb + std::string(4, '\0'),
           1024},
          {"ACK alone ends at once", {{"\x06", 10}}, "\x06", 10},
          {"NAK alone ends at once", {{"\x15", 10}}, "\x15", 10},
          {"DC4 alone ends at once", {{"\x14", 10}}, "\x14", 10},
          {"a byte every 14 ms", {{kStatus, 5, 14}}, kStatus, 5 + 7 * 14},
          {"a gap longer than a read leaves a 0x00 inside the reply",
           {{kStatus.substr(0, 3), 10}, {kStatus.substr(3), 400}},
           kStatus.substr(0, 3) + kZero + kStatus.substr(3),
           400},
          {"a reply after the period is left for the next exchange",
           {{kStatus, 1100}},
           std::string(4, '\0'),
           1004,
           kStatus.size()},
      });
}

TEST(ReplyCollectionTest, ProxyCountsNothingWaitingSoTheTerminatorEndsIt) {
  RunCollectionCases(true,
                     {
                         // The receive waits out the period and leaves a space.
                         {"a silent proxy", {}, " ", 1000},
                         {"status reply ends at ETX, what follows stays",
                          {{kStatus + "xy", 20}},
                          kStatus,
                          20,
                          2},
                         {"a reply ending with ETB waits out the period",
                          {{kStatusEtb, 20}},
                          kStatusEtb + " ",
                          1000},
                         {"ACK alone ends at once", {{"\x06", 10}}, "\x06", 10},
                     });
}

// A device that never stops: from from_ms on it sends two bytes for every
// one the program can take (a read costs a millisecond), so bytes are
// always waiting.
class FloodingLink : public ByteLink {
 public:
  FloodingLink(FakeClock& clock, int64_t from_ms)
      : clock_(clock), from_ms_(from_ms) {}

  Status Write(std::string_view) override { return Status::Ok(); }
  Status Read(size_t max, int64_t timeout_ms, int64_t,
              std::string* out) override {
    const int64_t now = clock_.MonotonicMs();
    if (max == 0) return Status::Ok();
    if (now + timeout_ms < from_ms_) {
      clock_.Advance(timeout_ms);
      return Status::Ok();
    }
    clock_.Advance(std::max<int64_t>(from_ms_ - now, 0) + 1);
    out->push_back('~');
    ++taken_;
    return Status::Ok();
  }
  size_t Available() override {
    const int64_t now = clock_.MonotonicMs();
    if (now < from_ms_) return 0;
    return static_cast<size_t>(2 * (now - from_ms_ + 1)) - taken_;
  }
  Status DiscardOutput() override { return Status::Ok(); }

 private:
  FakeClock& clock_;
  int64_t from_ms_;
  size_t taken_ = 0;
};

TEST(ReplyCollectionTest, AFloodingDeviceCannotKeepTheCollectionGoing) {
  const struct {
    const char* what;
    int64_t flood_from_ms;  // after the period was armed
    size_t reply_size;
    int64_t end_ms;
  } cases[] = {
      // A reply already past the bound when the period ends stops there.
      {"flooding from the start", 0, 1000, 1000},
      // Bytes waiting at the end of the period are taken up to the bound.
      {"flooding from just before the end", 990, kSaneReplyLength,
       990 + static_cast<int64_t>(kSaneReplyLength) - 3},
  };
  for (const auto& c : cases) {
    HeadlessConsole h;
    LinkContext rt{h.console, h.clock};
    FakeLinkFactory links;
    links.AddSerial("/dev/ttyS0",
                    std::make_shared<FloodingLink>(h.clock, c.flood_from_ms));
    rt.links = &links;
    ScopedStationDir dir;
    ASSERT_TRUE(COM_OPEN(rt, 1, 1000, 1000) &&
                COM_INIT(rt, 1, 9600, "E", 7, 2));

    const int64_t start = h.clock.ElapsedMs();
    WAITPERIOD(rt, 100);
    const std::string reply = CollectReply(rt, 1);
    const int64_t end_ms = h.clock.ElapsedMs() - start;
    EXPECT_EQ(reply.size(), c.reply_size) << c.what;
    EXPECT_EQ(end_ms, c.end_ms) << c.what;
    EXPECT_LE(end_ms, 1000 + static_cast<int64_t>(kSaneReplyLength)) << c.what;

    // The collection as first written - while bytes are waiting, read on -
    // would still be reading a minute later.
    WAITPERIOD(rt, 100);
    const int64_t unbounded_start = h.clock.ElapsedMs();
    std::string last;
    bool ended = false;
    while (h.clock.ElapsedMs() - unbounded_start < 60'000) {
      const bool terminator =
          last.size() == 1 && (last[0] == kAck || last[0] == kNak ||
                               last[0] == kDc4 || last[0] == kEtx);
      if (COM_COUNT(rt, 1) == 0 && (terminator || !WAITPERIOD(rt))) {
        ended = true;
        break;
      }
      last = COM_READ(rt, 1, 1);
    }
    EXPECT_FALSE(ended) << c.what << ": the fixture does not flood";
  }
}

TEST(ReplyCollectionTest, PeriodArmedBeforeMidnightLastsItsSecond) {
  const struct {
    const char* what;
    std::vector<Piece> sent;
    std::string reply;
    int64_t end_ms;
  } cases[] = {
      {"silent", {}, std::string(4, '\0'), 1004},
      {"reply after midnight ends at ETX",
       {{kStatus, 700}},
       std::string(2, '\0') + kStatus,
       700},
      {"ETB reply after midnight runs to the period's end",
       {{kStatusEtb, 700}},
       std::string(2, '\0') + kStatusEtb + std::string(2, '\0'),
       1202},
  };
  for (const auto& c : cases) {
    // The address byte at 23:59:59.500, the frame and the period at .550.
    Line line(false, {2026, 6, 15, 23, 59, 59, 500});
    ASSERT_TRUE(line.Open());
    for (const Piece& p : c.sent) line.Send(p.bytes, p.at_ms, p.spacing_ms);
    // A period that ran on past midnight would take this one too.
    line.Send("\x06", 5000);
    int64_t end_ms = -1;
    EXPECT_EQ(sim::Printable(line.Exchange(&end_ms)), sim::Printable(c.reply))
        << c.what;
    EXPECT_EQ(end_ms, c.end_ms) << c.what;
    EXPECT_EQ(line.far_end().unread(), 1u) << c.what;
  }
}

TEST(ExchangeTest, AddressPauseFrameAndTheClosingAck) {
  for (bool closing_ack : {false, true}) {
    Line line;
    ASSERT_TRUE(line.Open());
    line.Send(kStatus, 5);
    const int64_t start = line.clock().ElapsedMs();
    EXPECT_EQ(stacja::Exchange(line.rt(), 1, "c", kFrameAA, 100, closing_ack),
              kStatus);
    EXPECT_EQ(line.clock().ElapsedMs() - start, kPauseMs + 5);
    EXPECT_EQ(sim::Printable(line.far_end().written()),
              sim::Printable("c" + std::string(kFrameAA) +
                             (closing_ack ? "\x06" : "")));
  }
}

TEST(ExchangeTest, PortNotOpenTakesThePeriodAndYieldsNothing) {
  Line line;
  const int64_t start = line.clock().ElapsedMs();
  EXPECT_EQ(stacja::Exchange(line.rt(), 1, "a", kFrameAA, 100, true), "");
  EXPECT_EQ(line.clock().ElapsedMs() - start, kPauseMs + 1000);
  EXPECT_EQ(line.far_end().written(), "");
}

}  // namespace
}  // namespace stacja
