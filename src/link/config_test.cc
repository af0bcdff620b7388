#include "link/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/keys.h"
#include "console/headless_console.h"
#include "platform/fake/temp_dir.h"

namespace stacja {
namespace {

struct Exited {
  int code;
};

// Sets COMPUTERNAME (or unsets it, for nullptr) while it lives.
class ScopedComputerName {
 public:
  explicit ScopedComputerName(const char* name) {
    const char* was = std::getenv("COMPUTERNAME");
    if (was != nullptr) previous_ = was;
    if (name != nullptr) {
      setenv("COMPUTERNAME", name, 1);
    } else {
      unsetenv("COMPUTERNAME");
    }
  }
  ~ScopedComputerName() {
    if (previous_) {
      setenv("COMPUTERNAME", previous_->c_str(), 1);
    } else {
      unsetenv("COMPUTERNAME");
    }
  }

 private:
  std::optional<std::string> previous_;
};

class ConfigTest : public ::testing::Test {
 protected:
  ConfigTest() {
    rt_.exit_process = [](int code) { throw Exited{code}; };
  }

  ScopedStationDir dir_;
  HeadlessConsole h_;
  LinkContext rt_{h_.console, h_.clock};
};

struct LookupCase {
  const char* what;
  const char* file;
  const char* computer;  // the section asked for first
  const char* key;
  std::optional<std::string> expect;  // nullopt: no value
};

std::ostream& operator<<(std::ostream& os, const LookupCase& c) {
  return os << c.what;
}

TEST_F(ConfigTest, LookupsFollowSectionsCaseAndLineRules) {
  const LookupCase cases[] = {
      {"proxy keys in [System] serve any computer",
       "[System]\r\nSerProxy=YES\r\nCom1IpAddr=CLIENT\r\nCom1IpPort=5001\r\n",
       "KASA7", "COM1_ADDR", "CLIENT"},
      {"the computer's own section comes first",
       "[KASA1]\r\nSerProxy=NO\r\n[System]\r\nSerProxy=YES\r\n", "KASA1",
       "SERPROXY_MODE", "NO"},
      {"other computers get System",
       "[KASA1]\r\nSerProxy=NO\r\n[System]\r\nSerProxy=YES\r\n", "KASA2",
       "SERPROXY_MODE", "YES"},
      {"section names ignore letter case",
       "[kasa1]\r\nSerProxy=NO\r\n[system]\r\nSerProxy=YES\r\n", "KASA1",
       "SERPROXY_MODE", "NO"},
      {"key names ignore letter case", "[System]\r\nserproxy=YES\r\n", "K",
       "SERPROXY_MODE", "YES"},
      {"values keep their case", "[System]\r\nSerProxy=yes\r\n", "K",
       "SERPROXY_MODE", "yes"},
      {"values keep trailing spaces", "[System]\r\nSerProxy=YES \r\n", "K",
       "SERPROXY_MODE", "YES "},
      {"spaces around = belong to the name", "[System]\r\nSerProxy = YES\r\n",
       "K", "SERPROXY_MODE", std::nullopt},
      {"an empty computer value falls back to System",
       "[KASA1]\r\nCom1IpAddr=\r\n[System]\r\nCom1IpAddr=10.0.0.5\r\n", "KASA1",
       "COM1_ADDR", "10.0.0.5"},
      {"so does one of spaces only",
       "[KASA1]\r\nCom1IpAddr=   \r\n[System]\r\nCom1IpAddr=10.0.0.5\r\n",
       "KASA1", "COM1_ADDR", "10.0.0.5"},
      {"an empty value with no fallback is no value",
       "[KASA1]\r\nCom1IpAddr=\r\n", "KASA1", "COM1_ADDR", std::nullopt},
      {"the last line without CR is not read", "[System]\r\nSerProxy=YES", "K",
       "SERPROXY_MODE", std::nullopt},
      {"LF alone ends no line", "[System]\nSerProxy=YES\n", "K",
       "SERPROXY_MODE", std::nullopt},
      {"comments and blank lines are skipped; the first key wins",
       "; kasy\r\n\r\n \t \r\n[System]\r\n;SerProxy=YES\r\n\r\nSerProxy=NO\r\n"
       "SerProxy=YES\r\n",
       "K", "SERPROXY_MODE", "NO"},
      {"only the first section of a name is searched",
       "[System]\r\nPrinterName=A\r\n[System]\r\nPrinterType=B\r\n", "K",
       "PRINTERTYPE", std::nullopt},
      {"a section line without ] names the rest of the line",
       "[System\r\nPrinterName=HP\r\n", "K", "PRINTERNAME", "HP"},
      {"text after ] is ignored",
       "[System] the common one\r\nPrinterName=HP\r\n", "K", "PRINTERNAME",
       "HP"},
      {"a key line without = has an empty value, which falls back",
       "[K]\r\nPrinterName\r\n[System]\r\nPrinterName=HP\r\n", "K",
       "PRINTERNAME", "HP"},
      {"with no computer name the keys before any section come first",
       "PrinterName=LOOSE\r\n[System]\r\nPrinterName=HP\r\n", "", "PRINTERNAME",
       "LOOSE"},
      {"... then System", "[System]\r\nPrinterName=HP\r\n", "", "PRINTERNAME",
       "HP"},
      {"a key line that starts with a space is another key",
       "[System]\r\n SerProxy=YES\r\n", "K", "SERPROXY_MODE", std::nullopt},
  };
  for (const LookupCase& c : cases) {
    dir_.WriteFile("vat.ini", c.file);
    CfgValue v = GETCFGVALUE(rt_, c.key, c.computer);
    EXPECT_EQ(v.found, c.expect.has_value()) << c;
    if (c.expect) {
      EXPECT_EQ(v.text, *c.expect) << c;
    }
  }
}

TEST_F(ConfigTest, NumberKeysGiveTheLeadingNumber) {
  const struct {
    const char* value;
    long number;
  } cases[] = {
      {"5001", 5001}, {" 5001 ", 5001}, {"5001abc", 5001}, {"abc", 0}, {"", 0}};
  for (const auto& c : cases) {
    dir_.WriteFile("vat.ini",
                   std::string("[System]\r\nCom2IpPort=") + c.value + "\r\n");
    CfgValue v = GETCFGVALUE(rt_, "COM2_PORT", "K");
    EXPECT_EQ(v.number, c.number) << "'" << c.value << "'";
  }
  // Missing is told apart from 0.
  dir_.WriteFile("vat.ini", "[System]\r\n");
  CfgValue missing = GETCFGVALUE(rt_, "COM2_PORT", "K");
  EXPECT_FALSE(missing.found);
  EXPECT_EQ(missing.number, 0);
}

TEST_F(ConfigTest, SectionComesFromComputerName) {
  dir_.WriteFile("vat.ini",
                 "SerProxy=LOOSE\r\n[KASA1]\r\nSerProxy=NO\r\n[System]\r\n"
                 "SerProxy=YES\r\n");
  {
    ScopedComputerName name("KASA1");
    EXPECT_EQ(GETCFGVALUE(rt_, "SERPROXY_MODE").text, "NO");
  }
  {
    ScopedComputerName name(nullptr);
    EXPECT_EQ(GETCFGVALUE(rt_, "SERPROXY_MODE").text, "LOOSE");
  }
}

TEST_F(ConfigTest, MissingFileIsCreatedEmptyAndAnyCaseIsFound) {
  CfgValue v = GETCFGVALUE(rt_, "SERPROXY_MODE", "K");
  EXPECT_FALSE(v.found);
  struct stat st {};
  ASSERT_EQ(stat("vat.ini", &st), 0);
  EXPECT_EQ(st.st_size, 0);

  ASSERT_EQ(unlink("vat.ini"), 0);
  dir_.WriteFile("VAT.INI", "[System]\r\nSerProxy=YES\r\n");
  EXPECT_EQ(GETCFGVALUE(rt_, "SERPROXY_MODE", "K").text, "YES");
  EXPECT_NE(stat("vat.ini", &st), 0);  // nothing created beside it
}

TEST_F(ConfigTest, FileIsReadAgainOnEveryLookup) {
  dir_.WriteFile("vat.ini", "[System]\r\nPrinterName=A\r\n");
  EXPECT_EQ(GETCFGVALUE(rt_, "PRINTERNAME", "K").text, "A");
  dir_.WriteFile("vat.ini", "[System]\r\nPrinterName=B\r\n");
  EXPECT_EQ(GETCFGVALUE(rt_, "PRINTERNAME", "K").text, "B");
}

TEST_F(ConfigTest, UnknownKeyShowsItWaitsForAKeyAndEndsTheProgram) {
  bool exit_actions_ran = false;
  rt_.on_exit.push_back([&] { exit_actions_ran = true; });
  h_.console.Cls();
  h_.terminal.Keys({' '});
  int code = -1;
  try {
    GETCFGVALUE(rt_, "COM3_ADDR");
  } catch (const Exited& e) {
    code = e.code;
  }
  EXPECT_EQ(code, kExitUnknownKey);
  EXPECT_TRUE(exit_actions_ran);
  EXPECT_FALSE(h_.terminal.KeysLeft());
  EXPECT_EQ(h_.Row(1), std::string(30, '=') + std::string(50, ' '));
  EXPECT_EQ(h_.Row(2),
            "Testerze sprawdz parametr  COM3_ADDR" + std::string(44, ' '));
  EXPECT_EQ(h_.Row(3), std::string(80, ' '));
}

}  // namespace
}  // namespace stacja
