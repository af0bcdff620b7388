#include "web/head_guard.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <set>

namespace stacja::web {

uint64_t BytesReceived(int sock) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(sock, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return 0;
  // Older kernels fill less of the structure: the field is then absent.
  if (len < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) return 0;
  return info.tcpi_bytes_received;
}

std::string SocketName(int fd, bool local) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  const int rc = local ? getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len)
                       : getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len);
  if (rc != 0) return "";
  char text[INET6_ADDRSTRLEN] = {};
  int port = 0;
  if (a.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(&a);
    inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
    port = ntohs(in->sin6_port);
  } else {
    return "";
  }
  return std::string(text) + ":" + std::to_string(port);
}

namespace {

std::string Key(const std::string& address, int port) {
  return address + ":" + std::to_string(port);
}

int PortOf(const std::string& name) {
  const size_t colon = name.rfind(':');
  return colon == std::string::npos ? -1 : std::atoi(name.c_str() + colon + 1);
}

}  // namespace

HeadGuard::HeadGuard(Limits limits, int port)
    : limits_(limits), port_(port), thread_([this] { Loop(); }) {}

HeadGuard::~HeadGuard() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void HeadGuard::Arm(Watched& w, std::chrono::milliseconds extra) {
  if (!w.armed) ++armed_;
  w.armed = true;
  w.deadline = std::chrono::steady_clock::now() + limits_.head_time + extra;
  w.bytes_at_arm = w.fd >= 0 ? BytesReceived(w.fd) : 0;
}

void HeadGuard::Unarm(Watched& w) {
  if (w.armed) --armed_;
  w.armed = false;
}

void HeadGuard::Accepted() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    scan_ = true;
  }
  wake_.notify_all();
}

void HeadGuard::HeadDone(const std::string& address, int port) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string key = Key(address, port);
  if (watched_.count(key) == 0) {
    // The library may spell an address otherwise (a mapped IPv4 address):
    // the peer's port then tells the connection.
    for (auto& [peer, w] : watched_) {
      if (w.fd >= 0 && PortOf(peer) == port) {
        Unarm(w);
        return;
      }
    }
  }
  // Known already or not yet found by a scan: either way not armed, and a
  // later scan attaches its descriptor without arming it.
  Unarm(watched_[key]);
}

void HeadGuard::AnswerDone(const std::string& address, int port,
                           std::chrono::milliseconds extra) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = watched_.find(Key(address, port));
    if (it == watched_.end() || it->second.fd < 0) return;
    Arm(it->second, extra);
  }
  wake_.notify_all();
}

uint64_t HeadGuard::cut() const {
  std::lock_guard<std::mutex> lock(mu_);
  return cut_;
}

// Matches the process's sockets on the server's port with what is watched:
// a new connection is armed from now (its bytes counted from its first),
// a connection that is gone is forgotten. Pre: mu_ held.
void HeadGuard::Scan() {
  std::map<std::string, int> open;  // peer -> descriptor
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      char* end = nullptr;
      const long fd = std::strtol(e->d_name, &end, 10);
      if (end == e->d_name || *end != '\0' || fd == dirfd(d)) continue;
      struct stat st {};
      if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
      if (PortOf(SocketName(static_cast<int>(fd), true)) != port_) continue;
      const std::string peer = SocketName(static_cast<int>(fd), false);
      if (!peer.empty()) open[peer] = static_cast<int>(fd);
    }
    closedir(d);
  }
  for (auto it = watched_.begin(); it != watched_.end();) {
    if (open.count(it->first) == 0) {
      Unarm(it->second);
      it = watched_.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& [peer, fd] : open) {
    auto [it, added] = watched_.try_emplace(peer);
    it->second.fd = fd;
    if (added) {
      Arm(it->second, std::chrono::milliseconds(0));
      it->second.bytes_at_arm = 0;  // the head counts from its first byte
    }
  }
}

void HeadGuard::Loop() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop_) {
    if (scan_) {
      scan_ = false;
      Scan();
    }
    // Nothing to watch: sleep until a connection comes (no ticking while
    // the server is idle or only answers and streams are under way).
    if (armed_ == 0) {
      wake_.wait(lock, [this] { return stop_ || scan_ || armed_ > 0; });
      continue;
    }
    wake_.wait_for(lock, limits_.tick, [this] { return stop_ || scan_; });
    const auto now = std::chrono::steady_clock::now();
    for (auto it = watched_.begin(); it != watched_.end();) {
      Watched& w = it->second;
      if (!w.armed || w.fd < 0) {
        ++it;
        continue;
      }
      if (SocketName(w.fd, false) != it->first) {
        // Closed (or its descriptor now serves another connection).
        Unarm(w);
        it = watched_.erase(it);
        continue;
      }
      const uint64_t bytes = BytesReceived(w.fd);
      const uint64_t got = bytes >= w.bytes_at_arm ? bytes - w.bytes_at_arm : 0;
      if (now >= w.deadline || got > limits_.head_bytes) {
        // Shutting down (not closing) leaves the descriptor to the thread
        // that owns it; its read sees the end at once.
        shutdown(w.fd, SHUT_RDWR);
        Unarm(w);
        ++cut_;
      }
      ++it;
    }
  }
}

}  // namespace stacja::web
