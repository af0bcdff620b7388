/*
 * Reads the litre totalizer of each configured nozzle over the serial channel and stores each
 * reading in the current-reading table pa. Each row's previous reading and dispensed litres come
 * from the newest matching row of the history pal, and the litres are summed per fuel into pa_tot
 * and printed through the viewer. ODCZYT_LICZNIKOW opens pal and then pa before any bus traffic,
 * then runs ReadNozzles, CompareWithHistory, the pa index, the fuel totals and the report in that
 * order. The history gets the rows only when the operator confirms zeroing. SalesSinceLastReading
 * and WriteSaleCheck set each nozzle's meter difference against litres summed from transaction
 * rows of the same interval, here and, through LastSaleCheck, in another report.
 */
#include "screens/meters/totalizers.h"

#include <cmath>
#include <cstdlib>
#include <map>

#include "console/dialogs.h"
#include "console/picture.h"
#include "engine/table_ops.h"
#include "link/channel.h"
#include "link/commands.h"
#include "link/frames.h"
#include "platform/cp852.h"
#include "platform/file_names.h"
#include "screens/meters/meter_io.h"
#include "screens/viewer/viewer.h"
#include "tables/init_dbf.h"
#include "tables/meter_tables.h"
#include "tables/net.h"
#include "tables/tworz.h"

namespace stacja {

namespace {

constexpr int kReplyPeriod = 100;  // 1 s for "0I" and "0AG"
// The summary picture serves litres dispensed, per-fuel sums and sale differences. The total
// picture, with three more digit places, serves current totalizer values and their per-fuel sums.
const char kSummaryPicture[] = "999 999 999.9";
const char kTotalPicture[] = "999 999 999 999.9";
// Printed under the detail header and again above each fuel's footer line.
const char kRule[] =
    "-------------------------  ----------  --------  --------------------";

// A number through a grouping picture ("999 999 999.9"), the minus sign
// of a negative one just before its first digit (not before a blank of
// the picture).
std::string Grouped(const Picture& picture, double value) {
  // A negative value is formatted by its magnitude so the picture's grouping blanks stay where
  // they are. For -100.0 the text of 100.0 is taken and the blank just before its 1 becomes '-'.
  if (value >= 0) return picture.Format(value);
  std::string text = picture.Format(-value);
  const size_t first = text.find_first_not_of(' ');
  // An all-blank text, or one whose magnitude fills the picture from its first character, leaves
  // no place for the sign, so the field is filled with asterisks of the same width.
  if (first == std::string::npos || first == 0)
    return std::string(text.size(), '*');
  text[first - 1] = '-';
  return text;
}

// A report procedure registered for the length of one reading and the
// one registered before it put back afterwards.
class ScopedReport {
 public:
  ScopedReport(Runtime& rt, const std::string& name,
               std::function<void(Runtime&)> procedure)
      : rt_(rt), name_(name) {
    // The procedure already registered under the name, if any, is kept so the destructor can put
    // it back.
    auto it = rt.reports.find(name);
    if (it != rt.reports.end()) before_ = it->second;
    rt.reports[name] = std::move(procedure);
  }
  // Restores the earlier procedure, or removes the name when there was none, so the registry ends
  // as it was before the reading.
  ~ScopedReport() {
    if (before_) {
      rt_.reports[name_] = before_;
    } else {
      rt_.reports.erase(name_);
    }
  }

 private:
  Runtime& rt_;
  std::string name_;
  std::function<void(Runtime&)> before_;
};

void Problem(Runtime& rt, const std::string& path) {
  MSG_OKNO(rt.console, "Problem z plikiem: " + path + ".dbf");
}

// "dd.mm.yyyy" of a date field's "YYYYMMDD"; an empty date in the date's
// shape.
std::string DateOf(const std::string& yyyymmdd) {
  // A blank date still gives the ten-character date shape so the report's columns stay aligned;
  // otherwise the day, month and year parts are cut from fixed offsets.
  if (yyyymmdd.find_first_not_of(' ') == std::string::npos) return "  .  .    ";
  return yyyymmdd.substr(6, 2) + "." + yyyymmdd.substr(4, 2) + "." +
         yyyymmdd.substr(0, 4);
}

std::string Yyyymmdd(const LocalTime& t) {
  char buf[16];
  // Zero-padded to the eight characters of a date field.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.year, t.month, t.day);
  return buf;
}

std::string Fixed(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// The newest history row of address + nozzle: the first in index order,
// and among rows of the very same date and time the one appended last.
// False when the nozzle has no history.
bool NewestReading(WorkArea& pal, const std::string& address,
                   const std::string& nozzle) {
  // Seek on address + nozzle lands on the first index row of that pair.
  if (!pal.Seek(address + nozzle)) return false;
  const std::string key = pal.CurrentKey();
  uint32_t newest = pal.RecNo();
  // Walks the following rows that share the found row's whole index key and keeps the largest
  // record number. pal is left on that row for the caller to read.
  for (pal.Skip(1); !pal.Eof() && pal.CurrentKey() == key; pal.Skip(1)) {
    if (pal.RecNo() > newest) newest = pal.RecNo();
  }
  pal.GoTo(newest);
  return true;
}

// Nothing came (a serial read that got nothing gives NUL bytes).
bool Silent(const std::string& reply) {
  // An empty reply or one of only NUL bytes counts as silence; any other byte makes it a wrong
  // answer in the failure text.
  return reply.find_first_not_of('\0') == std::string::npos;
}

// One configured nozzle: dispenser address, nozzle number from 1 to 8, and the fuel text of its
// WAZn field.
struct Nozzle {
  std::string address;
  int number;
  std::string fuel;
};

// Asks every nozzle and appends a pa row for each well-formed reading.
void ReadNozzles(Runtime& rt,
                 const std::vector<std::vector<Nozzle>>& dispensers,
                 const LocalTime& at, TotalizerRun* run) {
  Console::HoldIdleWork hold(rt.console);
  ProgressWindow progress(rt.console, "Odczyt totalizatorow litrow");
  WorkArea& pa = rt.areas.Select(kAreaPa);
  const int port = rt.NCOM;
  int n = 0;
  for (const std::vector<Nozzle>& nozzles : dispensers) {
    // Checked before each dispenser. An Esc inside the nozzle loop only breaks that loop, so the
    // current dispenser still gets its closing ACK before the outer loop stops.
    if (run->cancelled) break;
    // The dispenser is addressed once and given 50 ms before its nozzles are asked in turn.
    COM_SEND(rt, port, nozzles.front().address);
    MILLISEC(rt, 50);
    for (const Nozzle& z : nozzles) {
      if (EscPressed(rt.console)) {
        run->cancelled = true;
        break;
      }
      // n counts nozzles asked, so the progress runs against run->nozzles, the total configured.
      ++n;
      progress.Show(
          "Dystrybutor " + z.address + "  waz " + std::to_string(z.number), n,
          run->nozzles);
      // Each nozzle is first selected with an "I" frame carrying its number. A selection that is
      // not accepted records a failure and no row, with silence told apart from a refusal.
      const std::string selected = Ask(
          rt, port, Frame("I" + std::to_string(z.number), kEtb), kReplyPeriod);
      if (!Accepted(selected)) {
        run->failed.push_back(
            {z.address, z.number,
             Silent(selected) ? "brak odpowiedzi" : "odmowa wyboru weza"});
        continue;
      }
      // The totalizer is asked for with the AG frame only after a successful selection.
      const std::string reply = Ask(rt, port, kFrameAG, kReplyPeriod);
      // Only a well-formed reply is a totalizer: STX "0G", eight digits,
      // the checksum (unless vat.ini turns it off), ETX.
      const std::optional<std::string> digits =
          ReadingOf(reply, 'G', 8, rt.channel.reply_checksum);
      // A malformed reply is kept in the failure as its visible bytes, so the report shows what
      // came.
      if (!digits) {
        run->failed.push_back({z.address, z.number,
                               Silent(reply)
                                   ? "brak odpowiedzi na AG"
                                   : "zla odpowiedz: " + VisibleBytes(reply)});
        continue;
      }
      // Only LITRY_1 carries the reading now; for example "00123456" is stored as 12345.6. LITRY_0
      // and LITRY start at zero, and DATA_0 and CZAS_0 stay blank until CompareWithHistory finds a
      // previous reading. Every row of the run gets the one time taken before the bus was asked.
      std::string image = pa.table()->BlankRecord();
      pa.SetInImage(&image, "ADRES", z.address);
      pa.SetInImage(&image, "NR_WEZA", std::to_string(z.number));
      pa.SetInImage(&image, "LITRY_0", FormatNumber(0, 12, 2));
      pa.SetInImage(&image, "LITRY_1", FormatNumber(VALLITRY(*digits), 12, 2));
      pa.SetInImage(&image, "LITRY", FormatNumber(0, 12, 2));
      pa.SetInImage(&image, "PALIWO", z.fuel);
      pa.SetInImage(&image, "DATA", Yyyymmdd(at));
      pa.SetInImage(&image, "CZAS", at.TimeText());
      // pa is selected again right before ADD_REC, which is given no area of its own. A failed
      // append becomes a failure line in the report instead of a row.
      rt.areas.Select(kAreaPa);
      if (ADD_REC(rt, 1, image)) {
        pa.Unlock();
      } else {
        run->failed.push_back({z.address, z.number, "nie zapisano odczytu"});
      }
    }
    // The ACK closes the exchange with this dispenser whether its nozzles were read, failed or
    // were cut short by Esc.
    COM_SEND(rt, port, std::string(1, kAck));
    // Half a second between dispensers; an Esc during it also cancels the run.
    if (!run->cancelled && PauseOrEsc(rt.console, 0.5)) run->cancelled = true;
  }
}

}  // namespace

double LitresBetween(double before, double now) {
  // The counter has eight digits of tenths: past 9 999 999.9 litres it
  // starts again from 0. A reading near the top followed by one near the
  // bottom is that turn, not a replaced counting unit (which is a plain
  // negative difference).
  if (now < before && before >= kCounterTurn - kTurnWindow &&
      now < kTurnWindow) {
    // Rounded to tenths, the counter's resolution: before 9 999 990.0 and now 5.0 give 5 + 10 000
    // 000 - 9 999 990 = 15.0.
    return std::round((now + kCounterTurn - before) * 10) / 10;
  }
  // Otherwise the plain difference rounded to hundredths. before 5 000 000.0 lies below the window
  // start of 9 000 000, so now 5.0 gives -4 999 995.0.
  return std::round((now - before) * 100) / 100;
}

namespace {

// Previous readings from the history into every pa row.
void CompareWithHistory(Runtime& rt) {
  // A nozzle with no history keeps zero LITRY_0 and LITRY and a blank DATA_0, which
  // SalesSinceLastReading relies on to leave it out. A previous 1000.00 and a current 1040.20 give
  // LITRY 40.20.
  WorkArea& pa = rt.areas.Select(kAreaPa);
  WorkArea& pal = rt.areas.Select(kAreaPal);
  for (pa.GoTop(); !pa.Eof(); pa.Skip(1)) {
    if (!NewestReading(pal, pa.GetText("ADRES"), pa.GetText("NR_WEZA")))
      continue;
    const double before = pal.GetNumber("LITRY_1");
    (void)pa.ReplaceNumber("LITRY_0", before);
    (void)pa.ReplaceNumber("LITRY",
                           LitresBetween(before, pa.GetNumber("LITRY_1")));
    (void)pa.ReplaceDate("DATA_0", pal.GetDate("DATA"));
    (void)pa.ReplaceText("CZAS_0", pal.GetText("CZAS"));
  }
}

// Appends every pa row to the history; returns how many could not be.
int StoreInHistory(Runtime& rt) {
  // Copies by field name: each pal field that pa also has is filled from the current pa row, with
  // date fields read through GetDate. pal fields that pa lacks stay blank.
  WorkArea& pa = rt.areas.Select(kAreaPa);
  WorkArea& pal = rt.areas.Select(kAreaPal);
  int lost = 0;
  for (pa.GoTop(); !pa.Eof(); pa.Skip(1)) {
    std::string image = pal.table()->BlankRecord();
    for (const FieldDesc& f : pal.table()->fields()) {
      if (pa.FieldPos(f.name) == 0) continue;
      const std::string value =
          f.type == 'D' ? pa.GetDate(f.name) : pa.GetText(f.name);
      pal.SetInImage(&image, f.name, value);
    }
    rt.areas.Select(kAreaPal);
    // pal is selected again for ADD_REC. A failed append is counted, not retried, and the loop
    // goes on, so the count covers every pa row.
    if (ADD_REC(rt, 1, image)) {
      pal.Unlock();
    } else {
      ++lost;
    }
  }
  return lost;
}

}  // namespace

// Leading '0' characters are dropped only while nothing but blanks has been kept. So "  001234"
// keeps "  1234", and "00000000" keeps nothing, which the next check turns into 0.
double VALLITRY(std::string_view text) {
  std::string kept;
  for (char ch : text) {
    if (ch == '0' && kept.find_first_not_of(' ') == std::string::npos) continue;
    kept += ch;
  }
  size_t i = kept.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  std::string number;
  // One optional sign, then digits with at most one point; the first other character ends the
  // number. The digits are tenths: "00123456" parses as 123456 and gives 12345.6.
  if (kept[i] == '-' || kept[i] == '+') number += kept[i++];
  bool point = false;
  for (; i < kept.size(); ++i) {
    const char ch = kept[i];
    if (ch >= '0' && ch <= '9') {
      number += ch;
    } else if (ch == '.' && !point) {
      point = true;
      number += ch;
    } else {
      break;
    }
  }
  return std::strtod(number.c_str(), nullptr) / 10.0;
}

bool PAL_LICZNIKI(Runtime& rt) {
  const TableDescriptor& d = PalTable();
  const std::string path = TablePath(rt, d);
  // The caller's selected area is remembered and selected again before returning, on success or
  // failure.
  const int remembered = rt.areas.selected();
  WorkArea& pal = rt.areas.Select(d.area);
  pal.Close();
  if (!FILE_X(path + ".dbf")) d.create(rt, path, STACJA_WHERE());
  // The layout is checked, and a missing or damaged index rebuilt, only
  // when no one else has the history open. A sound index is kept as it is:
  // every append has put its row in already.
  if (NET_USE(rt, path, d.alias, /*exclusive=*/true, 1)) {
    // A history without PALIWO has the older layout, so it is restructured. It is indexed anew
    // only if it reopens exclusively with the field present. A failed restructure is shown, but
    // the shared open below decides the result.
    if (pal.FieldPos("PALIWO") == 0) {
      pal.Close();
      const Status s = RestructureTable(rt, d, path, STACJA_WHERE());
      if (!s.ok())
        MSG_OKNO(rt.console,
                 "Nie przebudowano " + path + ".dbf: " + s.message(), 3);
      if (NET_USE(rt, path, d.alias, /*exclusive=*/true, 1) &&
          pal.FieldPos("PALIWO") > 0) {
        (void)pal.CreateIndex(path, d.index_key);
      }
    } else if (!FILE_X(path + ".ntx") ||
               !pal.SetIndex(path, IndexCheck::kTail).ok()) {
      (void)pal.CreateIndex(path, d.index_key);
    }
    // Closed after the checks because the working open below is shared.
    pal.Close();
  }
  // Requires both a shared open and the PALIWO field, so an old layout that was not rebuilt fails
  // here.
  bool ok = NET_USE(rt, path, d.alias, /*exclusive=*/false, 1) &&
            pal.FieldPos("PALIWO") > 0;
  if (ok) ok = pal.SetIndex(path).ok();
  rt.areas.Select(remembered);
  // The area is closed on failure so nothing half-opened stays behind, and the operator is shown
  // the file name.
  if (!ok) {
    pal.Close();
    Problem(rt, path);
  }
  return ok;
}

bool PA_LICZNIKI(Runtime& rt) {
  const TableDescriptor& d = PaTable();
  const std::string path = TablePath(rt, d);
  const int remembered = rt.areas.selected();
  WorkArea& pa = rt.areas.Select(d.area);
  pa.Close();
  // Another station's reading holds its pa: the table is not replaced
  // under it (a damaged one is).
  bool ok = true;
  // An existing pa must open exclusively first. If that fails with no table error, another station
  // holds it: ok turns false and the short-circuit below keeps the table from being re-created. A
  // damaged table sets table_error and is re-created anyway.
  if (FILE_X(path + ".dbf")) {
    ok = NET_USE(rt, path, d.alias, true, 1) || !rt.table_error.empty();
    pa.Close();
  }
  // create runs on every path that gets this far, and the new table is opened exclusively for this
  // run.
  ok = ok && d.create(rt, path, STACJA_WHERE()) &&
       NET_USE(rt, path, d.alias, true, 1);
  rt.areas.Select(remembered);
  if (!ok) {
    pa.Close();
    Problem(rt, path);
  }
  return ok;
}

std::vector<SaleCheck> SalesSinceLastReading(Runtime& rt) {
  std::vector<SaleCheck> checks;
  // Date and time joined as fixed-width strings, so plain string comparison orders them in time.
  struct Span {
    std::string from, to;  // "YYYYMMDDhh:mm:ss"
    size_t check;
  };
  // A multimap, so more than one pa row of the same address and nozzle each gets its own span.
  std::multimap<std::string, Span> spans;  // by address + nozzle
  WorkArea& pa = rt.areas.Select(kAreaPa);
  for (pa.GoTop(); !pa.Eof(); pa.Skip(1)) {
    // A blank DATA_0 means no previous reading, so there is no interval to check.
    if (pa.GetDate("DATA_0").find_first_not_of(' ') == std::string::npos)
      continue;
    checks.push_back(
        {pa.GetText("ADRES"), pa.GetText("NR_WEZA"), pa.GetNumber("LITRY"), 0});
    spans.emplace(
        pa.GetText("ADRES") + pa.GetText("NR_WEZA"),
        Span{pa.GetDate("DATA_0") + pa.GetText("CZAS_0"),
             pa.GetDate("DATA") + pa.GetText("CZAS"), checks.size() - 1});
  }
  if (checks.empty()) return checks;
  // cdow is opened shared in a separate WorkArea, so the program's areas keep their positions. If
  // it cannot be opened, the checks come back with recorded at 0.
  WorkArea cdow(0, rt.clock);
  if (!cdow.Use(DataPath(rt, "cdow"), "CDOW_SPR", /*exclusive=*/false).ok())
    return checks;
  for (cdow.GoTop(); !cdow.Eof(); cdow.Skip(1)) {
    const auto range =
        spans.equal_range(cdow.GetText("ADRES") + cdow.GetText("NR_WEZA"));
    if (range.first == range.second) continue;
    const std::string at = cdow.GetDate("R_DATA") + cdow.GetText("R_CZAS");
    for (auto it = range.first; it != range.second; ++it) {
      // The interval is open at its start and closed at its end: a transaction stamped exactly at
      // the previous reading belonged to that one. Two a1 transactions of 30.00 and 8.00 make
      // recorded 38.00.
      if (at > it->second.from && at <= it->second.to) {
        checks[it->second.check].recorded += cdow.GetNumber("LITRY");
      }
    }
  }
  cdow.Close();
  return checks;
}

void WriteSaleCheck(Console& c, const std::vector<SaleCheck>& checks) {
  if (checks.empty()) return;
  const Picture summary(kSummaryPicture);
  c.QOut("");
  c.QOut("SPRZEDAZ OD POPRZEDNIEGO ODCZYTU (transakcje wg licznikow)");
  c.QOut("A W       LICZNIK    TRANSAKCJE       ROZNICA");
  for (const SaleCheck& s : checks) {
    // Rounded to hundredths and flagged from 0.05 l in either direction: 40.0 - 38.0 = 2.0 is
    // flagged, while 0.0 - 0.0 is not.
    const double diff = std::round((s.totalizer - s.recorded) * 100) / 100;
    c.QOut(s.address + " " + s.nozzle + Grouped(summary, s.totalizer) + " " +
           Grouped(summary, s.recorded) + " " + Grouped(summary, diff) +
           (std::fabs(diff) >= 0.05 ? "  !" : ""));
  }
}

void LastSaleCheck(Runtime& rt) {
  CallersArea callers(rt.areas);
  WorkArea& pa = rt.areas.Select(kAreaPa);
  bool opened_here = false;
  if (!pa.Used()) {
    // No reading in this run: the last one another run (or station) left.
    const std::string path = TablePath(rt, PaTable());
    // A missing pa, or one that cannot be opened shared, leaves the section out without a message.
    if (!FILE_X(path + ".dbf") || !pa.Use(path, PaTable().alias, false).ok()) return;
    opened_here = true;
  }
  pa.GoTop();
  if (!pa.Eof()) {
    const std::vector<SaleCheck> checks = SalesSinceLastReading(rt);
    if (!checks.empty()) {
      // SalesSinceLastReading walks pa to its end, so the first row is sought again before its
      // DATA and CZAS head the section.
      rt.areas.Select(kAreaPa).GoTop();
      rt.console.QOut("");
      rt.console.QOut("Ostatni odczyt totalizatorow: " + DateOf(pa.GetDate("DATA")) + " " +
                      pa.GetText("CZAS"));
      WriteSaleCheck(rt.console, checks);
    }
  }
  // Only a table opened here is closed; a pa opened by this run's reading stays open.
  if (opened_here) pa.Close();
}

void ODCZYT_L(Runtime& rt, const TotalizerRun& run) {
  Console& c = rt.console;
  const Picture summary(kSummaryPicture), total(kTotalPicture);
  c.QOut(PrinterSetUp(rt));
  c.QOut("ODCZYT TOTALIZATOROW LITROW");
  c.QOut("");
  c.QOut("DATA: " + run.date + "   godz. " + run.time);
  c.QOut("");
  c.QOut("PALIWO            LITRY  ");
  c.QOut("=========================");
  // The per-fuel sums come from pa_tot, which is closed once printed; when Total failed the area
  // is not in use and the section stays empty.
  WorkArea& pa_tot = rt.areas.Select(kAreaPaTot);
  if (pa_tot.Used()) {
    for (pa_tot.GoTop(); !pa_tot.Eof(); pa_tot.Skip(1)) {
      c.QOut(pa_tot.GetText("PALIWO") + "    " +
             Grouped(summary, pa_tot.GetNumber("LITRY")));
    }
    pa_tot.Close();
  }
  c.QOut("");
  c.QOut("");
  c.QOut(
      "PALIWO   A W      LITRY     poprzedni  pomiar    Obecny stan licznika");
  c.QOut(kRule);
  WorkArea& pa = rt.areas.Select(kAreaPa);
  std::string fuel;
  double litres = 0, current = 0;
  bool any = false;
  // Reads fuel, litres and current by reference at the moment it runs. ON with a1 at 40.2 l and
  // 1040.2 and b2 at 0.0 l and 99.0 prints 40.2 and 1 139.2.
  auto footer = [&] {
    c.QOut(kRule);
    c.QOut(fuel + "    " + Grouped(summary, litres) + std::string(24, ' ') +
           Grouped(total, current));
    c.QOut("");
  };
  // A fuel block ends when PALIWO differs from the previous row's, so each fuel forms one block
  // only if pa's order keeps its rows together.
  for (pa.GoTop(); !pa.Eof(); pa.Skip(1)) {
    const std::string this_fuel = pa.GetText("PALIWO");
    if (any && this_fuel != fuel) {
      footer();
      litres = current = 0;
    }
    fuel = this_fuel;
    any = true;
    litres += pa.GetNumber("LITRY");
    current += pa.GetNumber("LITRY_1");
    c.QOut(this_fuel + " " + pa.GetText("ADRES") + " " + pa.GetText("NR_WEZA") +
           Grouped(summary, pa.GetNumber("LITRY")) + "  " +
           DateOf(pa.GetDate("DATA_0")) + "  " + pa.GetText("CZAS_0") + "  " +
           Grouped(total, pa.GetNumber("LITRY_1")));
  }
  // The last fuel's footer, printed only when at least one row was seen.
  if (any) footer();

  // What the operator must know besides: nozzles that gave no reading, a
  // reading stopped with Esc, and the sales recorded against the meters.
  if (run.cancelled) {
    c.QOut("");
    c.QOut("ODCZYT PRZERWANY (Esc): " + std::to_string(run.nozzles) +
           " skonfigurowanych wezy, nie wszystkie odczytane");
  }
  if (!run.failed.empty()) {
    c.QOut("");
    c.QOut("NIE ODCZYTANO:");
    for (const NozzleFailure& f : run.failed) {
      c.QOut("  dystrybutor " + f.address + " waz " + std::to_string(f.nozzle) +
             ": " + f.why);
    }
  }
  WriteSaleCheck(c, SalesSinceLastReading(rt));
  // SalesSinceLastReading selected other areas, so pa is selected again.
  rt.areas.Select(kAreaPa);
  c.QOut("");
  // A form feed between blank lines ends the printed page.
  c.QOut("\x0c");
  c.QOut("");
}

bool ODCZYT_LICZNIKOW(Runtime& rt) {
  CallersArea guard(rt.areas);
  // One time for the whole run: every row's DATA and CZAS and the report header.
  const LocalTime at = rt.clock.Now();
  // pal first, then pa; when pa fails, pal is closed again. Either failure returns before any byte
  // is sent on the bus.
  if (!PAL_LICZNIKI(rt)) return false;
  if (!PA_LICZNIKI(rt)) {
    rt.areas.Select(kAreaPal).Close();
    return false;
  }
  TotalizerRun run;
  run.date = at.DateText();
  run.time = at.TimeText();

  std::vector<std::vector<Nozzle>> dispensers;
  WorkArea& dystr = rt.areas.Select(kAreaDystr);
  // With the dispenser area not open the list stays empty, and the run reports only.
  if (dystr.Used()) {
    for (dystr.GoTop(); !dystr.Eof(); dystr.Skip(1)) {
      const std::string address = dystr.GetText("ADRES");
      // A blank one-character address is skipped.
      if (address == " ") continue;
      std::vector<Nozzle> nozzles;
      // A nozzle from WAZ1 to WAZ8 is configured when its field holds any non-blank fuel. A
      // dispenser with none adds nothing to the count and is not asked.
      for (int n = 1; n <= 8; ++n) {
        const std::string fuel = dystr.GetText("WAZ" + std::to_string(n));
        if (fuel.find_first_not_of(' ') != std::string::npos)
          nozzles.push_back({address, n, fuel});
      }
      run.nozzles += static_cast<int>(nozzles.size());
      if (!nozzles.empty()) dispensers.push_back(std::move(nozzles));
    }
  }
  ReadNozzles(rt, dispensers, at, &run);
  CompareWithHistory(rt);

  WorkArea& pa = rt.areas.Select(kAreaPa);
  const std::string pa_path = TablePath(rt, PaTable());
  (void)pa.CreateIndex(pa_path, PaTable().index_key);
  const std::string tot_path = TablePath(rt, PaTotTable());
  WorkArea& pa_tot = rt.areas.Select(kAreaPaTot);
  // pa_tot is closed before Total writes tot_path, and reopened exclusively only when Total
  // succeeded.
  pa_tot.Close();
  rt.areas.Select(kAreaPa);
  if (Total(
          pa, [&pa] { return pa.GetText("PALIWO"); }, {"LITRY"}, tot_path, at)
          .ok()) {
    rt.areas.Select(kAreaPaTot);
    NET_USE(rt, tot_path, "pa_tot", /*exclusive=*/true, 1);
  }

  {
    // The procedure takes run by reference, so it must not outlive this block. The registration
    // lasts only for VIEW_DRUK, and any earlier "Odczyt_L" comes back afterwards.
    ScopedReport report(rt, "Odczyt_L",
                        [&run](Runtime& r) { ODCZYT_L(r, run); });
    rt.PLIK = "pa_tot.prn";
    VIEW_DRUK(rt, "Odczyt_L", rt.PLIK);
  }

  pa.GoTop();
  // The question is asked only when pa has rows. A yes appends them to pal, making them the next
  // reading's baseline; lost appends tell the operator to repeat the reading.
  if (!pa.Eof() && OKNO(rt.console, "Zerowac liczniki totalizerow ?", " ")) {
    const int lost = StoreInHistory(rt);
    if (lost > 0) {
      MSG_OKNO(rt.console,
               "Nie zapisano w historii " + std::to_string(lost) +
                   " odczytow - powtorz odczyt",
               5);
    }
  }
  // All three tables are closed on the success path, whatever the operator answered.
  rt.areas.Select(kAreaPaTot).Close();
  rt.areas.Select(kAreaPa).Close();
  rt.areas.Select(kAreaPal).Close();
  return true;
}

void TotalizerKey(Runtime& rt) {
  // The result is dropped; the table problems have already been shown as messages inside the call.
  if (OKNO(rt.console, "Odczytac totalizatory litrow ?", " "))
    ODCZYT_LICZNIKOW(rt);
}

}  // namespace stacja
