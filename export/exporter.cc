#include "export/exporter.h"

#include <libpq-fe.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/dbf_table.h"
#include "web/station_files.h"

namespace stacja::exporter {
namespace {

void Log(const std::string& message) {
  char when[32];
  std::time_t now = std::time(nullptr);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  std::fprintf(stderr, "%s stacja-export: %s\n", when, message.c_str());
}

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string ColumnType(const FieldDesc& f) {
  switch (f.type) {
    case 'N': return "numeric(" + std::to_string(f.length) + "," + std::to_string(f.decimals) + ")";
    case 'D': return "date";
    case 'L': return "boolean";
    default: return "text";
  }
}

// COPY text format: backslash, tab, newline and carriage return escaped.
void AppendCopyText(std::string* out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\': *out += "\\\\"; break;
      case '\t': *out += "\\t"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      default: *out += c;
    }
  }
}

void AppendValue(std::string* out, const FieldDesc& f, std::string_view raw) {
  switch (f.type) {
    case 'N': {
      auto n = station::Number(raw);
      *out += n ? *n : "\\N";
      break;
    }
    case 'D': {
      auto d = station::Date(raw);
      *out += d ? *d : "\\N";
      break;
    }
    case 'L': {
      char c = raw.empty() ? ' ' : raw[0];
      *out += (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? "t"
              : (c == 'F' || c == 'f' || c == 'N' || c == 'n') ? "f"
                                                               : "\\N";
      break;
    }
    default: {
      std::string text = station::Text(raw);
      // PostgreSQL text holds no NUL byte.
      std::erase(text, '\0');
      AppendCopyText(out, text);
    }
  }
}

}  // namespace

Exporter::Exporter(Options options) : options_(std::move(options)) {}

Exporter::~Exporter() { Disconnect(); }

void Exporter::Disconnect() {
  if (conn_ != nullptr) PQfinish(conn_);
  conn_ = nullptr;
  tables_ready_ = false;
}

Status Exporter::Connect() {
  if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK) return Status::Ok();
  Disconnect();
  conn_ = PQconnectdb(options_.conninfo.c_str());
  if (PQstatus(conn_) != CONNECTION_OK) {
    std::string why = PQerrorMessage(conn_);
    Disconnect();
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return Status::IoError("database: " + why);
  }
  return Status::Ok();
}

Status Exporter::EnsureTables() {
  if (tables_ready_) return Status::Ok();
  std::unique_ptr<DbfTable> t;
  std::string prefix;
  Status s = station::DataDirectory(&prefix);
  if (!s.ok()) return s;
  s = station::OpenShared(prefix, "cdow", &t);
  if (!s.ok()) return s;
  // The columns follow the table's own layout: character fields as text,
  // numbers as numeric of their width, dates as date.
  // (Tables that exist already are no news worth a notice.)
  std::string sql =
      "SET client_min_messages = warning;\n"
      "CREATE TABLE IF NOT EXISTS cdow (\n"
      "  station integer NOT NULL,\n"
      "  recno integer NOT NULL,\n"
      "  deleted boolean NOT NULL,\n";
  for (const FieldDesc& f : t->fields()) {
    sql += "  " + Lower(f.name) + " " + ColumnType(f) + ",\n";
  }
  sql +=
      "  exported_at timestamptz NOT NULL DEFAULT now(),\n"
      "  PRIMARY KEY (station, recno));\n"
      "CREATE TABLE IF NOT EXISTS cdow_position (\n"
      "  station integer PRIMARY KEY,\n"
      "  recno integer NOT NULL,\n"
      "  updated_at timestamptz NOT NULL DEFAULT now());\n";
  Result r(PQexec(conn_, sql.c_str()));
  if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
    // Two exporters making the tables at once: one of them loses and tries
    // again on its next pass.
    return Status::IoError(std::string("creating the tables: ") + PQerrorMessage(conn_));
  }
  tables_ready_ = true;
  return Status::Ok();
}

Status Exporter::Step(int* exported) {
  *exported = 0;
  held_ = false;
  Status s = Connect();
  if (!s.ok()) return s;
  s = EnsureTables();
  if (!s.ok()) return s;
  auto fail = [&](const std::string& what) {
    std::string why = PQerrorMessage(conn_);
    while (!why.empty() && why.back() == '\n') why.pop_back();
    // The transaction is abandoned; a broken connection is made anew.
    Result(PQexec(conn_, "ROLLBACK"));
    if (PQstatus(conn_) != CONNECTION_OK) Disconnect();
    return Status::IoError(what + ": " + why);
  };
  const std::string station = std::to_string(options_.station);
  {
    Result r(PQexec(conn_, "BEGIN"));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) return fail("BEGIN");
  }
  {
    const std::string ins = "INSERT INTO cdow_position (station, recno) VALUES (" + station +
                            ", 0) ON CONFLICT (station) DO NOTHING";
    Result r(PQexec(conn_, ins.c_str()));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) return fail("position");
  }
  int64_t position = 0;
  {
    const std::string q =
        "SELECT recno FROM cdow_position WHERE station = " + station + " FOR UPDATE";
    Result r(PQexec(conn_, q.c_str()));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1) {
      return fail("position");
    }
    position = std::stoll(PQgetvalue(r.get(), 0, 0));
  }

  // The rows past the position, read with the table open only meanwhile.
  std::string copy;
  std::string columns;
  int64_t last = position;
  {
    std::string prefix;
    std::unique_ptr<DbfTable> t;
    s = station::DataDirectory(&prefix);
    if (s.ok()) s = station::OpenShared(prefix, "cdow", &t);
    if (!s.ok()) {
      Result(PQexec(conn_, "ROLLBACK"));
      return s;
    }
    const int64_t count = t->RecordCount();
    if (count < position) {
      if (warned_short_ != count) {
        Log("cdow.dbf holds " + std::to_string(count) + " rows, " +
            std::to_string(position) +
            " were exported already: the table was replaced; waiting until it grows past them");
        warned_short_ = count;
      }
    }
    columns = "station, recno, deleted";
    for (const FieldDesc& f : t->fields()) columns += ", " + Lower(f.name);
    std::string rec;
    for (int64_t n = position + 1; n <= count && n - position <= options_.batch; ++n) {
      // A row is counted only once its writer has locked it; released, it
      // is filled in.
      if (station::RowBusy(*t, static_cast<uint32_t>(n))) {
        held_ = true;
        break;
      }
      s = t->Read(static_cast<uint32_t>(n), &rec);
      if (!s.ok()) {
        Result(PQexec(conn_, "ROLLBACK"));
        return s;
      }
      copy += station + "\t" + std::to_string(n) + "\t" + (rec[0] == '*' ? "t" : "f");
      for (size_t i = 0; i < t->fields().size(); ++i) {
        copy += '\t';
        AppendValue(&copy, t->fields()[i], station::FieldBytes(*t, rec, static_cast<int>(i)));
      }
      copy += '\n';
      last = n;
    }
  }
  if (last == position) {
    Result r(PQexec(conn_, "ROLLBACK"));
    return Status::Ok();
  }
  {
    const std::string q = "COPY cdow (" + columns + ") FROM STDIN";
    Result r(PQexec(conn_, q.c_str()));
    if (PQresultStatus(r.get()) != PGRES_COPY_IN) return fail("COPY");
  }
  if (PQputCopyData(conn_, copy.data(), static_cast<int>(copy.size())) != 1 ||
      PQputCopyEnd(conn_, nullptr) != 1) {
    return fail("COPY");
  }
  {
    Result r(PQgetResult(conn_));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) return fail("COPY");
    while (PGresult* more = PQgetResult(conn_)) PQclear(more);
  }
  {
    const std::string q = "UPDATE cdow_position SET recno = " + std::to_string(last) +
                          ", updated_at = now() WHERE station = " + station;
    Result r(PQexec(conn_, q.c_str()));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) return fail("position");
  }
  {
    // A connection lost during COMMIT leaves its outcome unknown here; the
    // position the database holds tells the next pass which it was.
    Result r(PQexec(conn_, "COMMIT"));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) return fail("COMMIT");
  }
  *exported = static_cast<int>(last - position);
  total_ += *exported;
  return Status::Ok();
}

void Exporter::Run(const std::atomic<bool>& stop) {
  using Clock = std::chrono::steady_clock;
  std::string prefix;
  std::optional<station::FileStamp> seen;
  auto last_pass = Clock::time_point();
  auto backoff = std::chrono::milliseconds(250);
  bool more = true;  // rows may wait: pass again without waiting for a change
  bool failing = false;
  while (!stop) {
    if (!more) {
      std::this_thread::sleep_for(options_.look_every);
      if (!station::DataDirectory(&prefix).ok()) prefix.clear();
      auto now_stamp = station::Stamp(prefix + "cdow.dbf");
      if (now_stamp == seen && Clock::now() - last_pass < std::chrono::seconds(5)) continue;
      seen = now_stamp;
    }
    last_pass = Clock::now();
    int exported = 0;
    Status s = Step(&exported);
    if (!s.ok()) {
      Log(s.message() + "; again in " + std::to_string(backoff.count()) + " ms");
      failing = true;
      more = true;
      // Sleep in short steps so a stop is not held up by a long pause.
      for (auto until = Clock::now() + backoff; !stop && Clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      backoff = std::min(backoff * 2, options_.max_backoff);
      continue;
    }
    if (failing) Log("database reached again");
    failing = false;
    backoff = std::chrono::milliseconds(250);
    // A full batch leaves more rows; a short one may have stopped at a row
    // still being written, which the next look at the file picks up.
    more = exported == options_.batch;
    // A row held by its writer is looked at again soon.
    if (held_) seen.reset();
  }
}

}  // namespace stacja::exporter
