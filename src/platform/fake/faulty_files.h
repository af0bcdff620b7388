#ifndef STACJA_PLATFORM_FAKE_FAULTY_FILES_H_
#define STACJA_PLATFORM_FAKE_FAULTY_FILES_H_

#include <functional>
#include <map>
#include <string>

#include "platform/files.h"

namespace stacja {

// The calls a fault can be aimed at (a mask of them).
enum FileOp : unsigned {
  kFileOpen = 1u << 0,  // an open that may write (read-only opens pass)
  kFileWrite = 1u << 1,
  kFileSync = 1u << 2,
  kFileTruncate = 1u << 3,
  kFileRename = 1u << 4,
  kFileUnlink = 1u << 5,
};
inline constexpr unsigned kFileChanges = kFileWrite | kFileSync | kFileRename;

// One fault: the nth call (1-based) of the kinds in ops on a file whose
// name contains name ("" any; a descriptor's name is the path it was opened
// with, a rename's is its target) fails with error, or, when error is 0,
// the program stops there (stop() is called instead of the call). With
// times above 1 that many matching calls from the nth on fail (-1: every
// one, a file that stays read-only, a disk that stays full).
struct FileFault {
  unsigned ops = kFileChanges;
  std::string name;
  int nth = 1;
  int error = 0;
  int times = 1;
};

// The real file system with one fault planted in it. Calls pass through to
// real until the fault fires; it fires once (a disk that was full for one
// write, a sync that failed once) and the calls after it pass again, unless
// the fault says it lasts.
class FaultyFiles : public Files {
 public:
  // Exit code of a program stopped by the default stop().
  static constexpr int kStoppedExitCode = 77;

  explicit FaultyFiles(Files& real = PosixFiles()) : real_(real) {}

  void Plant(const FileFault& fault);
  // Whether the fault has fired, and at which call ("pwrite cdow.dbf").
  bool fired() const { return fired_; }
  const std::string& fired_at() const { return fired_at_; }
  // Calls the fault could aim at seen since it was planted.
  int matching_calls() const { return seen_; }

  // What stopping the program does: by default the process ends at once
  // (_exit, kStoppedExitCode), leaving the files as the calls before left
  // them; run the program in a child process for it.
  std::function<void()> stop;

  int Open(const std::string& path, int flags, mode_t mode) override;
  ssize_t Pread(int fd, void* buf, size_t size, off_t offset) override;
  ssize_t Pwrite(int fd, const void* buf, size_t size, off_t offset) override;
  int Fsync(int fd) override;
  int Ftruncate(int fd, off_t length) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Unlink(const std::string& path) override;
  int Close(int fd) override;

 private:
  // True when this call is the one to fail (errno set; or the program
  // stopped).
  bool Hit(FileOp op, const char* call, const std::string& name);
  std::string NameOf(int fd) const;

  Files& real_;
  FileFault fault_;
  bool planted_ = false;
  bool fired_ = false;
  int failed_ = 0;
  std::string fired_at_;
  int seen_ = 0;
  std::map<int, std::string> names_;  // open descriptors
};

}  // namespace stacja

#endif  // STACJA_PLATFORM_FAKE_FAULTY_FILES_H_
