#include "web/server.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "engine/dbf_table.h"
#include "web/station_view.h"

namespace stacja::web {
namespace {

using nlohmann::json;

TEST(StateColourTest, FollowsThePanelsRule) {
  struct Case {
    const char* status;
    const char* colour;
  } cases[] = {
      {"00", "yellow"}, {"10", "yellow"}, {"20", "yellow"}, {"01", "green"},
      {"21", "green"},  {"02", "red"},    {"12", "red"},    {"30", "white"},
      {"92", "white"},  {"03", "white"},  {"  ", "white"},  {"", "white"},
      // A first character that is not a digit counts as 0.
      {"x1", "green"},  {" 2", "red"},
  };
  for (const Case& c : cases) EXPECT_EQ(StateColour(c.status), c.colour) << c.status;
}

TEST(SameSecretTest, OnlyTheSameTextPasses) {
  EXPECT_TRUE(SameSecret("abcdefghijklmnop", "abcdefghijklmnop"));
  EXPECT_FALSE(SameSecret("abcdefghijklmnop", "abcdefghijklmnoq"));
  EXPECT_FALSE(SameSecret("abcdefghijklmnop", "abcdefghijklmno"));
  EXPECT_FALSE(SameSecret("abcdefghijklmno", "abcdefghijklmnop"));
  EXPECT_FALSE(SameSecret("", ""));
}

TEST(IsLoopbackTest, LoopbackNamesOnly) {
  EXPECT_TRUE(IsLoopback("127.0.0.1"));
  EXPECT_TRUE(IsLoopback("127.0.0.2"));
  EXPECT_TRUE(IsLoopback("localhost"));
  EXPECT_TRUE(IsLoopback("::1"));
  EXPECT_FALSE(IsLoopback("0.0.0.0"));
  EXPECT_FALSE(IsLoopback("192.168.1.10"));
  EXPECT_FALSE(IsLoopback("evil.example"));
  EXPECT_FALSE(IsLoopback("127.0.0.1.evil.example"));
  EXPECT_FALSE(NeedsToken("127.0.0.1"));
  EXPECT_FALSE(NeedsToken("::1"));
  EXPECT_TRUE(NeedsToken("127.0.0.2"));
  EXPECT_TRUE(NeedsToken("0.0.0.0"));
  EXPECT_TRUE(NeedsToken("192.168.1.10"));
}

ServerOptions Options(const std::string& bind, const std::string& token) {
  ServerOptions o;
  o.bind = bind;
  o.token = token;
  o.port = 0;
  return o;
}

// The page's event stream read on a thread of its own, as a browser does.
class EventStream {
 public:
  explicit EventStream(int port) : client_("127.0.0.1", port) {
    client_.set_read_timeout(10, 0);
    reader_ = std::thread([this] {
      client_.Get("/api/events", [this](const char* data, size_t n) {
        std::lock_guard<std::mutex> l(mu_);
        received_.append(data, n);
        return !done_.load();
      });
    });
  }
  ~EventStream() {
    done_ = true;
    client_.stop();
    reader_.join();
  }
  // Snapshot events received so far.
  size_t Events() {
    std::lock_guard<std::mutex> l(mu_);
    size_t count = 0;
    for (size_t p = 0; (p = received_.find("event: snapshot", p)) != std::string::npos; ++p) ++count;
    return count;
  }
  // Waits up to 10 s for n events; the count then.
  size_t WaitFor(size_t n) {
    for (int i = 0; i < 100 && Events() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return Events();
  }
  // The data of the last event.
  std::string LastData() {
    std::lock_guard<std::mutex> l(mu_);
    size_t last = received_.rfind("data: ");
    return received_.substr(last + 6, received_.find('\n', last) - last - 6);
  }

 private:
  httplib::Client client_;
  std::mutex mu_;
  std::string received_;
  std::atomic<bool> done_{false};
  std::thread reader_;
};

// A station directory written by the engine, the server serving it from a
// thread of the test, and the test's working directory inside the station.
class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/stacja-web-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
    Fixture("create " + dir_ + " --dispensers 3 --data DANE");
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    if (server_) {
      server_->Stop();
      thread_.join();
    }
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
  }
  static void Fixture(const std::string& args) {
    ASSERT_EQ(std::system((std::string(STATION_FIXTURE) + " " + args).c_str()), 0) << args;
  }
  void Start(ServerOptions options) {
    options.port = 0;
    server_ = std::make_unique<WebServer>(options);
    Status s = server_->Bind();
    ASSERT_TRUE(s.ok()) << s.ToString();
    thread_ = std::thread([this] { server_->Serve(); });
  }
  httplib::Client Client(const std::string& host = "127.0.0.1") {
    httplib::Client c(host, server_->port());
    c.set_read_timeout(10, 0);
    return c;
  }
  // Sends bytes as they are and returns the whole answer.
  std::string Raw(const std::string& bytes) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(server_->port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    timeval five{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &five, sizeof five);
    (void)!write(fd, bytes.data(), bytes.size());
    std::string out;
    char buf[4096];
    ssize_t n;
    // One answer: its header and as much body as it announces.
    while ((n = read(fd, buf, sizeof buf)) > 0) {
      out.append(buf, n);
      size_t end = out.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      size_t cl = out.find("Content-Length: ");
      size_t length = cl < end ? std::stoul(out.substr(cl + 16)) : 0;
      if (out.size() >= end + 4 + length) break;
    }
    close(fd);
    return out;
  }

  std::string dir_;
  std::filesystem::path old_cwd_;
  std::unique_ptr<WebServer> server_;
  std::thread thread_;
};

TEST_F(WebServerTest, DispenserViewCarriesColoursAndTableTextAsData) {
  Fixture("status " + dir_ + " b 01");
  Fixture("status " + dir_ + " c 02 2 12.34 80.21");
  Start({});
  auto res = Client().Get("/api/dispensers");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
  json v = json::parse(res->body);
  ASSERT_TRUE(v["ok"].get<bool>()) << v.dump();
  ASSERT_EQ(v["dispensers"].size(), 3u);
  EXPECT_EQ(v["dispensers"][0]["colour"], "white");
  EXPECT_EQ(v["dispensers"][1]["colour"], "green");
  EXPECT_EQ(v["dispensers"][2]["colour"], "red");
  EXPECT_DOUBLE_EQ(v["dispensers"][2]["litres"].get<double>(), 12.34);
  EXPECT_DOUBLE_EQ(v["dispensers"][2]["amount"].get<double>(), 80.21);
  // Dispenser c has fuels LPG and XSS; the second's name holds markup that
  // must arrive as the text it is, and Polish letters as UTF-8.
  EXPECT_EQ(v["dispensers"][2]["nozzles"][1]["name"], "<script>alert(1)</script>");
  EXPECT_EQ(v["dispensers"][0]["nozzles"][0]["name"], "Olej napędowy");
}

TEST_F(WebServerTest, TransactionsNewestFirstWithTypedValues) {
  Fixture("append " + dir_ + " 25");
  Start({});
  auto res = Client().Get("/api/transactions");
  ASSERT_TRUE(res);
  json v = json::parse(res->body);
  ASSERT_TRUE(v["ok"].get<bool>()) << v.dump();
  EXPECT_EQ(v["count"], 25);
  ASSERT_EQ(v["transactions"].size(), 20u);
  EXPECT_EQ(v["transactions"][0]["recno"], 25);
  EXPECT_EQ(v["transactions"][19]["recno"], 6);
  EXPECT_EQ(v["transactions"][0]["date"], "2026-02-26");
  EXPECT_EQ(v["transactions"][0]["fuel"], "PB95");
}

TEST_F(WebServerTest, MissingTablesAreReportedNotInvented) {
  std::filesystem::remove(dir_ + "/dane/cdow.dbf");
  Start({});
  json v = json::parse(Client().Get("/api/transactions")->body);
  EXPECT_FALSE(v["ok"].get<bool>());
  EXPECT_NE(v["error"].get<std::string>().find("niedostępna"), std::string::npos);
  json t = json::parse(Client().Get("/api/tanks")->body);
  EXPECT_FALSE(t["ok"].get<bool>());
}

// The tank reading's table: its rows when it can be read, and why not when
// the reading holds it.
TEST_F(WebServerTest, TankRowsAsReadOrWhyNot) {
  std::filesystem::create_directory("pal");
  std::vector<FieldSpec> layout = {{"LP", 'C', 2, 0}, {"DATA", 'D', 8, 0},
                                   {"CZAS", 'C', 5, 0}, {"POMIAR", 'C', 40, 0}};
  for (int p = 1; p <= 10; ++p) {
    char name[16];
    std::snprintf(name, sizeof name, "ZBIORNIK%02d", p);
    layout.push_back({name, 'C', 12, 0});
  }
  layout.push_back({"X_X", 'C', 1, 0});
  ASSERT_TRUE(DbfTable::Create("pal/zb01.dbf", layout, LocalTime{2026, 12, 13}).ok());
  {
    std::unique_ptr<DbfTable> t;
    ASSERT_TRUE(DbfTable::Open("pal/zb01.dbf", DbfTable::Mode::kShared, &t).ok());
    // Lines of a reading: probe 1 full of product over its lower limit,
    // probe 2 with water above its limit, probe 3 not read, probe 4 absent.
    struct Line {
      const char* lp;
      const char* label;
      const char* p1;
      const char* p2;
      const char* p3;
    } lines[] = {
        {" 1", "Status", "       0    ", "       0    ", "       3    "},
        {" 2", "Ilosc litrow wody", "      16 L ", "      87 L ", ""},
        {" 3", "Ilosc brutto produktu [L]", "   10789 L ", "   16600 L ", ""},
        {" 7", "Poziom paliwa", "   1234.5 mm", "  1944.01 mm", ""},
        {" 8", "Poziom wody", "    11.56 mm", "    46.99 mm", ""},
        {"12", "Bezpieczna ilosc", "   17695 L ", "    2313 L ", ""},
    };
    for (const Line& l : lines) {
      std::string rec = t->BlankRecord();
      auto put = [&](const char* field, const std::string& v) {
        const FieldDesc& f = t->fields()[t->FieldIndex(field)];
        rec.replace(f.offset, v.size(), v);
      };
      put("LP", l.lp);
      put("DATA", "20261213");
      put("CZAS", "05:20");
      put("POMIAR", l.label);
      put("ZBIORNIK01", l.p1);
      put("ZBIORNIK02", l.p2);
      put("ZBIORNIK03", l.p3);
      uint32_t recno = 0;
      ASSERT_TRUE(t->Append(rec, LocalTime{2026, 12, 13}, &recno).ok());
      ASSERT_TRUE(t->UnlockRecord(recno).ok());
    }
  }
  {
    std::ofstream ini("vat.ini", std::ios::binary);
    ini << "[System]\r\nTankWaterMax=80,40\r\nTankProductMin=1500\r\n";
  }
  Start({});
  json v = json::parse(Client().Get("/api/tanks")->body);
  ASSERT_TRUE(v["ok"].get<bool>()) << v.dump();
  ASSERT_EQ(v["rows"].size(), 6u);
  EXPECT_EQ(v["rows"][3]["label"], "Poziom paliwa");
  EXPECT_EQ(v["rows"][3]["date"], "2026-12-13");
  EXPECT_EQ(v["rows"][3]["values"][0], "   1234.5 mm");
  const json& tanks = v["tanks"];
  ASSERT_EQ(tanks.size(), 3u) << tanks.dump();
  EXPECT_TRUE(tanks[0]["read"].get<bool>());
  EXPECT_DOUBLE_EQ(tanks[0]["product_mm"].get<double>(), 1234.5);
  EXPECT_NEAR(tanks[0]["fill"].get<double>(), 10789.0 / (10789 + 17695), 1e-9);
  ASSERT_EQ(tanks[0]["alarms"].size(), 1u);  // product under 1500 mm
  EXPECT_EQ(tanks[0]["alarms"][0], "produkt 1234.50 mm poniżej limitu 1500.00 mm");
  ASSERT_EQ(tanks[1]["alarms"].size(), 1u);  // water over 40 mm, no product limit
  EXPECT_EQ(tanks[1]["alarms"][0], "woda 46.99 mm powyżej limitu 40.00 mm");
  EXPECT_EQ(tanks[2]["probe"], 3);
  EXPECT_FALSE(tanks[2]["read"].get<bool>());  // status 3: nothing else asked
  EXPECT_EQ(tanks[2]["status"], 3.0);
  EXPECT_TRUE(tanks[2]["fill"].is_null());
  EXPECT_TRUE(tanks[2]["alarms"].empty());
  server_->Stop();
  thread_.join();
  server_.reset();

  // The tank reading keeps its table open exclusively.
  std::unique_ptr<DbfTable> held;
  ASSERT_TRUE(DbfTable::Open("pal/zb01.dbf", DbfTable::Mode::kExclusive, &held).ok());
  Start({});
  v = json::parse(Client().Get("/api/tanks")->body);
  EXPECT_FALSE(v["ok"].get<bool>());
  EXPECT_NE(v["error"].get<std::string>().find("niedostępny"), std::string::npos);
}

TEST_F(WebServerTest, EveryAnswerCarriesThePolicyAndBadRequestsAreRefused) {
  Start({});
  struct Case {
    std::string request;
    const char* status_line;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 200"},
      {"GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 404"},
      {"POST /api/dispensers HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n"
       "Connection: close\r\n\r\nab",
       "HTTP/1.1 405"},
      {"DELETE / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 405"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n"
       "Connection: close\r\n\r\n" + std::string(2000, 'x'),
       "HTTP/1.1 413"},
      {"GET /" + std::string(10000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 414"},
      {"NONSENSE\r\n\r\n", "HTTP/1.1 400"},
      {"GET / HTTP/1.1\r\nHost: rebound.example\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 421"},
  };
  for (const Case& c : cases) {
    std::string answer = Raw(c.request);
    EXPECT_EQ(answer.substr(0, 12), c.status_line) << c.request.substr(0, 60);
    EXPECT_NE(answer.find("Content-Security-Policy: default-src 'none'; script-src 'self'"),
              std::string::npos)
        << answer.substr(0, 300);
  }
}

TEST_F(WebServerTest, AnUnfinishedRequestIsDroppedAfterItsTime) {
  Start({});
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(server_->port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string partial = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";  // no end
  ASSERT_EQ(write(fd, partial.data(), partial.size()), static_cast<ssize_t>(partial.size()));
  // Far longer than the server's read time-out: the server gives up on the
  // request first and says so.
  timeval limit{15, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char buf[1024];
  ssize_t n = read(fd, buf, sizeof buf);
  ASSERT_GT(n, 0) << "no answer within 15 s";
  const std::string answer(buf, n);
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 400") << answer;
  EXPECT_NE(answer.find("Content-Security-Policy"), std::string::npos);
  close(fd);
}

TEST_F(WebServerTest, AwayFromLoopbackOnlyWithTheToken) {
  {
    // Refused before anything is bound.
    WebServer refused(Options("127.0.0.2", ""));
    EXPECT_FALSE(refused.Bind().ok());
    WebServer short_token(Options("0.0.0.0", "short"));
    EXPECT_FALSE(short_token.Bind().ok());
  }
  const std::string token = "s3cret-token-0123456789";
  // Not this computer's own address to the server's rule, yet reachable
  // only from here.
  Start(Options("127.0.0.2", token));
  httplib::Client c("127.0.0.2", server_->port());
  struct Case {
    const char* what;
    httplib::Headers headers;
    std::string path;
    int status;
  } cases[] = {
      {"none", {}, "/api/dispensers", 401},
      {"wrong", {{"Authorization", "Bearer s3cret-token-0123456780"}}, "/api/dispensers", 401},
      {"prefix", {{"Authorization", "Bearer s3cret"}}, "/api/dispensers", 401},
      {"wrong cookie", {{"Cookie", "stacja_token=nope"}}, "/", 401},
      {"header", {{"Authorization", "Bearer " + token}}, "/api/dispensers", 200},
      {"cookie", {{"Cookie", "a=b; stacja_token=" + token}}, "/api/poll", 200},
      {"address", {}, "/?token=" + token, 303},
  };
  for (const Case& k : cases) {
    auto res = c.Get(k.path.c_str(), k.headers);
    ASSERT_TRUE(res) << k.what;
    EXPECT_EQ(res->status, k.status) << k.what;
    EXPECT_FALSE(res->get_header_value("Content-Security-Policy").empty()) << k.what;
    if (k.status == 303) {
      EXPECT_EQ(res->get_header_value("Location"), "/");
      EXPECT_NE(res->get_header_value("Set-Cookie").find("HttpOnly"), std::string::npos);
    }
    if (k.status == 401) {
      EXPECT_EQ(res->body.find("dispensers"), std::string::npos);
    }
  }
}

// One more program of the station: it never writes a table and holds no
// lock between its looks, so the monitor can take any table exclusively
// (to rebuild it) while the page is open.
TEST_F(WebServerTest, NeverWritesAndLeavesTheTablesFreeBetweenLooks) {
  Fixture("append " + dir_ + " 5");
  const std::vector<std::string> tables = {"qvk_par.dbf", "dane/dystrybu.dbf",
                                           "dane/paliwo.dbf", "dane/cdow.dbf"};
  auto contents = [&] {
    std::vector<std::string> out;
    for (const auto& t : tables) {
      std::ifstream in(t, std::ios::binary);
      out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  };
  const auto before = contents();
  Start({});
  httplib::Client c = Client();
  for (const char* path : {"/", "/api/snapshot", "/api/dispensers", "/api/transactions"}) {
    ASSERT_TRUE(c.Get(path)) << path;
  }
  for (const auto& t : tables) {
    // The watcher opens a table for a moment once a second; between its
    // looks the table is free.
    bool taken = false;
    for (int i = 0; i < 40 && !taken; ++i) {
      std::unique_ptr<DbfTable> exclusive;
      taken = DbfTable::Open(t, DbfTable::Mode::kExclusive, &exclusive).ok();
      if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(taken) << t;
  }
  EXPECT_EQ(contents(), before);
}

// The library bounds each header line, not their number: the head of a
// request is bounded as a whole, in bytes and in time, while a request
// being answered (a stream) has no such bound.
TEST_F(WebServerTest, RequestHeadsAreBoundedAsAWhole) {
  ServerOptions o;
  o.head.head_time = std::chrono::milliseconds(1500);
  o.head.head_bytes = 64 * 1024;
  o.head.tick = std::chrono::milliseconds(50);
  Start(o);
  auto connect_to_server = [&] {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(server_->port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // A send blocks once the server stops reading: 2 s of that ends the
    // client's sending.
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const std::string start = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    EXPECT_EQ(send(fd, start.data(), start.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(start.size()));
    return fd;
  };

  // Header after header as fast as they go: cut once past the bytes.
  int fd = connect_to_server();
  const std::string line = "X-Filler: " + std::string(1000, 'f') + "\r\n";
  size_t sent = 0;
  while (sent < (size_t{256} << 20)) {
    ssize_t n = send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  EXPECT_LT(sent, size_t{256} << 20) << "the server read 256 MB of headers";
  char end[512];
  EXPECT_LE(recv(fd, end, sizeof end, 0), 0) << "the connection is still open";
  close(fd);

  // One short header line now and then, each within the read time-out:
  // cut once past the time.
  fd = connect_to_server();
  const auto started = std::chrono::steady_clock::now();
  bool cut = false;
  for (int i = 0; i < 100 && !cut; ++i) {
    cut = send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL) != 11;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(cut) << "20 s of headers were taken";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  close(fd);
  EXPECT_EQ(server_->heads_cut(), 2u);

  // A stream outlives the head's time and still pushes a change.
  EventStream stream(server_->port());
  ASSERT_EQ(stream.WaitFor(1), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  Fixture("status " + dir_ + " a 01");
  EXPECT_GE(stream.WaitFor(2), 2u) << "the stream was cut";
  EXPECT_EQ(server_->heads_cut(), 2u);
}

TEST_F(WebServerTest, StreamPushesAChangeWithoutBeingAsked) {
  Start({});
  EventStream stream(server_->port());
  ASSERT_EQ(stream.WaitFor(1), 1u);  // the station as it is, at once
  Fixture("status " + dir_ + " a 01");
  ASSERT_GE(stream.WaitFor(2), 2u);
  json v = json::parse(stream.LastData());
  EXPECT_EQ(v["views"]["dispensers"]["dispensers"][0]["colour"], "green");
}

}  // namespace
}  // namespace stacja::web
