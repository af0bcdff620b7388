#include "link/serial_library.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/fake/fake_link_factory.h"
#include "console/headless_console.h"
#include "platform/fake/scripted_link.h"
#include "platform/fake/temp_dir.h"

namespace stacja {
namespace {

class SerialLibraryTest : public ::testing::Test {
 protected:
  SerialLibraryTest() {
    rt_.links = &links_;
    links_.AddSerial("/dev/ttyS0", line_, "asked for 9600 7E2, keeps 9600 8N2");
  }

  std::optional<int> Open(const char* name, int parity = 3, int stop = 2) {
    return INIT_PORT(rt_, name, 9600, 7, parity, stop, 8000);
  }

  ScopedStationDir dir_;
  HeadlessConsole h_;
  FakeLinkFactory links_;
  std::shared_ptr<ScriptedLink> line_ =
      std::make_shared<ScriptedLink>(h_.clock);
  LinkContext rt_{h_.console, h_.clock};
};

TEST_F(SerialLibraryTest, DeviceOfALibraryName) {
  const struct {
    const char* name;
    const char* ini;
    const char* device;
  } cases[] = {
      {"com1", "", "/dev/ttyS0"},
      {"COM4", "", "/dev/ttyS3"},
      {"com2", "[System]\r\nCom2Device=/dev/ttyUSB1\r\n", "/dev/ttyUSB1"},
      {"com2", "[System]\r\nCom2Device=   \r\n", "/dev/ttyS1"},
      {"com9", "[System]\r\nCom1Device=/dev/ttyUSB1\r\n", "/dev/ttyS8"},
      {"/tmp/line", "", "/tmp/line"},
  };
  for (const auto& c : cases) {
    dir_.WriteFile("vat.ini", c.ini);
    EXPECT_EQ(SerialDevicePath(rt_, c.name), c.device)
        << c.name << " " << c.ini;
  }
}

TEST_F(SerialLibraryTest, TwentySlotsAndHandlesThatAreNeverReused) {
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Open("com1"), 256 + i);
  EXPECT_EQ(Open("com1"), std::nullopt);  // all taken: no result at all
  EXPECT_TRUE(UNINT_PORT(rt_, 260));
  EXPECT_FALSE(ISWORKING(rt_, 260));
  EXPECT_FALSE(UNINT_PORT(rt_, 260));
  EXPECT_EQ(Open("com1"), 276);  // the freed slot, a new handle
}

TEST_F(SerialLibraryTest, FailedOpensSpendHandlesButNotSlots) {
  Status error;
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(INIT_PORT(rt_, "com3", 9600, 7, 3, 2, 8000, &error), 0);
  }
  EXPECT_EQ(error.message().rfind("code 8: /dev/ttyS2", 0), 0u)
      << error.message();
  EXPECT_EQ(Open("com1"), 256 + 25);
}

TEST_F(SerialLibraryTest, SlotKeepsSettingsAndTheDevicesWarning) {
  std::optional<int> h = Open("com1", /*parity=*/7, /*stop=*/3);
  ASSERT_TRUE(h && ISWORKING(rt_, *h));
  const SerialSlot* slot = FindSerialSlot(rt_, *h);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->name, "com1");
  EXPECT_EQ(slot->settings.parity, 0);     // an unknown code leaves none
  EXPECT_EQ(slot->settings.stop_bits, 3);  // one and a half
  EXPECT_EQ(slot->warning, "asked for 9600 7E2, keeps 9600 8N2");
}

TEST_F(SerialLibraryTest, ReadsIntoTheBufferInPlace) {
  std::optional<int> h = Open("com1");
  ASSERT_TRUE(h);
  line_->Arrive("AB");
  std::string buffer = ".....";
  EXPECT_EQ(INCHR(rt_, *h, 3, &buffer), 2);
  EXPECT_EQ(buffer, "AB...");
  EXPECT_EQ(h_.clock.ElapsedMs(), kReadIntervalMs);

  line_->Break();
  Status error;
  EXPECT_EQ(INCHR(rt_, *h, 1, &buffer, &error), 0);
  EXPECT_EQ(error.message().rfind("code 10:", 0), 0u) << error.message();
  EXPECT_FALSE(OUTCHR(rt_, *h, "x", 1, &error));
  EXPECT_EQ(error.message().rfind("code 9:", 0), 0u) << error.message();
}

TEST_F(SerialLibraryTest, HandlesNotInTheTableAnswerEmpty) {
  std::string buffer = " ";
  Status error;
  EXPECT_FALSE(ISWORKING(rt_, 0));
  EXPECT_EQ(INCHR(rt_, 999, 1, &buffer, &error), 0);
  EXPECT_EQ(error.message().rfind("code 7:", 0), 0u) << error.message();
  EXPECT_FALSE(OUTCHR(rt_, 999, "x", 1));
  EXPECT_EQ(INBUFSIZE(rt_, 999), 0);
  EXPECT_FALSE(OUTBUFCLR(rt_, 999));
  EXPECT_FALSE(UNINT_PORT(rt_, 999));
}

}  // namespace
}  // namespace stacja
