// Load and idle figures of stacja-web, measured from outside on loopback.
//
//   web_bench load PORT CLIENTS SECONDS PATH
//     CLIENTS threads, each one keep-alive connection asking PATH again and
//     again for SECONDS: requests per second and latency percentiles.
//   web_bench idle PORT PID STREAMS SECONDS
//     STREAMS open event streams for SECONDS on an unchanging station: the
//     server's CPU time (process PID) over that time.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // Fields after the command name in parentheses; utime and stime are the
  // 14th and 15th fields of the line.
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) { stime = std::stol(field); break; }
  }
  return static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
}

int Load(int port, int clients, int seconds, const std::string& path) {
  std::vector<std::vector<double>> latencies(clients);
  std::atomic<long> failures{0};
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client cli("127.0.0.1", port);
      cli.set_keep_alive(true);
      cli.set_tcp_nodelay(true);
      cli.set_read_timeout(10, 0);
      while (Clock::now() < end) {
        auto t0 = Clock::now();
        auto res = cli.Get(path.c_str());
        auto t1 = Clock::now();
        if (!res || res->status != 200) {
          ++failures;
          continue;
        }
        latencies[c].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      }
    });
  }
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  auto pct = [&](double p) {
    return all.empty() ? 0.0 : all[std::min(all.size() - 1, static_cast<size_t>(p * all.size()))];
  };
  std::printf("clients %d, %d s, %s: %zu requests, %.0f req/s, p50 %.2f ms, p99 %.2f ms, "
              "max %.2f ms, failures %ld\n",
              clients, seconds, path.c_str(), all.size(),
              static_cast<double>(all.size()) / seconds, pct(0.50), pct(0.99),
              all.empty() ? 0.0 : all.back(), failures.load());
  return failures == 0 ? 0 : 1;
}

int Idle(int port, int pid, int streams, int seconds) {
  std::atomic<bool> stop{false};
  std::atomic<long> bytes{0};
  std::vector<std::unique_ptr<httplib::Client>> clients;
  std::vector<std::thread> threads;
  for (int i = 0; i < streams; ++i) {
    clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
    clients.back()->set_read_timeout(seconds + 30, 0);
    threads.emplace_back([&, i] {
      clients[i]->Get("/api/events", [&](const char*, size_t n) {
        bytes += n;
        return !stop.load();
      });
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // streams settle
  const double cpu0 = CpuSeconds(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu1 = CpuSeconds(pid);
  std::printf("%d open streams, %d s idle: server CPU %.3f s (%.2f %% of one core)\n", streams,
              seconds, cpu1 - cpu0, 100.0 * (cpu1 - cpu0) / seconds);
  stop = true;
  for (auto& c : clients) c->stop();
  for (auto& t : threads) t.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "load" && argc == 6) {
    return Load(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
  }
  if (mode == "idle" && argc == 6) {
    return Idle(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  }
  std::fprintf(stderr,
               "usage: web_bench load PORT CLIENTS SECONDS PATH\n"
               "       web_bench idle PORT PID STREAMS SECONDS\n");
  return 2;
}
