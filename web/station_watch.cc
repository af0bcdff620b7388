#include "web/station_watch.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "web/station_files.h"
#include "web/station_view.h"

namespace stacja::web {

StationWatch::StationWatch(Options options) : options_(options) {}

StationWatch::~StationWatch() { Stop(); }

StationWatch::Snapshot StationWatch::Read() {
  std::string prefix;
  Status s = station::DataDirectory(&prefix);
  auto views = std::make_shared<std::map<std::string, std::string>>();
  if (!s.ok()) {
    nlohmann::json why{{"ok", false},
                       {"error", "Parametry stacji niedostępne: " + s.message()}};
    for (const char* v : {"dispensers", "transactions", "tanks", "poll"}) {
      (*views)[v] = why.dump();
    }
  } else {
    (*views)["dispensers"] = DispensersView(prefix).dump();
    (*views)["transactions"] = TransactionsView(prefix, options_.transactions).dump();
    (*views)["tanks"] = TanksView(options_.station_number, ReadTankLimits()).dump();
    (*views)["poll"] = PollView(prefix).dump();
  }
  Snapshot out;
  out.json = "{";
  for (const auto& [name, text] : *views) {
    if (out.json.size() > 1) out.json += ",";
    out.json += "\"" + name + "\":" + text;
  }
  out.json += "}";
  out.views = std::move(views);
  return out;
}

void StationWatch::Start() {
  Snapshot first = Read();
  first.version = 1;
  {
    std::lock_guard<std::mutex> l(mu_);
    snapshot_ = std::move(first);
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
    Snapshot fresh = Read();
    std::lock_guard<std::mutex> l(mu_);
    if (fresh.json != snapshot_.json) {
      fresh.version = snapshot_.version + 1;
      snapshot_ = std::move(fresh);
      changed_.notify_all();
    }
  }
}

}  // namespace stacja::web
