#include "platform/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace stacja {

namespace {

std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Closes fd; a failed close after writes is a failed write.
Status CloseChecked(Files& files, int fd, const std::string& context) {
  if (files.Close(fd) != 0) return Status::FromErrno(errno, context);
  return Status::Ok();
}

}  // namespace

Status SyncFile(const std::string& path, Files& files) {
  const int fd = files.Open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno, path);
  if (files.Fsync(fd) != 0) {
    const int err = errno;
    files.Close(fd);
    return Status::FromErrno(err, path);
  }
  return CloseChecked(files, fd, path);
}

Status SyncParentDir(const std::string& path, Files& files) {
  const std::string dir = ParentOf(path);
  const int fd = files.Open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno, dir);
  // Some file systems refuse to sync a directory (EINVAL): their renames
  // are as durable as they get.
  if (files.Fsync(fd) != 0 && errno != EINVAL) {
    const int err = errno;
    files.Close(fd);
    return Status::FromErrno(err, dir);
  }
  return CloseChecked(files, fd, dir);
}

Status CopyFileSynced(const std::string& from, const std::string& to, Files& files) {
  const int in = files.Open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return Status::FromErrno(errno, from);
  const int out = files.Open(to, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0664);
  if (out < 0) {
    const int err = errno;
    files.Close(in);
    return Status::FromErrno(err, to);
  }
  char buf[1 << 16];
  Status status = Status::Ok();
  off_t at = 0;
  while (status.ok()) {
    const ssize_t n = files.Pread(in, buf, sizeof buf, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      status = Status::FromErrno(errno, from);
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = files.Pwrite(out, buf + done, static_cast<size_t>(n - done), at + done);
      if (w < 0) {
        if (errno == EINTR) continue;
        status = Status::FromErrno(errno, to);
        break;
      }
      done += w;
    }
    at += n;
  }
  files.Close(in);
  if (status.ok() && files.Fsync(out) != 0) status = Status::FromErrno(errno, to);
  const Status closed = CloseChecked(files, out, to);
  if (status.ok()) status = closed;
  return status;
}

Status RenameSynced(const std::string& from, const std::string& to, Files& files) {
  if (files.Rename(from, to) != 0) return Status::FromErrno(errno, to);
  return SyncParentDir(to, files);
}

}  // namespace stacja
