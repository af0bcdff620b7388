#include "web/station_watch.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "web/station_files.h"
#include "web/station_view.h"

namespace stacja::web {

StationWatch::StationWatch(Options options) : options_(options) {}

StationWatch::~StationWatch() { Stop(); }

std::string StationWatch::Read() {
  std::string prefix;
  Status s = station::DataDirectory(&prefix);
  nlohmann::json views;
  if (!s.ok()) {
    nlohmann::json why{{"ok", false},
                       {"error", "Parametry stacji niedostępne: " + s.message()}};
    views = {{"dispensers", why}, {"transactions", why}, {"tanks", why}, {"poll", why}};
  } else {
    views = {{"dispensers", DispensersView(prefix)},
             {"transactions", TransactionsView(prefix, options_.transactions)},
             {"tanks", TanksView(options_.station_number)},
             {"poll", PollView(prefix)}};
  }
  return views.dump();
}

void StationWatch::Start() {
  std::string first = Read();
  {
    std::lock_guard<std::mutex> l(mu_);
    snapshot_ = {1, std::move(first)};
    stopping_ = false;
  }
  thread_ = std::thread([this] { Run(); });
}

void StationWatch::Stop() {
  {
    std::lock_guard<std::mutex> l(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

StationWatch::Snapshot StationWatch::Current() {
  std::lock_guard<std::mutex> l(mu_);
  return snapshot_;
}

StationWatch::Snapshot StationWatch::WaitNewer(uint64_t seen,
                                               std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> l(mu_);
  changed_.wait_for(l, timeout, [&] { return stopping_ || snapshot_.version > seen; });
  return snapshot_;
}

void StationWatch::Run() {
  using Clock = std::chrono::steady_clock;
  auto stamps = [this] {
    std::string prefix;
    (void)station::DataDirectory(&prefix);
    char tanks[16];
    std::snprintf(tanks, sizeof tanks, "pal/zb%02d.dbf",
                  options_.station_number >= 0 && options_.station_number <= 99
                      ? options_.station_number
                      : 0);
    std::vector<std::optional<station::FileStamp>> out;
    for (const std::string& f : {std::string("qvk_par.dbf"), prefix + "dystrybu.dbf",
                                 prefix + "paliwo.dbf", prefix + "cdow.dbf",
                                 std::string(tanks)}) {
      out.push_back(station::Stamp(f));
    }
    return out;
  };
  auto seen = stamps();
  auto last_read = Clock::now();
  for (;;) {
    {
      std::unique_lock<std::mutex> l(mu_);
      if (changed_.wait_for(l, options_.look_every, [this] { return stopping_; })) return;
    }
    auto now_stamps = stamps();
    if (now_stamps == seen && Clock::now() - last_read < options_.read_every) continue;
    seen = std::move(now_stamps);
    last_read = Clock::now();
    std::string text = Read();
    std::lock_guard<std::mutex> l(mu_);
    if (text != snapshot_.json) {
      snapshot_ = {snapshot_.version + 1, std::move(text)};
      changed_.notify_all();
    }
  }
}

}  // namespace stacja::web
