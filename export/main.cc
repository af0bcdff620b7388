// stacja-export: every row of the station's transaction table, exactly once,
// in the chain's PostgreSQL database.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "export/export_settings.h"
#include "export/exporter.h"

namespace {

constexpr const char* kUsage =
    "Usage: stacja-export [--dir DIR] [--db CONNINFO] [--station N] [--batch N] [--once]\n"
    "Copies every row of the transaction table cdow.dbf of the station whose\n"
    "working directory is DIR (default: the current one) into the table cdow of\n"
    "a PostgreSQL database, and goes on following it until stopped. CONNINFO is a\n"
    "libpq connection string; without --db and --station the keys ExportDb and\n"
    "ExportStation of vat.ini are used. --once exports what is there and ends.\n";

std::atomic<bool> g_stop{false};

}  // namespace

int main(int argc, char** argv) {
  stacja::exporter::Options options;
  std::string dir = ".";
  bool once = false;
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
    else if (a == "--db") options.conninfo = value();
    else if (a == "--station") options.station = std::atoi(value().c_str());
    else if (a == "--batch") options.batch = std::max(1, std::atoi(value().c_str()));
    else if (a == "--once") once = true;
    else if (a == "--help") { std::fputs(kUsage, stdout); return 0; }
    else { std::fprintf(stderr, "unknown argument %s\n%s", a.c_str(), kUsage); return 2; }
  }
  if (chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "stacja-export: %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  std::string ini;
  {
    std::ifstream in("vat.ini", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    ini = ss.str();
  }
  const char* computer = std::getenv("COMPUTERNAME");
  std::string error;
  if (!stacja::exporter::ReadSettings(ini, computer ? computer : "", &options, &error)) {
    std::fprintf(stderr, "stacja-export: %s\n", error.c_str());
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  stacja::exporter::Exporter exporter(options);
  if (once) {
    for (;;) {
      int n = 0;
      stacja::Status s = exporter.Step(&n);
      if (!s.ok()) {
        std::fprintf(stderr, "stacja-export: %s\n", s.message().c_str());
        return 1;
      }
      if (n < options.batch) break;
    }
    std::printf("%lld rows exported\n", static_cast<long long>(exporter.total()));
    return 0;
  }
  struct sigaction sa {};
  sa.sa_handler = [](int) { g_stop = true; };
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  exporter.Run(g_stop);
  return 0;
}
