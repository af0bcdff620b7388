#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/files.h"

namespace stacja {

namespace {

class RealFiles : public Files {
 public:
  int Open(const std::string& path, int flags, mode_t mode) override {
    return ::open(path.c_str(), flags, mode);
  }
  ssize_t Pread(int fd, void* buf, size_t size, off_t offset) override {
    return ::pread(fd, buf, size, offset);
  }
  ssize_t Pwrite(int fd, const void* buf, size_t size, off_t offset) override {
    return ::pwrite(fd, buf, size, offset);
  }
  int Fsync(int fd) override { return ::fsync(fd); }
  int Ftruncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
  int Rename(const std::string& from, const std::string& to) override {
    return std::rename(from.c_str(), to.c_str());
  }
  int Unlink(const std::string& path) override { return ::unlink(path.c_str()); }
  int Close(int fd) override { return ::close(fd); }
};

}  // namespace

Files& PosixFiles() {
  static RealFiles files;  // stateless: nothing is shared through it
  return files;
}

}  // namespace stacja
