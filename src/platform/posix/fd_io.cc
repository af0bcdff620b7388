#include "platform/posix/fd_io.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace stacja {

namespace {

// Waits until fd is ready for events or ms pass. 1: ready (or in error or
// hung up: the next read or write says which), 0: time-out, -1: errno.
int WaitReady(int fd, short events, int64_t ms) {
  pollfd p{fd, events, 0};
  int64_t deadline = MonotonicNowMs() + std::max<int64_t>(ms, 0);
  for (;;) {
    int64_t left = std::max<int64_t>(deadline - MonotonicNowMs(), 0);
    int rc = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1 << 30)));
    if (rc >= 0) return rc > 0 ? 1 : 0;
    if (errno != EINTR) return -1;
  }
}

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// One read of what is there: > 0 bytes taken, 0 nothing there yet, -1 the
// link is gone (errno set; 0 at the end of a stream).
ssize_t TakeSome(int fd, char* buf, size_t len) {
  for (;;) {
    ssize_t n = read(fd, buf, len);
    if (n > 0) return n;
    if (n == 0) {
      // A tty with nothing waiting can say 0; a socket says 0 only at the
      // end of the stream.
      if (IsSocket(fd)) {
        errno = 0;
        return -1;
      }
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

}  // namespace

int64_t MonotonicNowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

Status ReadFd(int fd, size_t max, int64_t timeout_ms, int64_t gap_ms,
              std::string* out) {
  const int64_t deadline = MonotonicNowMs() + std::max<int64_t>(timeout_ms, 0);
  size_t got = 0;
  char buf[512];
  bool first = true;
  while (got < max) {
    int64_t left = deadline - MonotonicNowMs();
    int64_t wait = first ? left : std::min(gap_ms, left);
    int ready = WaitReady(fd, POLLIN, std::max<int64_t>(wait, 0));
    if (ready < 0) return Status::FromErrno(errno, "poll");
    if (ready == 0) break;
    ssize_t n = TakeSome(fd, buf, std::min(sizeof buf, max - got));
    if (n < 0) {
      if (got > 0) break;  // report the loss with the next read
      if (errno == 0) return Status::IoError("connection closed by the peer");
      return Status::FromErrno(errno, "read");
    }
    if (n == 0) {
      // Woken without data (a hang-up that clears, a spurious wake-up): try
      // again while there is time, without spinning.
      if (MonotonicNowMs() >= deadline) break;
      if (!first && gap_ms == 0) break;
      poll(nullptr, 0, 1);
      continue;
    }
    out->append(buf, static_cast<size_t>(n));
    got += static_cast<size_t>(n);
    first = false;
  }
  return Status::Ok();
}

Status WriteFd(int fd, std::string_view bytes, int64_t timeout_ms) {
  const int64_t deadline = MonotonicNowMs() + std::max<int64_t>(timeout_ms, 0);
  const bool socket = IsSocket(fd);
  while (!bytes.empty()) {
    ssize_t n = socket ? send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                       : write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      return Status::FromErrno(errno, "write");
    }
    int ready = WaitReady(fd, POLLOUT, deadline - MonotonicNowMs());
    if (ready < 0) return Status::FromErrno(errno, "poll");
    if (ready == 0) {
      return Status::Timeout("write: no room before the time-out");
    }
  }
  return Status::Ok();
}

size_t BytesWaiting(int fd) {
  int n = 0;
  if (ioctl(fd, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<size_t>(n);
}

}  // namespace stacja
