#ifndef STACJA_PLATFORM_FAKE_TEMP_DIR_H_
#define STACJA_PLATFORM_FAKE_TEMP_DIR_H_

#include <string>

namespace stacja {

// A fresh directory that becomes the working directory (the station's
// directory for the program) while it lives; removed with its files after.
class ScopedStationDir {
 public:
  ScopedStationDir();
  ~ScopedStationDir();
  ScopedStationDir(const ScopedStationDir&) = delete;
  ScopedStationDir& operator=(const ScopedStationDir&) = delete;

  const std::string& path() const { return path_; }
  // Creates a file with the given contents (relative to the directory).
  void WriteFile(const std::string& name, const std::string& contents) const;

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace stacja

#endif  // STACJA_PLATFORM_FAKE_TEMP_DIR_H_
