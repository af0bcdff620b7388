#ifndef STACJA_WEB_SERVER_H_
#define STACJA_WEB_SERVER_H_

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "platform/status.h"
#include "web/head_guard.h"
#include "web/station_watch.h"

namespace httplib {
class Server;
}

namespace stacja::web {

struct ServerOptions {
  std::string bind = "127.0.0.1";
  int port = 8080;  // 0: any free port
  // Required when bind is not a loopback address; then every request must
  // carry it (header "Authorization: Bearer …", the cookie the page gets, or
  // "?token=…" on the page's address).
  std::string token;
  int max_streams = 16;
  HeadGuard::Limits head;
  StationWatch::Options watch;
};

// A loopback address or name (127.0.0.0/8, ::1, localhost).
bool IsLoopback(std::string_view address);
// Whether listening on address needs a token: anywhere but 127.0.0.1, ::1
// and localhost, the addresses of this computer alone.
bool NeedsToken(std::string_view address);
// Comparison whose time does not depend on where the texts differ.
bool SameSecret(std::string_view a, std::string_view b);

// The station page: read-only, GET and HEAD only, bounded requests, a
// content-security policy on every response.
class WebServer {
 public:
  explicit WebServer(ServerOptions options);
  ~WebServer();

  // Checks the options, reads the station once and binds. Pre: the process
  // runs in the station's working directory.
  Status Bind();
  int port() const { return port_; }
  // Connections shut down for a request head past its bounds.
  uint64_t heads_cut() const { return guard_ ? guard_->cut() : 0; }
  // Serves until Stop (from another thread or a signal handler's thread).
  void Serve();
  void Stop();

 private:
  void Routes();
  const ServerOptions options_;
  StationWatch watch_;
  // Declared before the server, so that it outlives the server's threads.
  std::unique_ptr<HeadGuard> guard_;
  std::unique_ptr<httplib::Server> http_;
  std::atomic<int> streams_{0};
  std::atomic<bool> stopping_{false};
  int port_ = 0;
};

}  // namespace stacja::web

#endif  // STACJA_WEB_SERVER_H_
