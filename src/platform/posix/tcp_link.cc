#include "platform/posix/tcp_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/fd_io.h"

namespace stacja {

namespace {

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
    return ReadFd(fd_, max, timeout_ms, gap_ms, out);
  }
  size_t Available() override { return BytesWaiting(fd_); }
  // Nothing is queued on our side that could still be taken back.
  Status DiscardOutput() override { return Status::Ok(); }

 private:
  int fd_;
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
  // Frames are a few bytes each: send them at once.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  *out = std::make_unique<TcpLink>(fd);
  return Status::Ok();
}

}  // namespace stacja
