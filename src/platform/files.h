#ifndef STACJA_PLATFORM_FILES_H_
#define STACJA_PLATFORM_FILES_H_

#include <sys/types.h>

#include <string>

namespace stacja {

// Every open, read, write, sync, truncation, rename and removal of the
// table engine and the recording path goes through a Files, so that a test
// can make any of them fail (a full disk, an I/O error) or stop the
// program there. Each call is the POSIX call of the same name: same
// arguments, same result, errno set the same way; descriptors are real
// ones, so locks (platform/file_lock.h) and fstat work on them directly.
class Files {
 public:
  virtual ~Files() = default;

  virtual int Open(const std::string& path, int flags, mode_t mode = 0) = 0;
  virtual ssize_t Pread(int fd, void* buf, size_t size, off_t offset) = 0;
  virtual ssize_t Pwrite(int fd, const void* buf, size_t size, off_t offset) = 0;
  virtual int Fsync(int fd) = 0;
  virtual int Ftruncate(int fd, off_t length) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Unlink(const std::string& path) = 0;
  virtual int Close(int fd) = 0;
};

// The real file system. It holds no state: every user may share it.
Files& PosixFiles();

}  // namespace stacja

#endif  // STACJA_PLATFORM_FILES_H_
