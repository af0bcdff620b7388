// The dispenser commands over real transports against the real stacja-sim:
// its pseudo-terminal as the serial line (opened at 9600 7E2, which a pty
// cannot take: a warning, not a failure), and a real ser2net in front of
// that line for proxy mode. Waits are bounded; durations are not asserted.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tables/init_dbf.h"
#include "tables/net.h"
#include "link/channel.h"
#include "link/commands.h"
#include "link/frames.h"
#include "link/serial_library.h"
#include "monitor/poll_step.h"
#include "platform/fake/child_process.h"
#include "console/headless_console.h"
#include "platform/fake/temp_dir.h"
#include "platform/posix/posix_link_factory.h"
#include "platform/posix/real_clock.h"
#include "sim/frame.h"

namespace stacja {
namespace {

// stacja-sim is built beside this test program; STACJA_SIM names another.
std::string SimProgram() {
  if (const char* env = std::getenv("STACJA_SIM")) return env;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "stacja-sim";
  std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + "stacja-sim";
}

// Dispenser a fuels 12.50 l of ON for 81.13 on nozzle 1, then is idle
// showing that fuelling; dispenser b never answers. Replies take their
// time on a 9600-baud line.
constexpr char kForecourt[] =
    "baud 9600\n"
    "dispenser a ON:6.49 PB95:6.99\n"
    "step a 00 1 12.50 81.13\n"
    "step a 01 1 12.50 81.13\n"
    "dispenser b ON:6.49\n"
    "fault b:silent:0:-\n";

class RealForecourtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_.links = &links_;
    rt_.exit_process = [](int) {
      throw std::runtime_error("the program ended");
    };
    bus_ = dir_.path() + "/bus";
    trace_ = dir_.path() + "/trace.tsv";
    dir_.WriteFile("forecourt.txt", kForecourt);
    ASSERT_TRUE(
        ChildProcess::Start({SimProgram(), "--pty", bus_, "--script",
                             dir_.path() + "/forecourt.txt", "--trace", trace_},
                            dir_.path() + "/sim.log", &sim_)
            .ok())
        << SimProgram();
    ASSERT_TRUE(
        WaitUntil([&] { return access(bus_.c_str(), F_OK) == 0; }, 5000))
        << "stacja-sim made no pty";
  }

  // Opens the station's tables and its link as start-up does, with the
  // fuel ON (store 2) on nozzle 1 of dispenser a.
  void StartStation(const std::string& vat_ini) {
    dir_.WriteFile("vat.ini", vat_ini);
    ASSERT_TRUE(INIT_DBF(rt_));
    WorkArea& paliwo = rt_.areas.Select(kAreaPaliwo);
    ASSERT_TRUE(ADD_REC(rt_, 1));
    ASSERT_TRUE(paliwo.ReplaceText("PALIWO", "ON").ok());
    ASSERT_TRUE(paliwo.ReplaceText("MAG", "2").ok());
    paliwo.Unlock();
    WorkArea& row = Row('a');
    ASSERT_TRUE(REC_LOCK(rt_, 1));
    ASSERT_TRUE(row.ReplaceText("WAZ1", "ON").ok());
    row.Unlock();
    ASSERT_EQ(INIT_COM(rt_, 1), 0);
  }

  WorkArea& Row(char address) {
    WorkArea& dystr = rt_.areas.Select(kAreaDystr);
    EXPECT_TRUE(dystr.Seek(std::string(1, address)));
    return dystr;
  }

  // Status, nozzle, litres and value of dispenser a, then its release,
  // which leaves the fuelling in the row; the poll step that finds the
  // dispenser idle reads it a last time, records it and clears the row.
  void ReadReleaseAndRecordTheFuelling() {
    Row('a');
    EXPECT_EQ(sim::Printable(STER_AA(rt_, 1, "a")),
              sim::Printable(Frame("A00", kEtx)));
    Row('a');
    EXPECT_EQ(STER_AI(rt_, 1, "a"), "1");
    Row('a');
    EXPECT_TRUE(STER_AC(rt_, 1, "a"));
    Row('a');
    EXPECT_TRUE(STER_AD(rt_, 1, "a"));
    WorkArea& row = Row('a');
    EXPECT_EQ(row.GetText("STATUS"), "00");
    EXPECT_EQ(row.GetText("NR_WEZA"), "1");
    EXPECT_EQ(row.GetTrimmed("WAZ"), "ON");
    EXPECT_EQ(row.GetText("MAG"), "2");
    EXPECT_DOUBLE_EQ(row.GetNumber("LITRY"), 12.50);
    EXPECT_DOUBLE_EQ(row.GetNumber("WARTOSC"), 81.13);

    const uint32_t before = rt_.areas.Select(kAreaCdow).LastRec();
    Row('a');
    EXPECT_TRUE(STER_B0(rt_, 1, "a"));
    EXPECT_EQ(rt_.areas.Select(kAreaCdow).LastRec(), before);
    EXPECT_DOUBLE_EQ(Row('a').GetNumber("LITRY"), 12.50);

    Row('a');
    EXPECT_TRUE(WIERSZ_W_PETLI(rt_, 1, "a"));
    EXPECT_EQ(Row('a').GetText("STATUS"), "01");
    WorkArea& cdow = rt_.areas.Select(kAreaCdow);
    ASSERT_EQ(cdow.LastRec(), before + 1);
    cdow.GoBottom();
    EXPECT_EQ(cdow.GetText("NR_WEZA"), "1");
    EXPECT_DOUBLE_EQ(cdow.GetNumber("LITRY"), 12.50);
    EXPECT_DOUBLE_EQ(Row('a').GetNumber("LITRY"), 0);

    // The device heard each frame once, every checksum right; the closing
    // ACKs selected nothing.
    std::string trace;
    WaitUntil(
        [&] {
          std::ifstream in(trace_);
          std::stringstream all;
          all << in.rdbuf();
          trace = all.str();
          const size_t release = trace.find("0B0");
          return release != std::string::npos &&
                 trace.find("0AD", release) != std::string::npos;
        },
        5000);
    std::string heard;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream f(line);
      std::string at, address, command, checksum, terminator;
      f >> at >> address >> command >> checksum >> terminator;
      EXPECT_EQ(checksum, "ok") << line;
      if (address == "a")
        heard += (heard.empty() ? "" : " ") + command + "/" + terminator;
    }
    EXPECT_EQ(heard,
              "0AA/ETB 0AI/ETX 0AC/ETX 0AD/ETX 0B0/ETX "
              "0AA/ETB 0AI/ETX 0AC/ETX 0AD/ETX");
  }

  ScopedStationDir dir_;
  HeadlessConsole h_;  // keys and screen on virtual time
  RealClock clock_;    // the link's periods in real time
  PosixLinkFactory links_;
  Runtime rt_{h_.console, clock_};
  std::unique_ptr<ChildProcess> sim_;
  std::string bus_, trace_;
};

TEST_F(RealForecourtTest, SerialLineToTheSimulatorsPty) {
  StartStation("[System]\r\nCom1Device=" + bus_ + "\r\n");
  const SerialSlot* slot = FindSerialSlot(rt_, COMHANDLE(rt_, 1));
  ASSERT_NE(slot, nullptr);
  EXPECT_NE(slot->warning.find("keeps"), std::string::npos) << slot->warning;

  ReadReleaseAndRecordTheFuelling();

  // A silent dispenser: reads that found nothing, each a 0x00.
  Row('b');
  const std::string reply = STER_AA(rt_, 1, "b");
  EXPECT_FALSE(reply.empty());
  EXPECT_EQ(reply, std::string(reply.size(), '\0'));
  EXPECT_EQ(Row('b').GetText("STATUS"), kNoSignalStatus);  // no NUL in the table
  EXPECT_TRUE(sim_->Running());
}

TEST_F(RealForecourtTest, ProxyModeThroughSer2netInFrontOfTheLine) {
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  const std::string yaml = dir_.path() + "/ser2net.yaml";
  std::ofstream(yaml) << "connection: &pump\n"
                      << "  accepter: tcp,127.0.0.1," << port << "\n"
                      << "  connector: serialdev," << bus_
                      << ",9600e72,local\n";
  std::unique_ptr<ChildProcess> ser2net;
  ASSERT_TRUE(ChildProcess::Start({"ser2net", "-n", "-u", "-c", yaml},
                                  dir_.path() + "/ser2net.log", &ser2net)
                  .ok())
      << "ser2net is needed (script/setup-deps installs it)";
  ASSERT_TRUE(WaitUntil([&] { return ListeningOnLoopback(port); }, 5000))
      << "ser2net does not listen on " << port;

  StartStation("[System]\r\nSerProxy=YES\r\nCom1IpAddr=CLIENT\r\nCom1IpPort=" +
               std::to_string(port) + "\r\n");
  EXPECT_EQ(COMHANDLE(rt_, 1), 1);

  ReadReleaseAndRecordTheFuelling();

  // A silent dispenser: the receive waits out the period and leaves a space.
  Row('b');
  EXPECT_EQ(STER_AA(rt_, 1, "b"), " ");
  EXPECT_EQ(Row('b').GetText("STATUS"), "  ");
  EXPECT_TRUE(ser2net->Running());
  EXPECT_TRUE(sim_->Running());
}

}  // namespace
}  // namespace stacja
