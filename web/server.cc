#include "web/server.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <httplib.h>

#include "web/page_assets.h"

namespace stacja::web {
namespace {

// Scripts, styles and data from this server only; nothing inline, no
// frames, no forms. Table text reaches the page only as JSON and is put in
// as text, so even a fuel name holding markup cannot run.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; "
    "connect-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";
constexpr const char* kCookie = "stacja_token";
constexpr size_t kMaxBody = 1024;
constexpr time_t kReadTimeoutS = 3;
constexpr time_t kWriteTimeoutS = 5;
constexpr time_t kKeepAliveS = 5;
constexpr int kThreads = 72;
constexpr auto kHeartbeat = std::chrono::seconds(15);

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string Envelope(const StationWatch::Snapshot& s) {
  return "{\"version\":" + std::to_string(s.version) +
         ",\"server_ms\":" + std::to_string(NowMs()) + ",\"views\":" + s.json + "}";
}

std::string CookieToken(const httplib::Request& req) {
  const std::string cookies = req.get_header_value("Cookie");
  const std::string key = std::string(kCookie) + "=";
  size_t pos = 0;
  while (pos < cookies.size()) {
    size_t end = cookies.find(';', pos);
    if (end == std::string::npos) end = cookies.size();
    std::string_view item(cookies.data() + pos, end - pos);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    if (item.substr(0, key.size()) == key) return std::string(item.substr(key.size()));
    pos = end + 1;
  }
  return "";
}

// The host a request names, without its port.
std::string HostName(const httplib::Request& req) {
  std::string host = req.get_header_value("Host");
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    return close == std::string::npos ? host : host.substr(0, close + 1);
  }
  size_t colon = host.find(':');
  return colon == std::string::npos ? host : host.substr(0, colon);
}

// The server's thread pool, telling the head guard of every connection
// accepted (the library hands each to the pool as it accepts it).
class GuardedPool : public httplib::ThreadPool {
 public:
  GuardedPool(size_t n, HeadGuard& guard) : httplib::ThreadPool(n), guard_(guard) {}
  void enqueue(std::function<void()> fn) override {
    guard_.Accepted();
    httplib::ThreadPool::enqueue(std::move(fn));
  }

 private:
  HeadGuard& guard_;
};

void Json(httplib::Response& res, const std::string& body) {
  res.set_header("Cache-Control", "no-store");
  res.set_content(body, "application/json; charset=utf-8");
}

}  // namespace

bool IsLoopback(std::string_view address) {
  if (address == "localhost" || address == "::1" || address == "[::1]") return true;
  in_addr a{};
  if (inet_pton(AF_INET, std::string(address).c_str(), &a) != 1) return false;
  return (ntohl(a.s_addr) >> 24) == 127;
}

bool NeedsToken(std::string_view address) {
  return address != "127.0.0.1" && address != "::1" && address != "localhost";
}

bool SameSecret(std::string_view a, std::string_view b) {
  // Every byte of the longer text is looked at, whatever the lengths.
  const size_t n = std::max(a.size(), b.size());
  unsigned diff = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? a[i] : 0;
    const unsigned char y = i < b.size() ? b[i] : 0;
    diff |= x ^ y;
  }
  return diff == 0 && !a.empty();
}

WebServer::WebServer(ServerOptions options)
    : options_(std::move(options)), watch_(options_.watch) {}

WebServer::~WebServer() { Stop(); }

Status WebServer::Bind() {
  if (NeedsToken(options_.bind) && options_.token.size() < 16) {
    return Status::IoError("listening on " + options_.bind +
                           " needs an access token of 16 characters or more");
  }
  http_ = std::make_unique<httplib::Server>();
  http_->new_task_queue = [this] { return new GuardedPool(kThreads, *guard_); };
  // Headers and body go out in separate writes: without this each answer
  // on a kept-alive connection waits for the peer's delayed ACK.
  http_->set_tcp_nodelay(true);
  http_->set_payload_max_length(kMaxBody);
  http_->set_read_timeout(kReadTimeoutS, 0);
  http_->set_write_timeout(kWriteTimeoutS, 0);
  http_->set_keep_alive_timeout(kKeepAliveS);
  // Few reconnections under load: the library listens with a short backlog.
  http_->set_keep_alive_max_count(1000);
  http_->set_default_headers({{"Content-Security-Policy", kPolicy},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Referrer-Policy", "no-referrer"},
                              {"X-Frame-Options", "DENY"}});
  Routes();
  watch_.Start();
  port_ = options_.port == 0 ? http_->bind_to_any_port(options_.bind)
                             : (http_->bind_to_port(options_.bind, options_.port)
                                    ? options_.port
                                    : -1);
  if (port_ <= 0) {
    watch_.Stop();
    return Status::IoError("cannot listen on " + options_.bind + ":" +
                           std::to_string(options_.port));
  }
  // Request heads are bounded as a whole (the library bounds each line).
  guard_ = std::make_unique<HeadGuard>(options_.head, port_);
  http_->set_logger([this](const httplib::Request& req, const httplib::Response&) {
    guard_->AnswerDone(req.remote_addr, req.remote_port, std::chrono::seconds(kKeepAliveS));
  });
  return Status::Ok();
}

void WebServer::Serve() { http_->listen_after_bind(); }

void WebServer::Stop() {
  stopping_ = true;
  watch_.Stop();
  if (http_) http_->stop();
}

void WebServer::Routes() {
  httplib::Server& s = *http_;
  // Before any route: only reading methods, the right host, the token.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    guard_->HeadDone(req.remote_addr, req.remote_port);
    if (req.method != "GET" && req.method != "HEAD") {
      res.status = 405;
      res.set_header("Allow", "GET, HEAD");
      res.set_content("Tylko odczyt\n", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Transfer-Encoding") ||
        std::atoll(req.get_header_value("Content-Length").c_str()) > 0) {
      // Nothing here takes a body.
      res.status = 413;
      res.set_content("Zbyt duże zapytanie\n", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (options_.token.empty()) {
      // Without a token only this computer may ask, and only by a loopback
      // name: a page elsewhere cannot reach it by renaming its own host.
      if (!IsLoopback(HostName(req))) {
        res.status = 421;
        res.set_content("Nieznany adres\n", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    }
    std::string given;
    const std::string auth = req.get_header_value("Authorization");
    if (auth.rfind("Bearer ", 0) == 0) {
      given = auth.substr(7);
    } else if (req.has_param("token")) {
      given = req.get_param_value("token");
    } else {
      given = CookieToken(req);
    }
    if (!SameSecret(given, options_.token)) {
      res.status = 401;
      res.set_header("WWW-Authenticate", "Bearer");
      res.set_content("Brak dostępu\n", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_param("token")) {
      // The page's address carried the token: keep it in a cookie for the
      // page's own requests and drop it from the address bar.
      res.set_header("Set-Cookie", std::string(kCookie) + "=" + options_.token +
                                       "; Path=/; HttpOnly; SameSite=Strict");
      res.set_redirect(req.path.empty() ? "/" : req.path, 303);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) {
      res.set_content(std::to_string(res.status) + "\n", "text/plain; charset=utf-8");
    }
  });

  s.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(kIndexHtml, "text/html; charset=utf-8");
  });
  s.Get("/app.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kAppJs, "text/javascript; charset=utf-8");
  });
  s.Get("/app.css", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kAppCss, "text/css; charset=utf-8");
  });
  s.Get("/api/snapshot", [this](const httplib::Request&, httplib::Response& res) {
    Json(res, Envelope(watch_.Current()));
  });
  for (const char* view : {"dispensers", "transactions", "tanks", "poll"}) {
    s.Get(std::string("/api/") + view,
          [this, view](const httplib::Request&, httplib::Response& res) {
            Json(res, watch_.Current().views->at(view));
          });
  }
  s.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
    if (streams_.fetch_add(1) >= options_.max_streams) {
      streams_.fetch_sub(1);
      res.status = 503;
      res.set_header("Retry-After", "10");
      res.set_content("Za dużo otwartych podglądów\n", "text/plain; charset=utf-8");
      return;
    }
    std::fprintf(stderr, "stream opened\n");
    res.set_header("Cache-Control", "no-store");
    struct State {
      uint64_t seen = 0;
      std::chrono::steady_clock::time_point last_write = std::chrono::steady_clock::now();
    };
    auto state = std::make_shared<State>();
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, state](size_t, httplib::DataSink& sink) {
          if (stopping_) return false;
          // Wait at most a second, so a stop or a gone client is noticed.
          auto snap = watch_.WaitNewer(state->seen, std::chrono::seconds(1));
          std::string out;
          if (snap.version > state->seen) {
            state->seen = snap.version;
            out = "event: snapshot\ndata: " + Envelope(snap) + "\n\n";
          } else if (std::chrono::steady_clock::now() - state->last_write > kHeartbeat) {
            out = ": \n\n";
          }
          if (!out.empty()) {
            if (!sink.write(out.data(), out.size())) return false;
            state->last_write = std::chrono::steady_clock::now();
          } else if (!sink.is_writable()) {
            return false;
          }
          return true;
        },
        [this](bool) { streams_.fetch_sub(1); });
  });
}

}  // namespace stacja::web
