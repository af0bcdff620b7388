#include "platform/file_names.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>

#include "platform/fake/temp_dir.h"

namespace stacja {
namespace {

TEST(FileNamesTest, ADrivePrefixStaysInsideItsRoot) {
  setenv("STACJA_DRIVE_ROOT", "/srv/stacja", 1);
  const struct {
    const char* name;
    const char* fs_name;
    bool escapes;
  } cases[] = {
      {"C:\\VAT\\", "/srv/stacja/vat/", false},
      {" C:\\Vat\\Cdow ", "/srv/stacja/vat/cdow", false},
      {"C:\\VAT\\..\\DANE\\", "/srv/stacja/dane/", false},
      // Climbing above the drive's root ends at the root.
      {"C:\\..\\..\\TMP\\", "/srv/stacja/tmp/", true},
      {"D:..\\X", "/srv/stacja/x", true},
      {"C:", "/srv/stacja/", false},
      // Without a drive a name is the working directory's, as written.
      {"DANE\\CDOW", "dane/cdow", false},
      {"..\\X", "../x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FsName(c.name), c.fs_name) << c.name;
    EXPECT_EQ(EscapesDriveRoot(c.name), c.escapes) << c.name;
  }
  unsetenv("STACJA_DRIVE_ROOT");
}

TEST(FileNamesTest, AnotherProgramsFileIsFoundWhateverItsCase) {
  ScopedStationDir dir;
  dir.WriteFile("FIRMA.DBF", "x");
  dir.WriteFile("Firma.Ntx", "x");
  dir.WriteFile("as.dbf", "x");
  dir.WriteFile("AS.DBF", "x");
  ASSERT_EQ(::mkdir((dir.path() + "/Sub").c_str(), 0755), 0);
  const std::string d = dir.path();
  const struct {
    const char* dir;
    const char* name;
    std::string found;
  } cases[] = {
      {"", "firma.dbf", "FIRMA.DBF"},
      {"", "FIRMA.DBF", "FIRMA.DBF"},
      {"", "firma.ntx", "Firma.Ntx"},
      // Both spellings: the station's own (lower-case) one.
      {"", "AS.DBF", "as.dbf"},
      {"", "brak.dbf", ""},
      // A directory is not a file; names with a path are not looked up.
      {"", "sub", ""},
      {"", "sub/x", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindFileNoCase(c.dir, c.name), c.found) << c.name;
  }
  EXPECT_EQ(FindFileNoCase(d, "firma.DBF"), d + "/FIRMA.DBF");
  EXPECT_EQ(FindFileNoCase(d + "/", "firma.DBF"), d + "/FIRMA.DBF");
  EXPECT_EQ(FindFileNoCase(d + "/nie_ma", "firma.dbf"), "");
}

}  // namespace
}  // namespace stacja
