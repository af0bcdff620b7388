#include "monitor/fuelling_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/number_text.h"
#include "tables/init_dbf.h"
#include "tables/dispenser_row.h"
#include "tables/net.h"
#include "monitor/transaction_writer.h"
#include "platform/durable_file.h"
#include "platform/file_names.h"

namespace stacja {

namespace {

// What tells one recorded fuelling from another: address, nozzle, fuel
// and the litres its transaction row carries (already: litres recorded
// before and left out of this row).
std::string Fingerprint(const WorkArea& row, double already = 0) {
  std::string litres = row.GetText("LITRY");
  if (already > 0) {
    litres = FormatNumber(row.GetNumber("LITRY") - already, static_cast<int>(litres.size()), 2);
  }
  return row.GetText("ADRES") + "|" + row.GetText("NR_WEZA") + "|" + row.GetText("WAZ") + "|" +
         litres;
}

std::string Stamp(const LocalTime& t) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%s", t.year, t.month, t.day, t.TimeText().c_str());
  return buf;
}

void LoadJournal(Runtime& rt) {
  MonitorState& m = rt.monitor;
  if (m.journal_loaded) return;
  m.journal_loaded = true;
  std::ifstream in(FsName(kJournalFile));
  std::string line;
  // One intent per line: address TAB fingerprint TAB rows TAB stamp TAB
  // appended; a fuelling carried over a silence: "carried" TAB address TAB
  // nozzle TAB litres; a released fuelling not seen yet: "awaited" TAB
  // address TAB nozzle.
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string address, fingerprint, rows, stamp, appended;
    if (!std::getline(fields, address, '\t') || !std::getline(fields, fingerprint, '\t') ||
        !std::getline(fields, rows, '\t')) {
      continue;  // a line cut short by a crash carries nothing we rely on
    }
    if (address == "carried") {
      DispenserWatch& w = m.watch[fingerprint];
      w.carried_nozzle = rows;
      fields >> w.carried_litres;
      continue;
    }
    if (address == "awaited") {
      m.watch[fingerprint].awaited_nozzle = rows;
      continue;
    }
    if (!std::getline(fields, stamp, '\t') || !std::getline(fields, appended, '\t')) continue;
    m.intents[address] = {fingerprint, static_cast<uint32_t>(std::stoul(rows)), stamp,
                          appended == "1"};
  }
}

// Writes the journal whole to a new file, syncs it and renames it over the
// old one (and syncs the directory), so that a crash leaves either the old
// or the new journal. A failure at any step leaves the old journal.
Status SaveJournal(Runtime& rt) {
  const std::string path = FsName(kJournalFile);
  const std::string temp = path + ".new";
  std::string text;
  for (const auto& [address, i] : rt.monitor.intents) {
    text += address + "\t" + i.fingerprint + "\t" + std::to_string(i.cdow_rows_before) + "\t" +
            i.stamp + "\t" + (i.appended ? "1" : "0") + "\n";
  }
  for (const auto& [address, w] : rt.monitor.watch) {
    if (w.carried_litres > 0) {
      text += "carried\t" + address + "\t" + w.carried_nozzle + "\t" +
              FormatNumber(w.carried_litres, 10, 2) + "\n";
    }
    if (!w.awaited_nozzle.empty()) text += "awaited\t" + address + "\t" + w.awaited_nozzle + "\n";
  }
  // A link planted at the temporary name is not followed: it is removed
  // (the link, not its target) and the name made afresh, exclusively.
  Files& files = rt.files;
  files.Unlink(temp);
  const int fd = files.Open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return Status::FromErrno(errno, kJournalFile);
  Status s = Status::Ok();
  for (size_t done = 0; s.ok() && done < text.size();) {
    const ssize_t n = files.Pwrite(fd, text.data() + done, text.size() - done,
                                   static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) s = Status::FromErrno(n == 0 ? ENOSPC : errno, kJournalFile);
    if (n > 0) done += static_cast<size_t>(n);
  }
  if (s.ok() && files.Fsync(fd) != 0) s = Status::FromErrno(errno, kJournalFile);
  if (files.Close(fd) != 0 && s.ok()) s = Status::FromErrno(errno, kJournalFile);
  if (s.ok()) s = RenameSynced(temp, path, files);
  if (!s.ok()) files.Unlink(temp);
  return s;
}

// Whether the transaction table holds, past rows_before, a row of this
// fuelling written since stamp; nothing when the table cannot be read.
std::optional<bool> AppendedAlready(Runtime& rt, const Intent& intent) {
  const int remembered = rt.areas.selected();
  bool found = false;
  const bool open = INIT_CDOW(rt);
  if (open) {
    WorkArea& cdow = rt.areas.Current();
    const uint32_t last = cdow.LastRec();
    for (uint32_t r = intent.cdow_rows_before + 1; r <= last && !found; ++r) {
      cdow.GoTo(r);
      if (cdow.Eof() || cdow.Deleted()) continue;
      found = Fingerprint(cdow) == intent.fingerprint &&
              cdow.GetDate("R_DATA") + cdow.GetText("R_CZAS") >= intent.stamp;
    }
    cdow.GoBottom();
  }
  rt.areas.Select(remembered);
  if (!open) return std::nullopt;
  return found;
}

// The transaction table's row count; nothing when it cannot be opened.
std::optional<uint32_t> CdowRows(Runtime& rt) {
  const int remembered = rt.areas.selected();
  std::optional<uint32_t> rows;
  if (INIT_CDOW(rt)) rows = rt.areas.Current().LastRec();
  rt.areas.Select(remembered);
  return rows;
}

// Notes why recording failed (shown on every screen), and returns false.
bool Problem(Runtime& rt, const std::string& what, const std::string& why) {
  rt.monitor.recording_problem = what + ": " + (why.empty() ? "niedostepny" : why);
  return false;
}

}  // namespace



bool RecordFuellingOnce(Runtime& rt, bool silenced) {
  LoadJournal(rt);
  WorkArea& row = rt.areas.Current();
  const std::string address = row.GetText("ADRES");
  const std::string nozzle = row.GetText("NR_WEZA");
  const double litres = row.GetNumber("LITRY");
  DispenserWatch& watch = rt.monitor.watch[address];
  double already = 0;
  if (watch.carried_litres > 0 && watch.carried_nozzle == row.GetText("NR_WEZA") &&
      row.GetNumber("LITRY") >= watch.carried_litres) {
    already = watch.carried_litres;
  }
  // The carried part stays noted until the row is cleared, so that every
  // retry (and a restarted program) leaves out the same litres.
  if (already > 0 && row.GetNumber("LITRY") - already < 0.005) {
    if (!ClearFuelling(rt)) return false;  // nothing beyond what is recorded already
    // Silent again: the carried part stays as it is.
    if (!silenced) CarryFuelling(rt, address, "", 0);
    return true;
  }
  const std::string fingerprint = Fingerprint(row, already);
  auto& intents = rt.monitor.intents;

  bool recorded = false;
  auto it = intents.find(address);
  if (it != intents.end() && it->second.fingerprint == fingerprint) {
    if (!it->second.appended) {
      // Whether the row went in before the program stopped can only be
      // told from the table: until it can be read, the intent stays.
      const std::optional<bool> found = AppendedAlready(rt, it->second);
      if (!found) return Problem(rt, "cdow.dbf", rt.table_error);
      recorded = *found;
    } else {
      recorded = true;
    }
    if (recorded && !it->second.appended) {
      it->second.appended = true;
      (void)SaveJournal(rt);  // the row is found by the noted count all the same
    }
  }
  if (!recorded) {
    const std::optional<uint32_t> rows = CdowRows(rt);
    if (!rows) return Problem(rt, "cdow.dbf", rt.table_error);
    Intent intent{fingerprint, *rows, Stamp(rt.clock.Now()), false};
    intents[address] = intent;
    // No row goes in without its intent on disk: a crash after the append
    // must find it, or the fuelling would be recorded twice.
    const Status saved = SaveJournal(rt);
    if (!saved.ok()) {
      intents.erase(address);
      return Problem(rt, kJournalFile, saved.message());
    }
    ZAPISZ_CDOW(rt, already);
    const std::string append_error = rt.table_error;
    const std::optional<bool> found = AppendedAlready(rt, intent);
    recorded = found.value_or(false);
    if (recorded) {
      intents[address].appended = true;
      (void)SaveJournal(rt);
    } else if (found) {
      // Nothing was written: the row keeps the fuelling.
      intents.erase(address);
      (void)SaveJournal(rt);
      return Problem(rt, "cdow.dbf", append_error.empty() ? "dopisanie nieudane" : append_error);
    } else {
      // The table cannot be read back: the intent stays, and the next
      // try tells from the table whether the row went in.
      return Problem(rt, "cdow.dbf", rt.table_error);
    }
  }
  if (!ClearFuelling(rt)) {
    // A row held by another program is cleared next time; a failed write
    // is news.
    if (!rt.table_error.empty()) return Problem(rt, "dystrybu.dbf", rt.table_error);
    return false;
  }
  rt.monitor.recording_problem.clear();
  intents.erase(address);
  // Settled with this row; a fuelling cut off by silence may go on, and
  // what it adds is recorded when it ends (noted in the same journal write
  // that settles the row).
  watch.carried_litres = silenced ? litres : 0;
  watch.carried_nozzle = silenced ? nozzle : "";
  watch.awaited_nozzle.clear();
  (void)SaveJournal(rt);
  return true;
}

void CarryFuelling(Runtime& rt, const std::string& address, const std::string& nozzle,
                   double litres) {
  LoadJournal(rt);
  DispenserWatch& w = rt.monitor.watch[address];
  if (w.carried_litres == litres && w.carried_nozzle == nozzle) return;
  w.carried_litres = litres;
  w.carried_nozzle = nozzle;
  (void)SaveJournal(rt);
}

void AwaitFuelling(Runtime& rt, const std::string& address, const std::string& nozzle) {
  LoadJournal(rt);
  DispenserWatch& w = rt.monitor.watch[address];
  if (w.awaited_nozzle == nozzle) return;
  w.awaited_nozzle = nozzle;
  (void)SaveJournal(rt);
}

void ForgetSettledIntent(Runtime& rt, const std::string& address) {
  LoadJournal(rt);
  if (rt.monitor.intents.erase(address) > 0) (void)SaveJournal(rt);
}

}  // namespace stacja
