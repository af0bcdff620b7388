// The channel on real parts: a pseudo-terminal pair made by socat stands for
// the serial line, a real ser2net for the serial proxy. These wait for real
// bytes (bounded), never assert on durations.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "link/channel.h"
#include "link/frames.h"
#include "link/serial_library.h"
#include "platform/fake/child_process.h"
#include "console/headless_console.h"
#include "platform/fake/temp_dir.h"
#include "platform/posix/posix_link_factory.h"
#include "platform/posix/real_clock.h"

namespace stacja {
namespace {

struct Exited {
  int code;
};

std::string Pad(const std::string& s) {
  return s + std::string(80 - s.size(), ' ');
}

class RealLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_.links = &links_;
    rt_.exit_process = [](int code) { throw Exited{code}; };
    a_ = dir_.path() + "/ttyA";
    b_ = dir_.path() + "/ttyB";
    ASSERT_TRUE(
        ChildProcess::Start({"socat", "-d", "-d", "pty,raw,echo=0,link=" + a_,
                             "pty,raw,echo=0,link=" + b_},
                            dir_.path() + "/socat.log", &socat_)
            .ok())
        << "socat is needed (script/setup-deps installs it)";
    ASSERT_TRUE(WaitUntil(
        [&] {
          return access(a_.c_str(), F_OK) == 0 && access(b_.c_str(), F_OK) == 0;
        },
        5000))
        << "socat made no ptys";
    // The peer's end: raw, so that every byte goes through untouched.
    peer_ = open(b_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(peer_, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(peer_, &t), 0);
    cfmakeraw(&t);
    ASSERT_EQ(tcsetattr(peer_, TCSANOW, &t), 0);
  }
  void TearDown() override {
    if (peer_ >= 0) close(peer_);
  }

  void PeerWrite(const std::string& bytes) {
    ASSERT_EQ(write(peer_, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  // What the peer receives, waiting (up to 5 s) for n bytes.
  std::string PeerRead(size_t n) {
    std::string got;
    WaitUntil(
        [&] {
          char buf[64];
          ssize_t k = read(peer_, buf, sizeof buf);
          if (k > 0) got.append(buf, k);
          return got.size() >= n;
        },
        5000);
    return got;
  }
  void WriteIni(const std::string& text) { dir_.WriteFile("vat.ini", text); }

  ScopedStationDir dir_;
  HeadlessConsole h_;  // keys and screen on virtual time
  RealClock clock_;    // the link's periods in real time
  PosixLinkFactory links_;
  LinkContext rt_{h_.console, clock_};
  std::unique_ptr<ChildProcess> socat_;
  std::string a_, b_;
  int peer_ = -1;
};

TEST_F(RealLineTest, PtyTakesTheLineButWarnsOfTheSettingsItKeeps) {
  std::unique_ptr<ByteLink> link;
  std::string warning;
  ASSERT_TRUE(links_.OpenSerial(a_, {9600, 7, 3, 2}, &link, &warning).ok());
  EXPECT_EQ(warning, a_ + ": asked for 9600 7E2, the device keeps 9600 8N2");
  ASSERT_TRUE(link->Write("ping").ok());
  EXPECT_EQ(PeerRead(4), "ping");

  std::unique_ptr<ByteLink> none;
  EXPECT_FALSE(
      links_.OpenSerial(dir_.path() + "/nothing", {}, &none, &warning).ok());
}

TEST_F(RealLineTest, ChannelExchangesBytesOverAPty) {
  WriteIni("[System]\r\nCom1Device=" + a_ + "\r\n");
  ASSERT_EQ(INIT_COM(rt_, 1), 0);
  const SerialSlot* slot = FindSerialSlot(rt_, COMHANDLE(rt_, 1));
  ASSERT_NE(slot, nullptr);
  EXPECT_NE(slot->warning.find("keeps 9600 8N2"), std::string::npos)
      << slot->warning;

  ASSERT_TRUE(COM_SEND(rt_, 1, "\x02PING\x03"));
  EXPECT_EQ(PeerRead(6), "\x02PING\x03");

  // Bytes already waiting are counted and taken at once.
  PeerWrite("PONG");
  EXPECT_TRUE(WaitUntil([&] { return COM_COUNT(rt_, 1) == 4; }, 5000));
  EXPECT_EQ(COM_READ(rt_, 1, 4), "PONG");

  // Fewer than asked: a 0x00 after the last one.
  PeerWrite("AB");
  EXPECT_TRUE(WaitUntil([&] { return COM_COUNT(rt_, 1) == 2; }, 5000));
  EXPECT_EQ(COM_READ(rt_, 1, 3), std::string("AB\0", 3));

  // Nothing at all: one 0x00 once the read's time is up.
  EXPECT_EQ(COM_READ(rt_, 1, 1), std::string(1, '\0'));

  // Byte by byte, as the protocol reads.
  PeerWrite("XYZ");
  EXPECT_TRUE(WaitUntil([&] { return COM_COUNT(rt_, 1) == 3; }, 5000));
  std::string collected;
  for (int i = 0; i < 3; ++i) collected += COM_READ(rt_, 1, 1);
  EXPECT_EQ(collected, "XYZ");

  EXPECT_TRUE(COM_FLUSH(rt_, 1));
  EXPECT_TRUE(COM_CLOSE(rt_, 1));
  EXPECT_EQ(COMHANDLE(rt_, 1), 0);
  // Opened again, the line has kept its forced settings: still a warning,
  // still a working line.
  ASSERT_EQ(INIT_COM(rt_, 1), 0);
  slot = FindSerialSlot(rt_, COMHANDLE(rt_, 1));
  ASSERT_NE(slot, nullptr);
  EXPECT_NE(slot->warning.find("keeps 9600 8N2"), std::string::npos)
      << slot->warning;
  ASSERT_TRUE(COM_SEND(rt_, 1, "again"));
  EXPECT_EQ(PeerRead(5), "again");
  EXPECT_TRUE(COM_CLOSE(rt_, 1));
}

TEST_F(RealLineTest, ChannelTalksThroughSer2net) {
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  const std::string yaml = dir_.path() + "/ser2net.yaml";
  std::ofstream(yaml) << "connection: &pump\n"
                      << "  accepter: tcp,127.0.0.1," << port << "\n"
                      << "  connector: serialdev," << a_ << ",9600e72,local\n"
                      << "  options:\n    kickolduser: true\n";
  std::unique_ptr<ChildProcess> ser2net;
  ASSERT_TRUE(ChildProcess::Start({"ser2net", "-n", "-u", "-c", yaml},
                                  dir_.path() + "/ser2net.log", &ser2net)
                  .ok())
      << "ser2net is needed (script/setup-deps installs it)";
  ASSERT_TRUE(WaitUntil([&] { return ListeningOnLoopback(port); }, 5000))
      << "ser2net does not listen on " << port;

  WriteIni("[System]\r\nSerProxy=YES\r\nCom1IpAddr=CLIENT\r\nCom1IpPort=" +
           std::to_string(port) + "\r\n");
  ASSERT_EQ(INIT_COM(rt_, 1), 0);
  EXPECT_EQ(COMHANDLE(rt_, 1), 1);

  ASSERT_TRUE(COM_SEND(rt_, 1, "\x02PING\x03"));
  EXPECT_EQ(PeerRead(6), "\x02PING\x03");

  PeerWrite("PONG");
  std::string reply;
  WAITPERIOD(rt_, 500);
  while (WAITPERIOD(rt_) && reply.size() < 4) {
    std::string b = COM_READ(rt_, 1, 1);
    if (b != " ") reply += b;
  }
  EXPECT_EQ(reply, "PONG");
  EXPECT_EQ(COM_COUNT(rt_, 1), 0);

  // A reply and bytes after it in one burst: the collection ends at the
  // terminator, and what came after it waits, in order, for the next reads
  // (the link takes all that arrived at once but hands it out by the byte).
  PeerWrite("\x06" "AB");
  WAITPERIOD(rt_, 500);
  EXPECT_EQ(CollectReply(rt_, 1), "\x06");
  WAITPERIOD(rt_, 500);
  EXPECT_EQ(COM_READ(rt_, 1, 1), "A");
  EXPECT_EQ(COM_READ(rt_, 1, 1), "B");

  // A silent line: the receive gives a space when the period is over.
  WAITPERIOD(rt_, 20);
  EXPECT_EQ(COM_READ(rt_, 1, 1), " ");
  EXPECT_FALSE(WAITPERIOD(rt_));

  EXPECT_TRUE(COM_CLOSE(rt_, 1));
  EXPECT_TRUE(ser2net->Running());
}

TEST_F(RealLineTest, RefusedProxyEndsTheProgramWithTheSystemsReason) {
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  WriteIni("[System]\r\nSerProxy=YES\r\nCom1IpAddr=CLIENT\r\nCom1IpPort=" +
           std::to_string(port) + "\r\n");
  h_.terminal.Keys({' '});
  int code = -1;
  try {
    INIT_COM(rt_, 1);
  } catch (const Exited& e) {
    code = e.code;
  }
  EXPECT_EQ(code, kExitProxyUnreachable);
  EXPECT_EQ(h_.Row(7), Pad("     Can't connect with 127.0.0.1: port " +
                           std::to_string(port) + ": Connection refused"));
}

}  // namespace
}  // namespace stacja
