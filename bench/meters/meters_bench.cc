// Figures of the totalizer and tank readings (not a test; see
// docs/benchmarks.md):
//  - a totalizer reading of 12 dispensers x 8 nozzles on a 9600-baud line:
//    the bus time it takes (virtual time on the simulated forecourt, with
//    its line timing) against the wire limit (the bytes at 11 bits each,
//    the devices' response delay and the pauses the protocol requires);
//  - the same reading with a history of 100,000 and 1,000,000 rows: the
//    program's own time (wall clock; the bus waits are virtual), and what
//    rebuilding the history's index, as every run used to, would add;
//  - a tank reading of 5 and 10 probes: bus time and program time.
// Usage: stacja_meters_bench [--quick]   (--quick: 100,000 rows only)

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/work_area.h"
#include "screens/meters/meter_test_support.h"
#include "screens/meters/tanks.h"
#include "screens/meters/totalizers.h"
#include "screens/viewer/viewer.h"
#include "tables/meter_tables.h"

namespace stacja {
namespace {

constexpr int kBaud = 9600;
constexpr int kResponseMs = 5;

double WallMs(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now() - since)
      .count();
}

sim::ForecourtConfig Forecourt(int dispensers, int nozzles, int probes) {
  sim::ForecourtConfig config;
  config.baud = kBaud;
  config.response_delay_ms = kResponseMs;
  config.keep_trace = false;
  for (int d = 0; d < dispensers; ++d) {
    sim::DispenserConfig dc;
    dc.address = static_cast<char>('a' + d);
    for (int n = 0; n < nozzles; ++n)
      dc.nozzles.push_back({n % 2 ? "ON" : "PB95", 600, 123456});
    config.dispensers.push_back(dc);
  }
  for (int p = 0; p < probes; ++p) config.probes.push_back(sim::ProbeConfig{});
  return config;
}

// Dispenser rows a, b, ... with every nozzle configured.
void ConfigureDispensers(SimStation& s, int dispensers, int nozzles) {
  Runtime& rt = s.rt();
  WorkArea& dystr = rt.areas.Select(kAreaDystr);
  for (int d = 0; d < dispensers; ++d) {
    const std::string address(1, static_cast<char>('a' + d));
    if (!dystr.Seek(address)) {
      ADD_REC(rt, 1);
      (void)dystr.ReplaceText("ADRES", address);
      (void)dystr.ReplaceText("DYSTRYBUTO", std::to_string(d + 1));
      dystr.Unlock();
      dystr.Seek(address);
    }
    REC_LOCK(rt, 1);
    for (int n = 1; n <= 8; ++n) {
      (void)dystr.ReplaceText("WAZ" + std::to_string(n),
                              n <= nozzles ? (n % 2 ? "PB95" : "ON") : "");
    }
    dystr.Unlock();
  }
}

// A history of rows readings, written straight into the file (the set-up
// of the figure, not part of it), then indexed.
void FillHistory(Runtime& rt, long rows) {
  const std::string path = "pal";
  TWORZ_PAL(rt, path, "bench");
  WorkArea area(0, rt.clock);
  if (!area.Use(path, "PAL", true).ok()) return;
  const int header = area.table()->header_length();
  std::string image = area.table()->BlankRecord();
  area.Close();
  std::string chunk;
  const int fd = ::open("pal.dbf", O_RDWR);
  off_t at = header;
  for (long i = 0; i < rows; ++i) {
    std::string r = image;
    char buf[80];
    // Older readings of nozzles of 12 dispensers, day by day.
    std::snprintf(buf, sizeof buf,
                  "%c%d%12.2f%12.2f%12.2f%-8s%04ld%02ld%02ld%02ld:00:00 ",
                  static_cast<char>('a' + i % 12),
                  static_cast<int>(1 + (i / 12) % 8), 0.0, 1000.0 + i, 0.0,
                  "PB95", 1990 + (i / 96) / 365 % 30, 1 + (i / 96 / 28) % 12,
                  1 + (i / 96) % 28, (i / 96) % 24);
    std::memcpy(
        &r[1], buf,
        std::strlen(buf) < r.size() - 1 ? std::strlen(buf) : r.size() - 1);
    chunk += r;
    if (chunk.size() > (1 << 20) || i + 1 == rows) {
      (void)!::pwrite(fd, chunk.data(), chunk.size(), at);
      at += static_cast<off_t>(chunk.size());
      chunk.clear();
    }
  }
  const char eof = 0x1A;
  (void)!::pwrite(fd, &eof, 1, at);
  const uint32_t count = static_cast<uint32_t>(rows);
  unsigned char c[4] = {static_cast<unsigned char>(count),
                        static_cast<unsigned char>(count >> 8),
                        static_cast<unsigned char>(count >> 16),
                        static_cast<unsigned char>(count >> 24)};
  (void)!::pwrite(fd, c, 4, 4);
  ::close(fd);
  if (area.Use(path, "PAL", true).ok()) (void)area.CreateIndex(path, kPalKey);
  area.Close();
}

struct Reading {
  double bus_ms;   // virtual
  double wall_ms;  // the program's own work
  size_t pa_rows;
};

Reading ReadTotalizers(SimStation& s, int answer) {
  Operator op(s, {{"Zerowac liczniki", answer}});
  const int64_t start_virtual = s.h().clock.ElapsedMs();
  const auto start = std::chrono::steady_clock::now();
  ODCZYT_LICZNIKOW(s.rt());
  Reading r{static_cast<double>(s.h().clock.ElapsedMs() - start_virtual),
            WallMs(start), 0};
  WorkArea pa(0, s.rt().clock);
  if (pa.Use("pa", "PA", false).ok()) r.pa_rows = pa.LastRec();
  return r;
}

// The wire limit of a totalizer reading: per dispenser its address byte,
// 50 ms, then per nozzle "0I" + n (7 bytes) answered by ACK and "0AG" (7)
// answered by 14 bytes, each answer after the response delay; the closing
// ACK and the half-second pause after each dispenser.
double TotalizerWireLimitMs(int dispensers, int nozzles) {
  const double byte_ms = 11000.0 / kBaud;
  const double per_nozzle = (7 + 1 + 7 + 14) * byte_ms + 2 * kResponseMs;
  return dispensers * (byte_ms + 50 + nozzles * per_nozzle + byte_ms + 500);
}

// Of a tank reading: "_" and 50 ms, then per probe "0J" + nn (8) with ACK,
// twelve queries (7 bytes) answered by 6 + digits bytes, a one-second
// pause after each probe.
double TankWireLimitMs(int probes) {
  const double byte_ms = 11000.0 / kBaud;
  int reply_bytes = 0;
  for (const TankQuery& q : TankQueries()) reply_bytes += 7 + 6 + q.digits;
  const double per_probe =
      (8 + 1) * byte_ms + 13 * kResponseMs + reply_bytes * byte_ms + 1000;
  return byte_ms + 50 + probes * per_probe;
}

void TotalizerFigures() {
  SimStation s(Forecourt(12, 8, 0));
  ConfigureDispensers(s, 12, 8);
  const Reading r = ReadTotalizers(s, 'N');
  std::printf(
      "totalizers 12x8 nozzles at %d baud: bus %.0f ms, wire limit %.0f ms "
      "(ratio %.3f), "
      "program %.1f ms, %zu readings\n",
      kBaud, r.bus_ms, TotalizerWireLimitMs(12, 8),
      r.bus_ms / TotalizerWireLimitMs(12, 8), r.wall_ms, r.pa_rows);
}

void HistoryFigures(long rows) {
  SimStation s(Forecourt(12, 8, 0));
  ConfigureDispensers(s, 12, 8);
  FillHistory(s.rt(), rows);
  const Reading with_t = ReadTotalizers(s, 'T');
  const Reading again = ReadTotalizers(s, 'N');
  // What the old way added to every run: the whole index built again.
  WorkArea area(0, s.rt().clock);
  double rebuild_ms = -1;
  if (area.Use("pal", "PAL", true).ok()) {
    const auto start = std::chrono::steady_clock::now();
    (void)area.CreateIndex("pal", kPalKey);
    rebuild_ms = WallMs(start);
    area.Close();
  }
  std::printf(
      "history %ld rows: reading + 96 appends %.1f ms, reading %.1f ms, "
      "index rebuild (not done) %.1f ms\n",
      rows, with_t.wall_ms, again.wall_ms, rebuild_ms);
}

void TankFigures(int probes) {
  SimStation s(Forecourt(1, 1, probes));
  s.rt().I_SOND = probes;
  RegisterMeterReports(s.rt());
  Operator op(s, {});
  const int64_t start_virtual = s.h().clock.ElapsedMs();
  const auto start = std::chrono::steady_clock::now();
  VIEW_DRUK(s.rt(), "Odczyt2_zbiornikow", "odczyt2.prn");
  const double wall = WallMs(start);
  const double bus =
      static_cast<double>(s.h().clock.ElapsedMs() - start_virtual);
  std::printf(
      "tanks %d probes at %d baud: bus %.0f ms, wire limit %.0f ms (ratio "
      "%.3f), "
      "program %.1f ms\n",
      probes, kBaud, bus, TankWireLimitMs(probes),
      bus / TankWireLimitMs(probes), wall);
}

}  // namespace
}  // namespace stacja

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  stacja::TotalizerFigures();
  stacja::HistoryFigures(100'000);
  if (!quick) stacja::HistoryFigures(1'000'000);
  stacja::TankFigures(5);
  stacja::TankFigures(10);
  return 0;
}
