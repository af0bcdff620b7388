#include "platform/fake/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace stacja {

ScopedStationDir::ScopedStationDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "stacja-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

ScopedStationDir::~ScopedStationDir() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}

void ScopedStationDir::WriteFile(const std::string& name, const std::string& contents) const {
  std::ofstream out(std::filesystem::path(path_) / name, std::ios::binary);
  out << contents;
}

}  // namespace stacja
