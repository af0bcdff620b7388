#ifndef STACJA_EXPORT_EXPORTER_H_
#define STACJA_EXPORT_EXPORTER_H_

// Follows the station's transaction table (cdow.dbf, which only grows) and
// copies each of its rows into one PostgreSQL table of the whole chain,
// keyed by station and record number.
//
// Exactly once: the number of the last row exported is kept in PostgreSQL
// (table cdow_position, one row per station) and moved in the same
// transaction that inserts the rows, after reading it FOR UPDATE. A kill or
// a lost connection at any moment either commits both or neither; the next
// pass starts from the position the database holds. Two exporters of one
// station wait for each other on that row instead of doubling rows.
//
// The table is opened shared for each look and closed again (no lock held
// between looks, so its rebuilds and the monitor's close and reopen go on
// as ever); nothing is written to it. A row still locked by its writer (an
// append whose fields are being filled in) ends the pass before it and is
// exported once released. When the table holds fewer rows than were
// exported, it was replaced: nothing is exported until it has grown past
// the position again, and that is reported.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/status.h"

struct pg_conn;

namespace stacja::exporter {

struct Options {
  std::string conninfo;  // libpq connection string ("" = PG* environment)
  int station = 0;       // 1..: the chain's number of this station
  int batch = 5000;      // rows per transaction at most
  std::chrono::milliseconds look_every{100};
  std::chrono::milliseconds max_backoff{30000};
};

class Exporter {
 public:
  explicit Exporter(Options options);
  ~Exporter();
  Exporter(const Exporter&) = delete;
  Exporter& operator=(const Exporter&) = delete;

  // One pass: connects when not connected, makes the tables when missing,
  // and exports up to a batch of the rows past the stored position in one
  // transaction. *exported is how many (0 when caught up or the next row is
  // still being written). Pre: runs in the station's working directory.
  Status Step(int* exported);

  // Passes until stop: at once while rows wait, otherwise when the table's
  // file changes (looked at every look_every) or every few seconds; after a
  // failure it reconnects after a pause that doubles up to max_backoff.
  void Run(const std::atomic<bool>& stop);

  // Rows exported by this process; the position the database held last.
  int64_t total() const { return total_; }

 private:
  Status Connect();
  void Disconnect();
  Status EnsureTables();

  const Options options_;
  pg_conn* conn_ = nullptr;
  bool tables_ready_ = false;
  int64_t total_ = 0;
  int64_t warned_short_ = -1;
  bool held_ = false;  // the last pass stopped at a row still being written
};

}  // namespace stacja::exporter

#endif  // STACJA_EXPORT_EXPORTER_H_
