/*
 * Reads the tank gauge probe by probe and turns the replies into two reports. TalkToGauge drives
 * the exchange and hands each step to a TankSink. DumpSink writes frames, replies and values
 * straight into the report. TableSink seeks or appends one table record per query line and writes
 * each probe's value into its own column. Both reports collect the product and water levels that
 * were read and pass them to Alarms, whose lines go into the report and the bottom-row notice. The
 * tank table report fills the table first, prints it afterwards and then closes it.
 */
#include "screens/meters/tanks.h"

#include <sys/stat.h>

#include <cstdlib>

#include "console/dialogs.h"
#include "link/channel.h"
#include "link/config.h"
#include "link/frames.h"
#include "platform/cp852.h"
#include "platform/file_names.h"
#include "platform/number_text.h"
#include "screens/meters/meter_io.h"
#include "screens/meters/totalizers.h"
#include "screens/viewer/viewer.h"
#include "tables/meter_tables.h"
#include "tables/net.h"
#include "tables/tworz.h"

namespace stacja {

namespace {

constexpr int kSelectPeriod = 200;  // 2 s for "0J" + probe
constexpr int kQueryPeriod = 400;   // 4 s for each query
constexpr int kDefaultProbes = 5;
const char kNotRead[] = "brak odczytu";  // 12 characters: a column

// What a reading learned of one probe, for the alarms.
struct ProbeLevels {
  // These stay false for probes that were silent, not read or stopped, so Alarms skips them.
  bool product_valid = false, water_valid = false;
  double product = 0, water = 0;  // mm
};

// What the two reports do with each step of a reading.
class TankSink {
 public:
  virtual ~TankSink() = default;
  virtual void ProbeSilent(int probe, const std::string& reply) = 0;
  virtual void ProbeAnswered(int probe) = 0;
  virtual void BeforeQuery(int probe, const TankQuery& q) = 0;
  virtual void AfterQuery(int probe, const TankQuery& q,
                          const TankValue& v) = 0;
  // complete: all twelve were asked (status 0).
  virtual void ProbeDone(int probe, bool complete, bool status_read) = 0;
};

// A count of 0 is replaced by 5 and written back, so the caller and later readings also see 5.
int ProbeCount(Runtime& rt) {
  if (rt.I_SOND == 0) rt.I_SOND = kDefaultProbes;
  return rt.I_SOND;
}

// Talks to the gauge about probes 1..probes. Returns false when Esc
// stopped it; levels gets what was read of each probe.
bool TalkToGauge(Runtime& rt, int probes, TankSink& sink,
                 std::vector<ProbeLevels>* levels) {
  Console::HoldIdleWork hold(rt.console);
  ProgressWindow progress(rt.console, "Odczyt zbiornikow");
  const int port = rt.NCOM;
  const std::vector<TankQuery>& queries = TankQueries();
  // There is one entry per probe asked, all invalid at first, so levels has probes entries even
  // when Esc stops the reading early.
  levels->assign(probes, ProbeLevels{});
  // The gauge's bus address "_" is sent once before the first selection, then 50 ms pass.
  COM_SEND(rt, port, "_");
  MILLISEC(rt, 50);
  for (int p = 1; p <= probes; ++p) {
    // Esc is checked before each selection and, within a probe, before every query after the
    // status. It is never checked between a selection and its status query.
    if (EscPressed(rt.console)) return false;
    progress.Show("Zbiornik " + STR2(p) + "  wybor sondy", p, probes);
    const std::string selected =
        Ask(rt, port, Frame("J" + STR2(p), kEtb), kSelectPeriod);
    // A probe that does not accept its selection gets no queries. The dump shows its raw reply as
    // a timeout.
    if (!Accepted(selected)) {
      sink.ProbeSilent(p, selected);
    } else {
      sink.ProbeAnswered(p);
      bool complete = false, status_read = false;
      for (const TankQuery& q : queries) {
        if (q.line > 1 && EscPressed(rt.console)) {
          sink.ProbeDone(p, false, status_read);
          return false;
        }
        progress.Show("Zbiornik " + STR2(p) + "  zapytanie " +
                          std::to_string(q.line) + "/12",
                      p, probes);
        sink.BeforeQuery(p, q);
        const TankValue v =
            DecodeTankReply(q, Ask(rt, port, TankFrame(q), kQueryPeriod),
                            rt.channel.reply_checksum);
        sink.AfterQuery(p, q, v);
        if (q.line == 1) {
          // Without a valid status the probe is not read: its other
          // quantities would be taken from a probe in an unknown state.
          status_read = v.valid;
          if (!v.valid || v.value != 0) break;
        }
        ProbeLevels& l = (*levels)[p - 1];
        if (q.letter == 'G' && v.valid) {
          l.product_valid = true;
          l.product = v.value;
        }
        if (q.letter == 'H' && v.valid) {
          l.water_valid = true;
          l.water = v.value;
        }
        complete = q.line == 12;
      }
      sink.ProbeDone(p, complete, status_read);
    }
    // The 1 s pause between probes also ends on any key. Esc in the pause after the last probe
    // still counts as a whole reading, since every probe was asked.
    if (PauseOrEsc(rt.console, 1.0)) return p == probes;
  }
  return true;
}

// Alarm lines (CP852) of a reading.
std::vector<std::string> Alarms(Runtime& rt,
                                const std::vector<ProbeLevels>& levels) {
  std::vector<std::string> out;
  for (int p = 1; p <= static_cast<int>(levels.size()); ++p) {
    const ProbeLevels& l = levels[p - 1];
    const TankLimits limits = LimitsOf(rt, p);
    // A negative limit means none. Example: a water list ",50" gives probe 2 a limit of 50, so
    // 80.00 mm of water is reported, and probe 1 is not checked.
    if (l.water_valid && limits.water_max >= 0 && l.water > limits.water_max) {
      out.push_back("Zbiornik " + STR2(p) + ": woda " +
                    FormatNumber(l.water, 9, 2) + " mm powyzej limitu " +
                    FormatNumber(limits.water_max, 9, 2) + " mm");
    }
    if (l.product_valid && limits.product_min >= 0 &&
        l.product < limits.product_min) {
      out.push_back("Zbiornik " + STR2(p) + ": produkt " +
                    FormatNumber(l.product, 9, 2) + " mm ponizej limitu " +
                    FormatNumber(limits.product_min, 9, 2) + " mm");
    }
  }
  return out;
}

// Alarm lines into the report and the bottom-row notice (cleared when the
// reading found none).
void ReportAlarms(Runtime& rt, const std::vector<std::string>& alarms) {
  Console& c = rt.console;
  // Only the alarm notice slot is written, so a notice in another slot stays. An empty list clears
  // an earlier alarm.
  if (alarms.empty()) {
    c.SetNotice(Console::kNoticeAlarm, "");
    return;
  }
  c.QOut("");
  for (const std::string& a : alarms) c.QOut("!!! ALARM " + a);
  // The notice names the first alarm and counts the rest: three alarms end in " (+2)".
  std::string notice = "ALARM " + alarms.front();
  if (alarms.size() > 1)
    notice += " (+" + std::to_string(alarms.size() - 1) + ")";
  c.SetNotice(Console::kNoticeAlarm, notice, 0x4F);
}

void Heading(Runtime& rt, const LocalTime& at) {
  Console& c = rt.console;
  // A printer kind without a set-up string still gets an empty line here, so the report's line
  // positions stay the same either way.
  c.QOut(PrinterSetUp(rt));
  c.QOut("ODCZYT ZBIORNIKOW");
  c.QOut("");
  c.QOut("DATA: " + at.DateText() + "   godz. " + at.TimeText());
  c.QOut("");
}

void Ending(Console& c) {
  // Sixteen blank lines and then a form feed end the page. One more empty line follows the form
  // feed.
  for (int i = 0; i < 16; ++i) c.QOut("");
  c.QOut("\x0c");
  c.QOut("");
}

// The probe dump: every query with its frame, reply and value.
class DumpSink : public TankSink {
 public:
  explicit DumpSink(Console& c) : c_(c) {}
  void ProbeSilent(int probe, const std::string& reply) override {
    c_.QOut("Zbiornik " + STR2(probe) + " " + VisibleBytes(reply) +
            " przekroczony limit czasu");
  }
  void ProbeAnswered(int probe) override { c_.QOut("Zbiornik " + STR2(probe)); }
  void BeforeQuery(int, const TankQuery& q) override {
    c_.QOut(Cp852(q.label));
    c_.QOut("     " + VisibleBytes(TankFrame(q)));
  }
  void AfterQuery(int, const TankQuery& q, const TankValue& v) override {
    // QQOut continues the line that BeforeQuery's frame started, so frame, reply and value share
    // one line.
    c_.QQOut(" " + VisibleBytes(v.reply));
    if (v.valid) {
      // The width is digits + 1 so that a decimal point fits: 4 digits divided by 10 give "15.3"
      // in 5 characters.
      c_.QQOut(" = " + FormatNumber(v.value, q.digits + 1, q.decimals) + " " +
               q.unit);
    } else if (v.garbled) {
      c_.QQOut(" = ? (wartosc nie jest liczba)");
    }
  }
  void ProbeDone(int probe, bool complete, bool status_read) override {
    if (complete) {
      c_.QOut(std::string(80, '-'));
    } else if (!status_read) {
      c_.QOut("Zbiornik " + STR2(probe) +
              " nieodczytany: brak poprawnego statusu");
    }
  }

 private:
  Console& c_;
};

// The tank table: values stored in the table, columns 1-10.
class TableSink : public TankSink {
 public:
  TableSink(Runtime& rt, WorkArea& zb) : rt_(rt), zb_(zb) {}
  void ProbeSilent(int, const std::string&) override {}
  void ProbeAnswered(int) override {}
  void BeforeQuery(int, const TankQuery& q) override {
    // Records are keyed by the query line as two characters, e.g. " 7". All probes share the
    // record of a line, each writing its own column.
    const std::string lp = FormatNumber(q.line, 2, 0);
    rt_.areas.Select(kAreaZbiornik);
    // An existing record is reused. Otherwise one is appended with the date (YYYYMMDD), the time
    // (HH:MM) and the label cut to 40 characters.
    if (zb_.Seek(lp)) return;
    const LocalTime now = rt_.clock.Now();
    char date[16];
    std::snprintf(date, sizeof date, "%04d%02d%02d", now.year, now.month,
                  now.day);
    std::string image = zb_.table()->BlankRecord();
    zb_.SetInImage(&image, "LP", lp);
    zb_.SetInImage(&image, "DATA", date);
    zb_.SetInImage(&image, "CZAS", now.TimeText().substr(0, 5));
    zb_.SetInImage(&image, "POMIAR", Cp852(q.label).substr(0, 40));
    // The appended record is unlocked only when ADD_REC reports success.
    if (ADD_REC(rt_, 1, image)) zb_.Unlock();
  }
  void AfterQuery(int probe, const TankQuery& q, const TankValue& v) override {
    std::string text;
    if (v.valid) {
      // Nine characters, a space and the two-character unit make 12, the width of a column, which
      // is also the length of kNotRead.
      text = FormatNumber(v.value, 9, q.decimals) + " " + q.unit;
    } else if (q.line == 1) {
      text = kNotRead;
    } else {
      // Any other invalid reply writes nothing and leaves the column as it was.
      return;
    }
    rt_.areas.Select(kAreaZbiornik);
    if (zb_.Seek(FormatNumber(q.line, 2, 0)))
      (void)zb_.ReplaceText("ZBIORNIK" + STR2(probe), text);
  }
  void ProbeDone(int, bool, bool) override {}

 private:
  Runtime& rt_;
  WorkArea& zb_;
};

}  // namespace

const std::vector<TankQuery>& TankQueries() {
  static const std::vector<TankQuery> k = {
      {1, 'A', 2, 0, 0, "Status", "  "},
      {2, 'B', 6, 0, 0, "Ilosc litrow wody", "L "},
      {3, 'C', 6, 0, 0, "Ilosc brutto produktu [L]", "L "},
      {4, 'D', 6, 0, 0, "Ilosc netto  produktu [L]", "L "},
      {5, 'E', 4, 10, 1, "Temp. odniesienia", "C "},
      {6, 'F', 1, 0, 0, "Zaprogramowany nr paliwa", "  "},
      {7, 'G', 8, 100, 2, "Poziom produktu w zbiorniku [mm]", "mm"},
      {8, 'H', 8, 100, 2, "Aktualny poziom wody w zbiorniku [mm]", "mm"},
      {9, 'J', 2, 0, 0, "Nr błędu w działaniu sondy", "  "},
      {10, 'K', 4, 10, 1, "Aktualna. temp. paliwa w zbiorniku", "C "},
      {11, 'L', 8, 10000000, 7,
       "Zaprogramowany wsp. rozszerzalnosci temperaturowej", "  "},
      {12, 'M', 6, 0, 0, "Bezpieczna ilość paliwa do napełnienia zbiornika",
       "L "},
  };
  return k;
}

std::string TankFrame(const TankQuery& q) {
  return Frame(std::string("A") + q.letter, q.line == 12 ? kEtx : kEtb);
}

TankValue DecodeTankReply(const TankQuery& q, std::string_view reply,
                          bool check_sum) {
  TankValue v;
  v.reply = std::string(reply);
  // The checks run in the order header, digit count, checksum, ETX. Only a failed digit check sets
  // garbled.
  if (reply.size() < 3 || reply[0] != kStx || reply[1] != '0' ||
      reply[2] != q.letter)
    return v;
  // Worked example for K (4 digits, divisor 10): STX "0K0153", two checksum bytes and ETX make 10
  // bytes, which is 6 + digits. The checksum covers "0K0153", ETX sits at index 9, and the value
  // is 153 / 10 = 15.3.
  const std::string_view digits = reply.substr(3, q.digits);
  // A reply cut inside the digits (STX "0K01") yields only two digits and so counts as garbled,
  // not as a missing reply.
  bool all_digits = digits.size() == static_cast<size_t>(q.digits);
  for (char ch : digits) all_digits = all_digits && ch >= '0' && ch <= '9';
  if (!all_digits) {
    // The digits are reported as they came, not converted.
    v.garbled = true;
    return v;
  }
  if (check_sum) {
    const std::string_view sum = reply.substr(3 + q.digits, 2);
    if (sum != CHECKSUM(reply.substr(1, 2 + q.digits))) return v;
  }
  // A reply cut short (no ETX after the checksum) is not taken either.
  if (reply.size() < static_cast<size_t>(6 + q.digits) ||
      reply[5 + q.digits] != kEtx)
    return v;
  double value = std::strtod(std::string(digits).c_str(), nullptr);
  // A divisor of 0 leaves the value as read: "018000" litres stays 18000.
  if (q.divisor > 0) value /= q.divisor;
  v.valid = true;
  v.value = value;
  return v;
}

TankLimits LimitsOf(Runtime& rt, int probe) {
  TankLimits l;
  l.water_max = LevelListEntry(GETCFGVALUE(rt, "TANK_WATER_MAX").text, probe);
  l.product_min = LevelListEntry(GETCFGVALUE(rt, "TANK_PRODUCT_MIN").text, probe);
  return l;
}

bool ODCZYT1_ZBIORNIKOW(Runtime& rt) {
  const LocalTime at = rt.clock.Now();
  Heading(rt, at);
  DumpSink sink(rt.console);
  std::vector<ProbeLevels> levels;
  // The dump asks every probe, however many there are. Esc only adds a notice line: the report and
  // the alarms are still written, and true is returned.
  const bool whole = TalkToGauge(rt, ProbeCount(rt), sink, &levels);
  if (!whole) {
    rt.console.QOut("");
    rt.console.QOut("ODCZYT PRZERWANY (Esc)");
  }
  ReportAlarms(rt, Alarms(rt, levels));
  Ending(rt.console);
  return true;
}

bool ODCZYT2_ZBIORNIKOW(Runtime& rt) {
  const int remembered = rt.areas.selected();
  const LocalTime at = rt.clock.Now();
  ::mkdir(FsName("PAL").c_str(), 0777);
  const TableDescriptor d = ZbTable(rt.STACJA);
  const std::string path = TablePath(rt, d);
  WorkArea& zb = rt.areas.Select(d.area);
  // A table left open in this area is closed before it is created again.
  zb.Close();
  // On any failure the area is closed, the message is shown and the previously selected area is
  // restored before returning false.
  if (!d.create(rt, path, STACJA_WHERE()) ||
      !NET_USE(rt, path, d.alias, true, 1) ||
      !zb.CreateIndex(path, d.index_key).ok()) {
    zb.Close();
    MSG_OKNO(rt.console, "Problem z plikiem: " + path + ".dbf");
    rt.areas.Select(remembered);
    return false;
  }
  const int probes = ProbeCount(rt);
  // The gauge is asked only about probes that have a column, at most kTankColumns. The dump is the
  // way to read the rest.
  const int columns = probes < kTankColumns ? probes : kTankColumns;
  TableSink sink(rt, zb);
  std::vector<ProbeLevels> levels;
  // The reading runs before the heading is written, while at keeps the time the reading started.
  const bool whole = TalkToGauge(rt, columns, sink, &levels);

  Console& c = rt.console;
  Heading(rt, at);
  // The 44-character first column holds "NN. " and the 40-character label. Each probe adds 13
  // characters: a bar and a 12-character field. With 5 probes a line is 109 characters.
  std::string rule(44, '='), head = "Lp. POMIAR" + std::string(34, ' ');
  for (int p = 1; p <= columns; ++p) {
    rule += "|============";
    head += "| ZBIORNIK " + FormatNumber(p, 2, 0);
  }
  c.QOut(rule);
  c.QOut(head);
  c.QOut(rule);
  // The table's area is selected again before its records are listed.
  rt.areas.Select(d.area);
  for (zb.GoTop(); !zb.Eof(); zb.Skip(1)) {
    std::string line = zb.GetText("LP") + ". " + zb.GetText("POMIAR");
    for (int p = 1; p <= columns; ++p)
      line += "|" + zb.GetText("ZBIORNIK" + STR2(p));
    c.QOut(line);
  }
  if (probes > kTankColumns) {
    c.QOut("");
    c.QOut("Sond: " + std::to_string(probes) +
           "; tabela pokazuje zbiorniki 1-" + std::to_string(kTankColumns) +
           ", wszystkie - odczyt sond (Alt-F9)");
  }
  if (!whole) {
    c.QOut("");
    c.QOut("ODCZYT PRZERWANY (Esc)");
  }
  ReportAlarms(rt, Alarms(rt, levels));
  LastSaleCheck(rt);
  Ending(c);
  // The table is held exclusively while it is filled and let go of once the
  // report is written, so that the station's other programs (the station
  // page) can show the reading; kept open it would be out of their reach
  // until the program ends.
  zb.Close();
  // The caller's selected area is restored after success just as after failure.
  rt.areas.Select(remembered);
  return true;
}

void TankTableKey(Runtime& rt) {
  rt.PLIK = "odczyt2.prn";
  VIEW_DRUK(rt, "Odczyt2_zbiornikow", rt.PLIK);
}

void ProbeDumpKey(Runtime& rt) {
  MSG_OKNO(rt.console, "Odczyt1");
  rt.PLIK = "odczyt1.prn";
  VIEW_DRUK(rt, "Odczyt1_zbiornikow", rt.PLIK);
}

void RegisterMeterReports(Runtime& rt) {
  // The viewer looks reports up by these names. The return values are dropped.
  rt.reports["Odczyt1_zbiornikow"] = [](Runtime& r) { ODCZYT1_ZBIORNIKOW(r); };
  rt.reports["Odczyt2_zbiornikow"] = [](Runtime& r) { ODCZYT2_ZBIORNIKOW(r); };
}

}  // namespace stacja
