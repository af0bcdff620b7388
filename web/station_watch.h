#ifndef STACJA_WEB_STATION_WATCH_H_
#define STACJA_WEB_STATION_WATCH_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace stacja::web {

// Keeps the page's views of the station current. A thread of its own looks
// at the tables' files a few times a second (their modification times and
// sizes only) and reads the tables again when one of them changed, or every
// few seconds in any case; a snapshot that differs from the last one gets a
// new version and wakes the streams waiting for it.
class StationWatch {
 public:
  struct Options {
    int station_number = 1;
    int transactions = 20;
    std::chrono::milliseconds look_every{200};
    // Bounds a change missed by the file times (two writes within their
    // resolution, same size).
    std::chrono::milliseconds read_every{1000};
  };
  explicit StationWatch(Options options);
  ~StationWatch();
  StationWatch(const StationWatch&) = delete;
  StationWatch& operator=(const StationWatch&) = delete;

  // Reads the tables once and starts the thread. Pre: the process runs in
  // the station's working directory.
  void Start();
  void Stop();

  struct Snapshot {
    uint64_t version = 0;
    std::string json;  // {"dispensers":…, "transactions":…, "tanks":…, "poll":…}
    // Each view's JSON alone, shared by every request until the next change.
    std::shared_ptr<const std::map<std::string, std::string>> views;
  };
  Snapshot Current();
  // The snapshot once its version is past seen, or the current one after
  // timeout (or when stopping).
  Snapshot WaitNewer(uint64_t seen, std::chrono::milliseconds timeout);

 private:
  void Run();
  Snapshot Read();

  const Options options_;
  std::mutex mu_;
  std::condition_variable changed_;
  Snapshot snapshot_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace stacja::web

#endif  // STACJA_WEB_STATION_WATCH_H_
