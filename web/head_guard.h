#ifndef STACJA_WEB_HEAD_GUARD_H_
#define STACJA_WEB_HEAD_GUARD_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace stacja::web {

// Bounds the head of every request (request line and header lines) in time
// and in bytes. The HTTP library bounds each line but not how many lines
// come, so a client sending header after header would hold a server thread
// and grow its memory for as long as it liked. A connection is watched from
// its acceptance, or from the end of an answer on it, until its next head
// has been read whole; past either bound its socket is shut down, which
// ends the library's reading of it at once.
//
// The library tells nobody which descriptor a request came on: connections
// are found among the process's sockets on the server's port (looked for
// when one is accepted) and known by the peer's address and port, which the
// library does give to its handlers.
class HeadGuard {
 public:
  struct Limits {
    std::chrono::milliseconds head_time{10000};  // from acceptance or an answer
    uint64_t head_bytes = 64 * 1024;             // received meanwhile
    std::chrono::milliseconds tick{100};         // how often bytes are looked at
  };
  HeadGuard(Limits limits, int port);
  ~HeadGuard();
  HeadGuard(const HeadGuard&) = delete;
  HeadGuard& operator=(const HeadGuard&) = delete;

  // A connection was accepted: find it and start watching its head.
  void Accepted();
  // The head of the request from peer (address, port) is whole: no bound
  // while it is answered (a stream may last for hours).
  void HeadDone(const std::string& address, int port);
  // An answer to peer went out: its next head is watched again, with extra
  // added to the time (the keep-alive wait before a next request).
  void AnswerDone(const std::string& address, int port, std::chrono::milliseconds extra);
  // Connections shut down so far for going past a bound.
  uint64_t cut() const;

 private:
  struct Watched {
    int fd = -1;
    bool armed = false;
    std::chrono::steady_clock::time_point deadline;
    uint64_t bytes_at_arm = 0;
  };
  void Loop();
  void Scan();
  void Arm(Watched& w, std::chrono::milliseconds extra);
  void Unarm(Watched& w);

  const Limits limits_;
  const int port_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::map<std::string, Watched> watched_;  // by "address:port" of the peer
  size_t armed_ = 0;
  uint64_t cut_ = 0;
  bool scan_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// Bytes the kernel has received on a TCP socket so far (0 when it cannot say).
uint64_t BytesReceived(int sock);
// "address:port" of a connected socket's peer, or of its own end (local);
// empty when fd is no connected IP socket.
std::string SocketName(int fd, bool local);

}  // namespace stacja::web

#endif  // STACJA_WEB_HEAD_GUARD_H_
