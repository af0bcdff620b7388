#include "platform/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace stacja {

namespace {

std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Closes fd; a failed close after writes is a failed write.
Status CloseChecked(int fd, const std::string& context) {
  if (close(fd) != 0) return Status::FromErrno(errno, context);
  return Status::Ok();
}

}  // namespace

Status SyncFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno, path);
  if (fsync(fd) != 0) {
    const int err = errno;
    close(fd);
    return Status::FromErrno(err, path);
  }
  return CloseChecked(fd, path);
}

Status SyncParentDir(const std::string& path) {
  const std::string dir = ParentOf(path);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno, dir);
  // Some file systems refuse to sync a directory (EINVAL): their renames
  // are as durable as they get.
  if (fsync(fd) != 0 && errno != EINVAL) {
    const int err = errno;
    close(fd);
    return Status::FromErrno(err, dir);
  }
  return CloseChecked(fd, dir);
}

Status CopyFileSynced(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Status::FromErrno(errno, from);
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0664);
  if (out < 0) {
    const int err = errno;
    close(in);
    return Status::FromErrno(err, to);
  }
  char buf[1 << 16];
  Status status = Status::Ok();
  while (status.ok()) {
    const ssize_t n = read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      status = Status::FromErrno(errno, from);
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        status = Status::FromErrno(errno, to);
        break;
      }
      done += w;
    }
  }
  close(in);
  if (status.ok() && fsync(out) != 0) status = Status::FromErrno(errno, to);
  const Status closed = CloseChecked(out, to);
  if (status.ok()) status = closed;
  return status;
}

Status RenameSynced(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return Status::FromErrno(errno, to);
  return SyncParentDir(to);
}

}  // namespace stacja
