#include "export/export_settings.h"

#include <gtest/gtest.h>

namespace stacja::exporter {
namespace {

TEST(ExportSettingsTest, ComputerSectionFirstThenSystem) {
  const std::string ini =
      "[System]\r\nExportDb=host=hq dbname=chain\r\nExportStation=3\r\n"
      "[KASA2]\r\nExportStation=12\r\nExportDb=\r\n";
  struct Case {
    const char* computer;
    const char* conninfo;
    int station;
  } cases[] = {
      {"KASA2", "host=hq dbname=chain", 12},  // a blank value falls back
      {"KASA1", "host=hq dbname=chain", 3},
      {"", "host=hq dbname=chain", 3},
  };
  for (const Case& c : cases) {
    Options o;
    std::string error;
    ASSERT_TRUE(ReadSettings(ini, c.computer, &o, &error)) << error;
    EXPECT_EQ(o.conninfo, c.conninfo) << c.computer;
    EXPECT_EQ(o.station, c.station) << c.computer;
  }
}

TEST(ExportSettingsTest, CommandLineWinsAndAStationNumberIsRequired) {
  Options o;
  o.conninfo = "service=chain";
  o.station = 5;
  std::string error;
  ASSERT_TRUE(ReadSettings("[System]\r\nExportDb=host=x\r\nExportStation=9\r\n", "", &o, &error));
  EXPECT_EQ(o.conninfo, "service=chain");
  EXPECT_EQ(o.station, 5);

  for (const char* ini : {"", "[System]\r\nExportStation=0\r\n",
                          "[System]\r\nExportStation=abc\r\n",
                          // The last line has no CR LF: not read.
                          "[System]\r\nExportStation=4"}) {
    Options none;
    EXPECT_FALSE(ReadSettings(ini, "", &none, &error)) << ini;
    EXPECT_NE(error.find("station"), std::string::npos);
  }
}

}  // namespace
}  // namespace stacja::exporter
