#include "screens/print/print.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "console/headless_console.h"
#include "monitor/runtime.h"
#include "platform/cp852.h"
#include "platform/fake/fake_printer.h"
#include "platform/fake/temp_dir.h"
#include "platform/keys.h"

namespace stacja {
namespace {

// A station directory with a report and a vat.ini, a headless console and
// the recording printers.
class PrintTest : public ::testing::Test {
 protected:
  PrintTest() {
    unsetenv("COMPUTERNAME");
    rt_.printers = &printers_;
    dir_.WriteFile("r.prn", "\r\nL2\r\nL3\r\n");
  }

  void VatIni(const std::string& lines) {
    dir_.WriteFile("vat.ini", "[System]\r\n" + lines);
  }
  // Makes key the last one the operator pressed.
  void LastKey(int key) {
    h_.terminal.Keys({key});
    h_.console.Inkey(0);
  }
  std::string Screen() const {
    std::string out;
    for (int r = 15; r <= 20; ++r) out += h_.Row(r) + "\n";
    return out;
  }

  ScopedStationDir dir_;
  HeadlessConsole h_;
  Runtime rt_{h_.console, h_.clock};
  FakePrinters printers_;
  std::string screen_at_wait_;
};

TEST_F(PrintTest, DefaultGraphicalPrinter) {
  VatIni("PrinterName= DEFAULT printer\r\nPrinterType=WIN32\r\n");
  ASSERT_TRUE(FILETOPRINTER(rt_, "r.prn"));
  ASSERT_EQ(printers_.created, std::vector<std::string>{"Biuro"});
  ASSERT_EQ(printers_.Texts().size(), 2u);
  EXPECT_EQ(printers_.Texts()[1].text, "L3");
  EXPECT_TRUE(rt_.printer_channel.empty());
}

TEST_F(PrintTest, NamedGraphicalPrinterAndRange) {
  VatIni("PrinterName=Kasa\r\nPrinterType=WIN32\r\n");
  ASSERT_TRUE(FILETOPRINTER(rt_, "r.prn", "3", "  4"));
  EXPECT_EQ(printers_.created, std::vector<std::string>{"Kasa"});
  ASSERT_EQ(printers_.Texts().size(), 1u);
  EXPECT_EQ(printers_.Texts()[0].text, "L3");
  // Start not below the end: nothing.
  printers_.created.clear();
  EXPECT_FALSE(FILETOPRINTER(rt_, "r.prn", "4", "4"));
  EXPECT_TRUE(printers_.created.empty());
}

TEST_F(PrintTest, MissingPrinterIsReportedAndNothingSent) {
  VatIni("PrinterName=Nowhere\r\nPrinterType=WIN32\r\n");
  printers_.can_create = false;
  h_.terminal.Keys({key::kEnter});
  h_.terminal.OnWait([this] { screen_at_wait_ = Screen(); });
  EXPECT_FALSE(FILETOPRINTER(rt_, "r.prn"));
  // The alert, with the reason under it, was shown and answered.
  EXPECT_NE(screen_at_wait_.find("Cannot Create Printer"), std::string::npos)
      << screen_at_wait_;
  EXPECT_NE(screen_at_wait_.find("no such printer"), std::string::npos)
      << screen_at_wait_;
  EXPECT_FALSE(h_.terminal.KeysLeft());
  printers_.can_create = true;
  printers_.start_doc_fails = true;
  h_.terminal.Keys({key::kEnter});
  EXPECT_FALSE(FILETOPRINTER(rt_, "r.prn"));
  EXPECT_NE(screen_at_wait_.find("StartDoc() failed"), std::string::npos)
      << screen_at_wait_;
  EXPECT_FALSE(h_.terminal.KeysLeft());
}

TEST_F(PrintTest, RawPortGoesWhereVatIniSays) {
  VatIni("Lpt1Device=/dev/usb/lp0\r\nLpt2Device=Magazyn\r\n");
  ASSERT_TRUE(FILETOPRINTER(rt_, "r.prn"));
  EXPECT_EQ(printers_.raw["/dev/usb/lp0"], "\r\n\r\nL2\r\nL3\r\n");
  VatIni("PrinterName=lpt2:\r\nLpt2Device=Magazyn\r\n");
  ASSERT_TRUE(FILETOPRINTER(rt_, "r.prn", "2", "3"));
  EXPECT_EQ(printers_.raw["Magazyn"], "\r\nL2\r\n");
  EXPECT_EQ(printers_.raw_jobs, 2);
}

TEST_F(PrintTest, UnmappedPortSaysSoAndWritesNoFile) {
  VatIni("PrinterType=RAW\r\n");
  h_.terminal.Keys({key::kEnter});
  h_.terminal.OnWait([this] { screen_at_wait_ = Screen(); });
  EXPECT_FALSE(FILETOPRINTER(rt_, "r.prn"));
  EXPECT_NE(screen_at_wait_.find("Brak Lpt1Device w vat.ini"),
            std::string::npos)
      << screen_at_wait_;
  EXPECT_TRUE(printers_.raw.empty());
  EXPECT_NE(access("lpt1", F_OK), 0);
  EXPECT_NE(access("LPT1", F_OK), 0);
}

TEST_F(PrintTest, ReadOnlyReportPrints) {
  // Not even root may open this file for writing.
  VatIni("PrinterName=Kasa\r\nPrinterType=WIN32\r\n");
  ASSERT_TRUE(FILETOPRINTER(rt_, "/proc/self/comm"));
  EXPECT_EQ(printers_.Texts().size(), 1u);
}

TEST_F(PrintTest, ReportThatCannotBeOpenedAsksAndGivesUp) {
  VatIni("PrinterName=Kasa\r\nPrinterType=WIN32\r\n");
  h_.terminal.Keys({'T', 'N'});  // try again once, then give up
  EXPECT_FALSE(FILETOPRINTER(rt_, "missing.prn"));
  EXPECT_FALSE(h_.terminal.KeysLeft());
  EXPECT_TRUE(printers_.created.empty());
}

TEST_F(PrintTest, EscBeforeStopsAndF5WithTheMarkerAsksForAMargin) {
  VatIni("PrinterName=/tmp/x\r\nLpt1Device=/tmp/x\r\n");
  LastKey(key::kEsc);
  EXPECT_FALSE(FILETOPRINTER(rt_, "r.prn"));
  // F5 without the marker: no prompt.
  LastKey(key::kF5);
  ASSERT_TRUE(FILETOPRINTER(rt_, "r.prn", "2", "3"));
  EXPECT_EQ(printers_.raw["/tmp/x"], "\r\nL2\r\n");
  dir_.WriteFile("margines.txt", "");
  LastKey(key::kF5);
  h_.terminal.Type("4");
  h_.terminal.Keys({key::kEnter});
  printers_.raw.clear();
  ASSERT_TRUE(FILETOPRINTER(rt_, "r.prn", "2", "3"));
  EXPECT_EQ(printers_.raw["/tmp/x"], "\r\n    L2\r\n");
}

TEST_F(PrintTest, ReadinessPromptAsksTheRealDestination) {
  VatIni("PrinterName=Kasa\r\nPrinterType=WIN32\r\n");
  // Any key answers the prompt.
  LastKey(key::kF5);
  h_.terminal.Keys({key::kEnter});
  EXPECT_TRUE(DRUKOWAC(rt_));
  EXPECT_NE(h_.Row(17).find("PRZYGOTUJ  DRUKARKE"), std::string::npos);
  // A stopped printer: the prompt says so and why, and a key asks again.
  printers_.not_ready["Kasa"] = "Drukarka Kasa wstrzymana";
  LastKey(key::kF5);
  h_.terminal.Keys({key::kEnter, key::kEnter});
  EXPECT_FALSE(DRUKOWAC(rt_));
  EXPECT_NE(h_.Row(17).find("DRUKARKA NIE JEST GOTOWA"), std::string::npos);
  EXPECT_NE(h_.Row(16).find("Drukarka Kasa wstrzymana"), std::string::npos);
  EXPECT_EQ(h_.terminal.bells(), 1);
  // Ready by the time the operator presses a key.
  LastKey(key::kF5);
  h_.terminal.Keys({key::kEnter});
  h_.terminal.OnWait([this] { printers_.not_ready.clear(); });
  EXPECT_TRUE(DRUKOWAC(rt_));
  h_.terminal.OnWait({});
  // Esc at the prompt.
  LastKey(key::kF5);
  h_.terminal.Keys({key::kEsc});
  EXPECT_FALSE(DRUKOWAC(rt_));
}

TEST_F(PrintTest, PortChoiceAndTheMarkerThatSkipsTheCheck) {
  VatIni("PrinterType=RAW\r\nLpt2Device=Magazyn\r\n");
  // LPT1 has no device: not ready. LPT2 chosen does not pass by itself...
  rt_.M_LPT = "LPT2";
  printers_.raw_refused["Magazyn"] = "Drukarka Magazyn wstrzymana";
  LastKey(key::kF5);
  h_.terminal.Keys({key::kEnter, key::kEsc});
  EXPECT_FALSE(DRUKOWAC(rt_));
  // ... but does once its queue is ready.
  printers_.raw_refused.clear();
  LastKey(key::kF5);
  h_.terminal.Keys({key::kEnter});
  EXPECT_TRUE(DRUKOWAC(rt_));
  // Tab with LPT.TXT offers the ports; the choice points the channel.
  dir_.WriteFile("lpt.txt", "");
  rt_.M_LPT = "   ";
  LastKey(key::kF5);
  h_.terminal.Keys({key::kTab, key::kDown, key::kEnter});
  EXPECT_TRUE(DRUKOWAC(rt_));
  EXPECT_EQ(rt_.M_LPT, "LPT2");
  EXPECT_EQ(rt_.printer_channel, "Magazyn");
  // DRUKUJ.TXT: no check at all.
  rt_.M_LPT = "LPT1";
  dir_.WriteFile("DRUKUJ.TXT", "");
  LastKey(key::kF5);
  h_.terminal.Keys({key::kEnter});
  EXPECT_TRUE(DRUKOWAC(rt_));
}

TEST_F(PrintTest, WithoutPrintersNothingIsTried) {
  rt_.printers = nullptr;
  h_.terminal.Keys({key::kEnter, key::kEnter});
  EXPECT_FALSE(DRUKOWAC(rt_));
  EXPECT_FALSE(FILETOPRINTER(rt_, "r.prn"));
}

}  // namespace
}  // namespace stacja
