#include "platform/fake/faulty_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace stacja {

namespace {

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void FaultyFiles::Plant(const FileFault& fault) {
  fault_ = fault;
  planted_ = true;
  fired_ = false;
  failed_ = 0;
  fired_at_.clear();
  seen_ = 0;
}

bool FaultyFiles::Hit(FileOp op, const char* call, const std::string& name) {
  if (!planted_ || (fault_.ops & op) == 0) return false;
  if (fired_ && (fault_.times >= 0 && failed_ >= fault_.times)) return false;
  if (!fault_.name.empty() && BaseName(name).find(fault_.name) == std::string::npos) {
    return false;
  }
  if (++seen_ < fault_.nth) return false;
  ++failed_;
  if (!fired_) fired_at_ = std::string(call) + " " + BaseName(name);
  fired_ = true;
  if (fault_.error == 0) {
    if (stop) {
      stop();
    } else {
      _exit(kStoppedExitCode);
    }
  }
  errno = fault_.error == 0 ? EIO : fault_.error;
  return true;
}

std::string FaultyFiles::NameOf(int fd) const {
  auto it = names_.find(fd);
  return it == names_.end() ? std::string("?") : it->second;
}

int FaultyFiles::Open(const std::string& path, int flags, mode_t mode) {
  const bool writes = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
  if (writes && Hit(kFileOpen, "open", path)) return -1;
  const int fd = real_.Open(path, flags, mode);
  if (fd >= 0) names_[fd] = (flags & O_DIRECTORY) ? "directory " + BaseName(path) : path;
  return fd;
}

ssize_t FaultyFiles::Pread(int fd, void* buf, size_t size, off_t offset) {
  return real_.Pread(fd, buf, size, offset);
}

ssize_t FaultyFiles::Pwrite(int fd, const void* buf, size_t size, off_t offset) {
  if (Hit(kFileWrite, "pwrite", NameOf(fd))) return -1;
  return real_.Pwrite(fd, buf, size, offset);
}

int FaultyFiles::Fsync(int fd) {
  if (Hit(kFileSync, "fsync", NameOf(fd))) return -1;
  return real_.Fsync(fd);
}

int FaultyFiles::Ftruncate(int fd, off_t length) {
  if (Hit(kFileTruncate, "ftruncate", NameOf(fd))) return -1;
  return real_.Ftruncate(fd, length);
}

int FaultyFiles::Rename(const std::string& from, const std::string& to) {
  if (Hit(kFileRename, "rename", to)) return -1;
  return real_.Rename(from, to);
}

int FaultyFiles::Unlink(const std::string& path) {
  if (Hit(kFileUnlink, "unlink", path)) return -1;
  return real_.Unlink(path);
}

int FaultyFiles::Close(int fd) {
  names_.erase(fd);
  return real_.Close(fd);
}

}  // namespace stacja
