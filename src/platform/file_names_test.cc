#include "platform/file_names.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

}  // namespace
}  // namespace stacja
