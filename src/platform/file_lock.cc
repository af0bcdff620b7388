#include "platform/file_lock.h"

#include <fcntl.h>

#include <cerrno>

namespace stacja {

namespace {

struct flock Range(int64_t offset, int64_t length, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  fl.l_pid = 0;  // required for open-file-description locks
  return fl;
}

}  // namespace

Status TryLockRange(int fd, int64_t offset, int64_t length, LockKind kind) {
  struct flock fl = Range(offset, length, kind == LockKind::kWrite ? F_WRLCK : F_RDLCK);
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return Status::Ok();
  if (errno == EAGAIN || errno == EACCES) return Status::Locked("range held elsewhere");
  return Status::FromErrno(errno, "lock");
}

Status UnlockRange(int fd, int64_t offset, int64_t length) {
  struct flock fl = Range(offset, length, F_UNLCK);
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return Status::Ok();
  return Status::FromErrno(errno, "unlock");
}

bool RangeLockedElsewhere(int fd, int64_t offset, int64_t length) {
  struct flock fl = Range(offset, length, F_WRLCK);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

}  // namespace stacja
