// stacja-web: the station's dispensers, latest fuellings and tank readings
// live in a browser, read from the shared tables (never written).

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "web/server.h"

namespace {

constexpr const char* kUsage =
    "Usage: stacja-web [--dir DIR] [--bind ADDRESS] [--port N] [--token-file FILE]\n"
    "                  [--station N] [--transactions N]\n"
    "Serves the station page of the station whose working directory is DIR\n"
    "(default: the current directory) on http://ADDRESS:PORT/ (default\n"
    "127.0.0.1:8080; port 0 picks a free one). An address other than a\n"
    "loopback one needs an access token: the first line of FILE, or the\n"
    "environment variable STACJA_WEB_TOKEN (16 characters or more).\n";

std::string FirstLine(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  stacja::web::ServerOptions options;
  std::string dir = ".";
  if (const char* t = std::getenv("STACJA_WEB_TOKEN")) options.token = t;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n%s", a.c_str(), kUsage);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--dir") dir = value();
    else if (a == "--bind") options.bind = value();
    else if (a == "--port") options.port = std::atoi(value().c_str());
    else if (a == "--token-file") options.token = FirstLine(value());
    else if (a == "--station") options.watch.station_number = std::atoi(value().c_str());
    else if (a == "--transactions") options.watch.transactions = std::atoi(value().c_str());
    else if (a == "--help") { std::fputs(kUsage, stdout); return 0; }
    else { std::fprintf(stderr, "unknown argument %s\n%s", a.c_str(), kUsage); return 2; }
  }
  if (chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "stacja-web: %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  // A stop asked by a signal is carried out by a thread of our own.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  stacja::web::WebServer server(options);
  stacja::Status s = server.Bind();
  if (!s.ok()) {
    std::fprintf(stderr, "stacja-web: %s\n", s.message().c_str());
    return 1;
  }
  std::string host = options.bind.find(':') != std::string::npos ? "[" + options.bind + "]"
                                                                  : options.bind;
  std::printf("listening on http://%s:%d/\n", host.c_str(), server.port());
  std::fflush(stdout);
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    server.Stop();
  });
  stopper.detach();
  server.Serve();
  server.Stop();
  return 0;
}
