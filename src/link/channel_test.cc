#include "link/channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/cp852.h"
#include "platform/keys.h"
#include "link/config.h"
#include "link/serial_library.h"
#include "platform/fake/fake_link_factory.h"
#include "console/headless_console.h"
#include "platform/fake/scripted_link.h"
#include "platform/fake/temp_dir.h"

namespace stacja {
namespace {

struct Exited {
  int code;
};

// A station on virtual time whose port 1 (/dev/ttyS0) is a scripted line.
struct Station {
  explicit Station(const LocalTime& start = {2026, 6, 15, 10, 0, 0, 0}) {
    h.clock.SetLocalTime(start);
    rt.links = &links;
    rt.exit_process = [](int code) { throw Exited{code}; };
    links.AddSerial("/dev/ttyS0", line);
  }
  bool OpenPort1() {
    return COM_OPEN(rt, 1, 1000, 1000) && COM_INIT(rt, 1, 9600, "E", 7, 2);
  }
  std::string Row(int r) const { return h.Row(r); }

  ScopedStationDir dir;
  HeadlessConsole h;
  FakeLinkFactory links;
  std::shared_ptr<ScriptedLink> line = std::make_shared<ScriptedLink>(h.clock);
  LinkContext rt{h.console, h.clock};
};

std::string Pad(const std::string& s) {
  return s + std::string(80 - s.size(), ' ');
}

const char kProxyIni[] =
    "[System]\r\nSerProxy=YES\r\nCom1IpAddr=CLIENT\r\nCom1IpPort=5001\r\n";

TEST(ChannelTest, PortNumbersOutsideTheTable) {
  Station s;
  EXPECT_FALSE(COM_OPEN(s.rt, 10, 1000, 1000));
  EXPECT_TRUE(COM_OPEN(s.rt, 4, 1000, 1000));
  EXPECT_EQ(s.rt.channel.ports, (std::array<int, 10>{}));
  EXPECT_EQ(COMHANDLE(s.rt, 0), 0);
  EXPECT_EQ(COMHANDLE(s.rt, 10), 0);

  s.h.console.Cls();
  s.h.terminal.Keys({' '});
  EXPECT_FALSE(COM_INIT(s.rt, 10, 9600, "E", 7, 2));
  EXPECT_EQ(s.Row(1), Pad(" za duzy port inicjowany           10"));
  EXPECT_FALSE(s.h.terminal.KeysLeft());
}

TEST(ChannelTest, SecondInitOnAnOpenPortKeepsTheFirstSettings) {
  Station s;
  ASSERT_TRUE(s.OpenPort1());
  int handle = COMHANDLE(s.rt, 1);
  EXPECT_TRUE(COM_INIT(s.rt, 1, 2400, "N", 8, 1));
  EXPECT_EQ(COMHANDLE(s.rt, 1), handle);
  ASSERT_EQ(s.links.openings().size(), 1u);
  EXPECT_EQ(s.links.openings()[0].settings.speed, 9600);
}

TEST(ChannelTest, ParityLettersGiveTheLibraryCodes) {
  const struct {
    const char* letter;
    int code;
  } cases[] = {{"N", 0}, {"O", 1}, {"M", 2}, {"E", 3}, {"X", 0}, {"e", 0}};
  Station s;
  s.links.AddSerial("/dev/ttyS1", s.line);
  ASSERT_TRUE(COM_OPEN(s.rt, 2, 1000, 1000));
  for (const auto& c : cases) {
    ASSERT_TRUE(COM_INIT(s.rt, 2, 9600, c.letter, 7, 2)) << c.letter;
    EXPECT_EQ(s.links.openings().back().settings.parity, c.code) << c.letter;
    EXPECT_EQ(s.links.openings().back().settings.data_bits, 7);
    EXPECT_TRUE(COM_CLOSE(s.rt, 2));
  }
}

TEST(ChannelTest, SerialReadTakesWhatComesAndMarksTheEndWithZero) {
  const struct {
    const char* what;
    std::string arriving;
    int64_t delay_ms, spacing_ms;
    int n;
    std::string expect;
    int64_t elapsed_ms;
  } cases[] = {
      {"nothing", "", 0, 0, 1, std::string(1, '\0'), 251},
      {"too late", "A", 300, 0, 1, std::string(1, '\0'), 251},
      {"one byte", "A", 40, 0, 1, "A", 40},
      {"all there", "XYZ", 0, 0, 3, "XYZ", 0},
      {"fewer than asked", "AB", 0, 0, 3, std::string("AB\0", 3), 15},
      {"a byte every 14 ms", "ABCDE", 0, 14, 5, "ABCDE", 56},
      {"a byte every 16 ms", "ABC", 0, 16, 3, std::string("A\0 ", 3), 15},
      {"a slow stream ends with the read's own time", std::string(20, 'x'), 10,
       14, 20, std::string(19, 'x') + '\0', 270},
  };
  for (const auto& c : cases) {
    Station s;
    ASSERT_TRUE(s.OpenPort1());
    s.line->Arrive(c.arriving, c.delay_ms, c.spacing_ms);
    int64_t before = s.h.clock.ElapsedMs();
    EXPECT_EQ(COM_READ(s.rt, 1, c.n), c.expect) << c.what;
    EXPECT_EQ(s.h.clock.ElapsedMs() - before, c.elapsed_ms) << c.what;
  }
}

TEST(ChannelTest, ASilentSecondGivesFourZeroBytes) {
  Station s;
  ASSERT_TRUE(s.OpenPort1());
  std::string collected;
  WAITPERIOD(s.rt, 100);
  while (WAITPERIOD(s.rt)) collected += COM_READ(s.rt, 1, 1);
  EXPECT_EQ(collected, std::string(4, '\0'));
}

TEST(ChannelTest, SendCountFlushAndClose) {
  Station s;
  ASSERT_TRUE(s.OpenPort1());
  const std::string frame = {'\x02', 'A', 'A', '\x03'};
  s.line->ReplyOnWrite("OK", 30);
  EXPECT_TRUE(COM_SEND(s.rt, 1, frame));
  EXPECT_EQ(s.line->written(), frame);
  EXPECT_EQ(COM_READ(s.rt, 1, 2), "OK");
  EXPECT_EQ(s.h.clock.ElapsedMs(), 30);

  s.line->Arrive("abc");
  s.line->Arrive("d", 100);
  EXPECT_EQ(COM_COUNT(s.rt, 1), 3);
  EXPECT_TRUE(COM_FLUSH(s.rt, 1));
  EXPECT_EQ(s.line->discards(), 1);
  EXPECT_EQ(COM_COUNT(s.rt, 1), 3);  // received bytes stay
  EXPECT_TRUE(COM_HARD(s.rt, 1, true, false));

  EXPECT_TRUE(COM_CLOSE(s.rt, 1));
  EXPECT_EQ(s.links.open_links(), 0);
  EXPECT_FALSE(COM_CLOSE(s.rt, 1));
  EXPECT_EQ(COMHANDLE(s.rt, 1), 0);
  EXPECT_FALSE(COM_SEND(s.rt, 1, "x"));
  EXPECT_EQ(COM_READ(s.rt, 1, 1), "");
  EXPECT_EQ(COM_COUNT(s.rt, 1), 0);
  EXPECT_FALSE(COM_FLUSH(s.rt, 1));
}

TEST(ChannelTest, HandlesStartAt256AndAreNeverReused) {
  Station s;
  s.links.AddSerial("/dev/ttyS1", s.line);
  ASSERT_TRUE(COM_OPEN(s.rt, 1, 1000, 1000));
  ASSERT_TRUE(COM_INIT(s.rt, 1, 9600, "E", 7, 2));
  EXPECT_EQ(COMHANDLE(s.rt, 1), 256);
  ASSERT_TRUE(COM_CLOSE(s.rt, 1));
  ASSERT_TRUE(COM_INIT(s.rt, 1, 9600, "E", 7, 2));
  EXPECT_EQ(COMHANDLE(s.rt, 1), 257);
  // A device that is missing spends a handle too, and waits for a key.
  s.h.terminal.Keys({' '});
  EXPECT_FALSE(COM_INIT(s.rt, 3, 9600, "E", 7, 2));
  EXPECT_FALSE(s.h.terminal.KeysLeft());
  ASSERT_TRUE(COM_INIT(s.rt, 2, 9600, "E", 7, 2));
  EXPECT_EQ(COMHANDLE(s.rt, 2), 259);
}

TEST(ChannelTest, InitComOnAMissingDeviceShowsThePortWaitsAndGivesTwo) {
  Station s;
  s.rt.PREDKOSC = 4800;
  std::string shown;
  s.h.terminal.OnWait([&] {
    if (shown.empty()) shown = s.h.screen().Row(1);
  });
  s.h.terminal.Keys({' '});
  EXPECT_EQ(INIT_COM(s.rt, 3), 2);
  EXPECT_EQ(shown, Pad(Cp852("Inicjuję COM3")));
  EXPECT_EQ(s.links.openings().back().target, "/dev/ttyS2");
  EXPECT_EQ(s.links.openings().back().settings.speed, 4800);
  // Every exchange then yields nothing.
  EXPECT_FALSE(COM_SEND(s.rt, 3, "x"));
  EXPECT_EQ(COM_READ(s.rt, 3, 1), "");
}

TEST(ChannelTest, InitComReadiesThePort) {
  Station s;
  s.rt.PREDKOSC = 2400;
  EXPECT_EQ(INIT_COM(s.rt, 1), 0);
  EXPECT_GE(COMHANDLE(s.rt, 1), 256);
  const FakeLinkFactory::Opening& o = s.links.openings().back();
  EXPECT_EQ(o.settings.speed, 2400);
  EXPECT_EQ(o.settings.data_bits, 7);
  EXPECT_EQ(o.settings.parity, 3);
  EXPECT_EQ(o.settings.stop_bits, 2);
  EXPECT_EQ(s.line->discards(), 1);
  // Once more: whatever was open is closed first, then opened anew.
  EXPECT_EQ(INIT_COM(s.rt, 1), 0);
  EXPECT_EQ(s.links.open_links(), 1);
}

TEST(ChannelTest, DeviceOfAPortComesFromTheConfiguration) {
  Station s;
  s.dir.WriteFile("vat.ini", "[System]\r\nCom1Device= /dev/ttyUSB0 \r\n");
  s.links.AddSerial("/dev/ttyUSB0", s.line);
  EXPECT_TRUE(s.OpenPort1());
  EXPECT_EQ(s.links.openings().back().target, "/dev/ttyUSB0");
}

TEST(ChannelTest, PeriodTimerAcrossMidnight) {
  const struct {
    LocalTime armed;
    int hundredths;
    int64_t after_ms;
    bool running;
  } cases[] = {
      {{2026, 6, 15, 23, 59, 59, 500}, 100, 900, true},
      {{2026, 6, 15, 23, 59, 59, 500}, 100, 1100, false},
      {{2026, 6, 15, 10, 0, 0, 0}, 100, 999, true},
      {{2026, 6, 15, 10, 0, 0, 0}, 100, 1000, false},
      {{2026, 6, 15, 10, 0, 0, 0}, 1, 9, true},
  };
  for (const auto& c : cases) {
    Station s(c.armed);
    EXPECT_TRUE(WAITPERIOD(s.rt, c.hundredths));
    s.h.clock.Advance(c.after_ms);
    EXPECT_EQ(WAITPERIOD(s.rt), c.running)
        << c.armed.TimeText() << " +" << c.after_ms << " ms";
  }
}

TEST(ChannelTest, MillisecPausesOnTheClock) {
  Station s;
  EXPECT_EQ(MILLISEC(s.rt, 250), "");
  EXPECT_EQ(s.h.clock.ElapsedMs(), 250);
}

// ---- Proxy mode

struct ProxyStation : Station {
  explicit ProxyStation(const LocalTime& start = {2026, 6, 15, 10, 0, 0, 0})
      : Station(start) {
    dir.WriteFile("vat.ini", kProxyIni);
    links.AddTcp("127.0.0.1", 5001, proxy);
  }
  std::shared_ptr<ScriptedLink> proxy = std::make_shared<ScriptedLink>(h.clock);
};

TEST(ChannelTest, ProxyModeCarriesBytesOverOneConnection) {
  ProxyStation s;
  ASSERT_TRUE(s.OpenPort1());
  EXPECT_EQ(COMHANDLE(s.rt, 1), 1);
  EXPECT_EQ(s.rt.channel.SADDRESS, "127.0.0.1");
  EXPECT_EQ(s.rt.channel.NPORT, 5001);
  EXPECT_TRUE(s.links.openings().back().ok);

  EXPECT_TRUE(COM_SEND(s.rt, 1, "abc"));
  EXPECT_EQ(s.proxy->written(), "abc");
  s.proxy->Arrive("XY");
  EXPECT_EQ(COM_COUNT(s.rt, 1), 0);  // even with bytes waiting
  WAITPERIOD(s.rt, 100);
  EXPECT_EQ(COM_READ(s.rt, 1, 1), "X");
  EXPECT_EQ(COM_READ(s.rt, 1, 3), "Y  ");
  EXPECT_TRUE(COM_FLUSH(s.rt, 1));

  EXPECT_TRUE(COM_CLOSE(s.rt, 1));
  EXPECT_EQ(s.links.open_links(), 0);
  EXPECT_EQ(COMHANDLE(s.rt, 1), 0);
  EXPECT_FALSE(COM_CLOSE(s.rt, 1));
}

TEST(ChannelTest, ProxyReceiveEndsWithThePeriod) {
  const struct {
    const char* what;
    LocalTime armed;
    bool broken;
    int64_t reply_at_ms;  // -1: silent
    std::string expect;
    int64_t elapsed_ms;
  } cases[] = {
      {"silent", {2026, 6, 15, 10, 0, 0, 0}, false, -1, " ", 200},
      {"silent over midnight",
       {2026, 6, 15, 23, 59, 59, 900},
       false,
       -1,
       " ",
       200},
      {"a reply in time", {2026, 6, 15, 10, 0, 0, 0}, false, 120, "R", 120},
      {"a reply too late", {2026, 6, 15, 10, 0, 0, 0}, false, 300, " ", 200},
      {"connection lost", {2026, 6, 15, 10, 0, 0, 0}, true, -1, " ", 200},
  };
  for (const auto& c : cases) {
    ProxyStation s(c.armed);
    ASSERT_TRUE(s.OpenPort1());
    if (c.broken) s.proxy->Break();
    if (c.reply_at_ms >= 0) s.proxy->Arrive("R", c.reply_at_ms);
    int64_t before = s.h.clock.ElapsedMs();
    WAITPERIOD(s.rt, 20);
    EXPECT_EQ(COM_READ(s.rt, 1, 1), c.expect) << c.what;
    EXPECT_EQ(s.h.clock.ElapsedMs() - before, c.elapsed_ms) << c.what;
    if (!WAITPERIOD(s.rt)) {
      // Once the period is over a receive takes only what is there.
      before = s.h.clock.ElapsedMs();
      EXPECT_EQ(COM_READ(s.rt, 1, 1), " ") << c.what;
      EXPECT_EQ(s.h.clock.ElapsedMs(), before) << c.what;
    }
  }
}

TEST(ChannelTest, ProxyModeIsDecidedOncePerRun) {
  ProxyStation s;
  ASSERT_TRUE(COM_OPEN(s.rt, 1, 1000, 1000));
  s.dir.WriteFile("vat.ini",
                  "[System]\r\nSerProxy=NO\r\n"
                  "Com1IpAddr=CLIENT\r\nCom1IpPort=5001\r\n");
  ASSERT_TRUE(COM_INIT(s.rt, 1, 9600, "E", 7, 2));
  EXPECT_EQ(COMHANDLE(s.rt, 1), 1);
}

TEST(ChannelTest, UnreachableProxyShowsWhyWaitsAndEndsTheProgram) {
  const struct {
    const char* ini;
    const char* row7;
  } cases[] = {
      {"[System]\r\nSerProxy=YES\r\nCom1IpAddr=CLIENT\r\nCom1IpPort=5002\r\n",
       "Can't connect with 127.0.0.1: port 5002: Connection refused"},
      {"[System]\r\nSerProxy=YES\r\nCom1IpAddr=CLIENT\r\n",
       "Can't connect with 127.0.0.1: no Com1IpPort in vat.ini"},
      {"[System]\r\nSerProxy=YES\r\nCom1IpPort=5001\r\n",
       "Can't connect with : no Com1IpAddr in vat.ini"},
  };
  for (const auto& c : cases) {
    ProxyStation s;
    s.dir.WriteFile("vat.ini", c.ini);
    bool exit_actions_ran = false;
    s.rt.on_exit.push_back([&] { exit_actions_ran = true; });
    s.h.terminal.Keys({' '});
    int code = -1;
    try {
      INIT_COM(s.rt, 1);
    } catch (const Exited& e) {
      code = e.code;
    }
    EXPECT_EQ(code, kExitProxyUnreachable) << c.ini;
    EXPECT_TRUE(exit_actions_ran);
    EXPECT_EQ(s.Row(7), Pad(std::string(5, ' ') + c.row7)) << c.ini;
    EXPECT_EQ(s.Row(8), Pad("     Press a key to terminate the program"));
    EXPECT_FALSE(s.h.terminal.KeysLeft());
  }
}

TEST(ChannelTest, ProxyModeOnAPortWithoutKeysStopsInTheLookup) {
  ProxyStation s;
  s.h.terminal.Keys({' '});
  int code = -1;
  try {
    ASSERT_TRUE(COM_OPEN(s.rt, 3, 1000, 1000));
    COM_INIT(s.rt, 3, 9600, "E", 7, 2);
  } catch (const Exited& e) {
    code = e.code;
  }
  EXPECT_EQ(code, kExitUnknownKey);
}

}  // namespace
}  // namespace stacja
