#include "platform/posix/tcp_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/posix/fd_io.h"

namespace stacja {

namespace {

// Acknowledges what has arrived at once instead of after the kernel's
// delayed-ACK timer (up to 40 ms on Linux). A proxy that leaves Nagle's
// algorithm on holds each next small write until our ACK of the last one,
// so a reply that the bus delivers a byte at a time would otherwise come a
// byte per timer tick. The kernel leaves quick-ACK mode on its own, so it is
// armed again after every receive.
void ArmQuickAck(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

// Bytes received from the proxy are taken from the socket all at once, as
// many as are there on each wake-up, and handed out from our own buffer:
// the reply collection asks for one byte at a time, which must not cost a
// system call (or a late acknowledgement) per byte.
class TcpLink : public ByteLink {
 public:
  explicit TcpLink(int fd) : fd_(fd) {}
  ~TcpLink() override {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
  }
  TcpLink(const TcpLink&) = delete;
  TcpLink& operator=(const TcpLink&) = delete;

  Status Write(std::string_view bytes) override {
    // Frames are small; a proxy that takes none of them for this long is
    // not taking any.
    return WriteFd(fd_, bytes, 250 + static_cast<int64_t>(bytes.size()));
  }

  Status Read(size_t max, int64_t timeout_ms, int64_t gap_ms,
              std::string* out) override {
    const int64_t deadline =
        MonotonicNowMs() + std::max<int64_t>(timeout_ms, 0);
    size_t got = 0;
    while (got < max) {
      if (head_ == buffer_.size()) {
        const int64_t left = std::max<int64_t>(deadline - MonotonicNowMs(), 0);
        const int64_t wait = got == 0 ? left : std::min(gap_ms, left);
        Status s = Fill(wait);
        if (!s.ok()) {
          if (got > 0) break;  // the loss shows at the next read
          return s;
        }
        if (head_ == buffer_.size()) break;  // nothing more in time
      }
      const size_t take = std::min(max - got, buffer_.size() - head_);
      out->append(buffer_, head_, take);
      head_ += take;
      got += take;
    }
    return Status::Ok();
  }

  size_t Available() override {
    return buffer_.size() - head_ + BytesWaiting(fd_);
  }
  // Nothing is queued on our side that could still be taken back.
  Status DiscardOutput() override { return Status::Ok(); }

 private:
  // Pre: the buffer is used up. Waits up to wait_ms for bytes and takes all
  // that are there. Ok with none on a time-out; IoError when the connection
  // is gone.
  Status Fill(int64_t wait_ms) {
    buffer_.clear();
    head_ = 0;
    const int64_t deadline = MonotonicNowMs() + std::max<int64_t>(wait_ms, 0);
    char chunk[kChunk];
    for (;;) {
      // One wait, then one receive takes everything the socket holds.
      pollfd p{fd_, POLLIN, 0};
      const int64_t left = std::max<int64_t>(deadline - MonotonicNowMs(), 0);
      const int ready =
          poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1 << 30)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return Status::FromErrno(errno, "poll");
      if (ready == 0) return Status::Ok();
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n > 0) {
        buffer_.assign(chunk, static_cast<size_t>(n));
        ArmQuickAck(fd_);
        return Status::Ok();
      }
      if (n == 0) return Status::IoError("connection closed by the peer");
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        return Status::FromErrno(errno, "read");
      }
      if (MonotonicNowMs() >= deadline) return Status::Ok();
    }
  }

  static constexpr size_t kChunk = 4096;
  int fd_;
  std::string buffer_;  // received, handed out from head_ on
  size_t head_ = 0;
};

// Connects fd to addr, waiting at most kConnectTimeoutMs. 0 or an errno.
int ConnectWithin(int fd, const addrinfo* a) {
  if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) return 0;
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  pollfd p{fd, POLLOUT, 0};
  int64_t deadline = MonotonicNowMs() + kConnectTimeoutMs;
  for (;;) {
    int64_t left = deadline - MonotonicNowMs();
    if (left <= 0) return ETIMEDOUT;
    int rc = poll(&p, 1, static_cast<int>(left));
    if (rc > 0) break;
    if (rc == 0) return ETIMEDOUT;
    if (errno != EINTR) return errno;
  }
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

}  // namespace

Status ConnectTcpLink(const std::string& host, int port,
                      std::unique_ptr<ByteLink>* out) {
  const std::string where = "port " + std::to_string(port);
  if (port < 1 || port > 65535) {
    return Status::IoError(where + ": not a TCP port");
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    if (rc == EAI_SYSTEM) return Status::FromErrno(errno, host);
    return Status::IoError(gai_strerror(rc));
  }
  int err = 0;
  int fd = -1;
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                a->ai_protocol);
    if (fd < 0) {
      err = errno;
      continue;
    }
    err = ConnectWithin(fd, a);
    if (err == 0) break;
    close(fd);
    fd = -1;
  }
  freeaddrinfo(list);
  if (fd < 0) return Status::FromErrno(err, where);
  // Frames are a few bytes each: send them at once, and acknowledge the
  // proxy's bytes at once.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ArmQuickAck(fd);
  *out = std::make_unique<TcpLink>(fd);
  return Status::Ok();
}

}  // namespace stacja
