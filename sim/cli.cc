#include "sim/cli.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>

#include "sim/frame.h"
#include "sim/script.h"

namespace stacja::sim {
namespace {

constexpr char kUsage[] =
    R"(Usage: stacja-sim (--listen 127.0.0.1:PORT | --pty LINK) [MODE] [OPTIONS]

Forecourt simulator: fuel dispensers (addresses a, b, ...) and a tank gauge
("_") on one bus, answering the station program's frames as the devices do,
and recording every completed fuelling as the truth to compare with.

Transport (one of):
  --listen HOST:PORT   serve TCP on a loopback address, as a serial proxy
                       does; one client at a time, the next one accepted when
                       it drops. Port 0 picks a free port. Prints
                       "listening on HOST:PORT".
  --pty LINK           open a pseudo-terminal and make LINK a symbolic link to
                       its slave (an old link is replaced); prints the slave.

Mode (default: quiet, dispensers idle until told on standard input):
  --live               random customers lift nozzles, wait for the release,
                       fuel, hang up and pay
  --script FILE        dispensers and status steps from FILE (format below)

Station (live and quiet modes):
  --dispensers N       dispensers at a, b, ... (default 4)
  --nozzles MIN-MAX    nozzles per dispenser, drawn from the seed (default 1-4)
  --probes N           probes of the tank gauge (default 5; 0: no gauge)
  --seed S             seed of everything random (default 1)
  --flow LPS           litres per second while fuelling (default 0.6)
  --gap SECONDS        mean idle time between customers (default 40; a
                       customer never comes within --min-gap of the last one)
  --min-gap SECONDS    the least idle time before the next customer
                       (default 10, at least 1)
  --pay MIN-MAX        seconds from hanging up to paying, drawn evenly
                       (default 5-30; MIN at least 0.5)
  --litres MIN-MAX     litres a customer asks for, drawn evenly (default 5-60,
                       at most 9999); some ask for an amount instead

Line and faults:
  --baud B             line timing: a byte takes 11000/B ms
  --delay MS           response delay of the devices (default 5)
  --fault FAULT        ADDR:KIND:FROM:UNTIL[:PARAM], times in seconds from
                       the start, UNTIL empty or "-" for no end; repeatable.
                       ADDR: a dispenser's address, or "_" for the gauge.
                         silent  hears and answers nothing
                         nak     answers NAK to every frame, does nothing
                         badsum  replies carry a wrong checksum
                         split   replies in 3-byte pieces PARAM ms apart (40)
                         slow    reply bytes PARAM ms apart (14)
                         noterm  replies lack their closing ETX
                         flood   babbles printable garbage, one byte every
                                 PARAM ms (a byte time; 1 without --baud)
                         baud    replies at PARAM baud

Meters:
  --totalizer ADDR:NOZZLE:TENTHS
                       the nozzle's totalizer in tenths of a litre, as "AG"
                       answers it (8 digits; it counts on past 99999999 from
                       00000000); repeatable
  --probe-value PROBE:LETTER:VALUE
                       probe PROBE answers VALUE (the wire's units) to query
                       "A" + LETTER (A status ... M safe filling volume)
                       instead of the tank model's value; repeatable

Records:
  --trace FILE         every frame received, tab-separated: time (s),
                       address, command, checksum ok/bad, terminator, reply
  --truth FILE         completed fuellings, CSV, appended and flushed as they
                       are paid: address,nozzle,fuel,litres,value,price,
                       start_s,end_s,paid_s,paid_at (local time)
  -h, --help           this text

Standard input takes commands, one a line (fault times from now):
  fault FAULT   clear [ADDR]    lift ADDR NOZZLE    hang ADDR    pay ADDR
  state         (prints each dispenser: status, nozzle, litres, value;
                then "fuellings N")
  nozzles       (prints each dispenser: address, then the fuel of each
                nozzle in order; then "nozzles N" with the dispensers)
  prices        (prints each dispenser: address, then the unit price each
                nozzle holds now, as set by the price commands; then
                "prices N")
  close         customers stop coming (lift still works); those already at
                a dispenser fuel, hang up and pay as usual
  totalizer ADDR NOZZLE [TENTHS]
                (sets, when given, and prints "totalizer ADDR NOZZLE
                DIGITS": the 8 digits "AG" answers now)
  totalizers    (prints "ADDR NOZZLE DIGITS" for every nozzle; then
                "totalizers N" with the nozzles)
  probe PROBE LETTER VALUE   fixes one answer of a probe (as --probe-value)
  probes        (prints "PROBE A=.. B=.. ... M=.." for every probe, the
                digits the queries answer now; then "probes N")
  fault ADDR/UNIT:...  a fault of one nozzle (its "I" selection and the
                reads while it is selected) or one probe of the gauge

Script file, one directive a line ("#" starts a comment):
  dispenser ADDR FUEL:PRICE[:TOTALIZER] ...  nozzles 1, 2, ... (up to 8);
                                             price per litre, totalizer litres
  step ADDR CODE [NOZZLE LITRES [VALUE]]     the next answer to the status
                                             query, with the nozzle, litres
                                             and value the queries after it
                                             read; VALUE defaults to litres x
                                             price; the last step repeats
  gauge PROBES                               a tank gauge with default tanks
  probe FUEL CAPACITY VOLUME [STATUS]        one more tank (litres)
  fault FAULT     flow LPS      baud B
Example:
  dispenser a PB95:6.49 ON:6.59:120345.6
  step a 01
  step a 00 1 0
  step a 00 1 5.20
  step a 02 1 12.50
  step a 01

Fuelling: idle (01) -> nozzle lifted (00, 0 litres) -> released by B0, litres
rising (00; B1 holds the flow until B0) -> hung up (02) -> paid, or B0: back
to 01 and recorded. Stops on SIGINT or SIGTERM.
)";

// "--name=value" or "--name value".
class ArgReader {
 public:
  explicit ArgReader(const std::vector<std::string>& args) : args_(args) {}
  bool Done() const { return i_ >= args_.size(); }
  std::string Name() {
    std::string arg = args_[i_++];
    value_.reset();
    if (const size_t eq = arg.find('=');
        arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value_ = arg.substr(eq + 1);
      arg.resize(eq);
    }
    return arg;
  }
  bool Value(std::string* out) {
    if (value_) {
      *out = *value_;
      return true;
    }
    if (Done()) return false;
    *out = args_[i_++];
    return true;
  }

 private:
  const std::vector<std::string>& args_;
  size_t i_ = 0;
  std::optional<std::string> value_;
};

bool ParseInt(const std::string& text, int64_t lo, int64_t hi, int64_t* out) {
  const std::optional<int64_t> v = ParseDigits(text);
  if (!v || *v < lo || *v > hi) return false;
  *out = *v;
  return true;
}

// "MIN-MAX" in units of 10^-decimals, lo <= MIN <= MAX <= hi.
bool ParseRange(const std::string& text, int decimals, int64_t lo, int64_t hi,
                int64_t* min, int64_t* max) {
  const size_t dash = text.find('-');
  if (dash == std::string::npos) return false;
  const std::optional<int64_t> a = ParseDecimal(text.substr(0, dash), decimals);
  const std::optional<int64_t> b =
      ParseDecimal(text.substr(dash + 1), decimals);
  if (!a || !b || *a < lo || *b < *a || *b > hi) return false;
  *min = *a;
  *max = *b;
  return true;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, CliOptions* o,
                      std::string* error) {
  ArgReader r(args);
  while (!r.Done()) {
    const std::string name = r.Name();
    if (name == "-h" || name == "--help") {
      o->help = true;
      return true;
    }
    if (name == "--live") {
      o->mode = CliOptions::Mode::kLive;
      continue;
    }
    std::string value;
    if (!r.Value(&value)) {
      *error = name.rfind("--", 0) == 0 ? name + " needs a value"
                                        : "unknown argument " + name;
      return false;
    }
    int64_t n = 0;
    bool ok = true;
    if (name == "--listen") {
      const size_t colon = value.rfind(':');
      ok = colon != std::string::npos &&
           ParseInt(value.substr(colon + 1), 0, 65535, &n);
      if (ok) {
        o->listen_host = value.substr(0, colon);
        o->listen_port = static_cast<int>(n);
      }
    } else if (name == "--pty") {
      o->pty_link = value;
      ok = !value.empty();
    } else if (name == "--script") {
      o->mode = CliOptions::Mode::kScript;
      o->script_path = value;
    } else if (name == "--dispensers") {
      ok = ParseInt(value, 1, 26, &n);
      o->dispensers = static_cast<int>(n);
    } else if (name == "--nozzles") {
      const size_t dash = value.find('-');
      int64_t lo = 0, hi = 0;
      ok = dash != std::string::npos &&
           ParseInt(value.substr(0, dash), 1, kMaxNozzles, &lo) &&
           ParseInt(value.substr(dash + 1), lo, kMaxNozzles, &hi);
      o->min_nozzles = static_cast<int>(lo);
      o->max_nozzles = static_cast<int>(hi);
    } else if (name == "--probes") {
      ok = ParseInt(value, 0, 99, &n);
      o->probes = static_cast<int>(n);
    } else if (name == "--totalizer" || name == "--probe-value") {
      // ADDR:NOZZLE:TENTHS or PROBE:LETTER:VALUE, carried out as the
      // control line of the same name at the start.
      std::string line = name == "--totalizer" ? "totalizer" : "probe";
      size_t parts = 0;
      for (size_t start = 0; start <= value.size(); ++parts) {
        const size_t cut = value.find(':', start);
        line += " " + value.substr(start, cut == std::string::npos ? cut : cut - start);
        if (cut == std::string::npos) break;
        start = cut + 1;
      }
      ok = parts + 1 == 3;
      o->setup.push_back(line);
    } else if (name == "--seed") {
      ok = ParseInt(value, 0, INT64_MAX, &n);
      o->seed = static_cast<uint64_t>(n);
    } else if (name == "--flow") {
      const std::optional<int64_t> flow = ParseDecimal(value, 2);
      ok = flow && *flow > 0 && *flow <= 1000;
      if (ok) o->flow_lps = static_cast<double>(*flow) / 100;
      o->flow_given = true;
    } else if (name == "--gap") {
      const std::optional<int64_t> gap = ParseDecimal(value, 3);
      ok = gap && *gap >= 1000;
      if (ok) o->mean_gap_ms = *gap;
      o->gap_given = true;
    } else if (name == "--min-gap") {
      const std::optional<int64_t> gap = ParseDecimal(value, 3);
      ok = gap && *gap >= 1000;
      if (ok) o->min_gap_ms = *gap;
    } else if (name == "--pay") {
      ok = ParseRange(value, 3, 500, INT64_MAX, &o->min_pay_ms, &o->max_pay_ms);
    } else if (name == "--litres") {
      ok = ParseRange(value, 2, 1, 999900, &o->min_litres, &o->max_litres);
    } else if (name == "--baud") {
      ok = ParseInt(value, 50, 1000000, &n);
      o->baud = static_cast<int>(n);
    } else if (name == "--delay") {
      ok = ParseInt(value, 0, 10000, &n);
      o->response_delay_ms = n;
    } else if (name == "--fault") {
      Fault f;
      std::string why;
      ok = ParseFault(value, 0, &f, &why);
      if (!ok) {
        *error = "--fault " + value + ": " + why;
        return false;
      }
      o->faults.push_back(f);
    } else if (name == "--trace") {
      o->trace_path = value;
    } else if (name == "--truth") {
      o->truth_path = value;
    } else {
      *error = "unknown option " + name;
      return false;
    }
    if (!ok) {
      *error = "bad value for " + name + ": " + value;
      return false;
    }
  }
  if (o->listen_port < 0 && o->pty_link.empty()) {
    *error = "give --listen HOST:PORT or --pty LINK";
    return false;
  }
  if (o->listen_port >= 0 && !o->pty_link.empty()) {
    *error = "--listen and --pty exclude each other";
    return false;
  }
  if (o->gap_given && o->mean_gap_ms < o->min_gap_ms) {
    *error = "--gap below --min-gap";
    return false;
  }
  return true;
}

std::string UsageText() { return kUsage; }

bool BuildConfig(const CliOptions& o, ForecourtConfig* config,
                 std::string* error) {
  if (o.mode == CliOptions::Mode::kScript) {
    std::ifstream in(o.script_path);
    if (!in) {
      *error = "cannot read " + o.script_path;
      return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    *config = ForecourtConfig();
    config->seed = o.seed;
    if (!ParseScript(text.str(), config, error)) {
      *error = o.script_path + ": " + *error;
      return false;
    }
    if (o.flow_given) config->flow_lps = o.flow_lps;
  } else {
    *config = MakeStation(o.dispensers, o.min_nozzles, o.max_nozzles, o.probes,
                          o.seed);
    config->flow_lps = o.flow_lps;
    config->live.enabled = o.mode == CliOptions::Mode::kLive;
    config->live.mean_gap_ms = o.mean_gap_ms;
    config->live.min_gap_ms = o.min_gap_ms;
    config->live.min_pay_ms = o.min_pay_ms;
    config->live.max_pay_ms = o.max_pay_ms;
    config->live.min_litres = o.min_litres;
    config->live.max_litres = o.max_litres;
  }
  if (o.baud > 0) config->baud = o.baud;
  config->response_delay_ms = o.response_delay_ms;
  config->faults.insert(config->faults.end(), o.faults.begin(), o.faults.end());
  return true;
}

std::string Hundredths(int64_t value) {
  char buf[32];
  const int64_t magnitude = value < 0 ? -value : value;
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", value < 0 ? "-" : "",
                static_cast<long long>(magnitude / 100),
                static_cast<long long>(magnitude % 100));
  return buf;
}

std::string RunControl(std::string_view line, Forecourt& forecourt,
                       int64_t now_ms) {
  std::istringstream in{std::string(line)};
  std::string verb, arg1, arg2;
  in >> verb >> arg1 >> arg2;
  const char address = arg1.size() == 1 ? arg1[0] : 0;
  if (verb.empty()) return "";
  if (verb == "fault") {
    Fault f;
    std::string why;
    if (!ParseFault(arg1, now_ms, &f, &why)) return "error: " + why;
    forecourt.AddFault(f);
    return "ok";
  }
  if (verb == "clear") {
    forecourt.ClearFaults(address);
    return "ok";
  }
  if (verb == "lift") {
    const std::optional<int64_t> nozzle = ParseDigits(arg2);
    return nozzle && forecourt.LiftNozzle(address, static_cast<int>(*nozzle),
                                          now_ms)
               ? "ok"
               : "error: cannot lift";
  }
  if (verb == "hang")
    return forecourt.HangUp(address, now_ms) ? "ok" : "error: cannot hang up";
  if (verb == "pay")
    return forecourt.Pay(address, now_ms) ? "ok" : "error: nothing to pay";
  if (verb == "state") {
    forecourt.Advance(now_ms);
    std::string out;
    for (const Dispenser& d : forecourt.dispensers()) {
      out += std::string(1, d.address()) + " " + d.Status() + " nozzle " +
             d.ActiveNozzle() + " litres " + Hundredths(d.Litres(now_ms)) +
             " value " + Hundredths(d.Value(now_ms)) +
             (d.blocked() ? " blocked" : "") + "\n";
    }
    out += "fuellings " + std::to_string(forecourt.fuellings().size());
    return out;
  }
  if (verb == "nozzles") {
    std::string out;
    for (const Dispenser& d : forecourt.dispensers()) {
      out += d.address();
      for (int n = 1; n <= d.nozzle_count(); ++n) out += " " + d.Fuel(n);
      out += "\n";
    }
    out += "nozzles " + std::to_string(forecourt.dispensers().size());
    return out;
  }
  if (verb == "prices") {
    std::string out;
    for (const Dispenser& d : forecourt.dispensers()) {
      out += d.address();
      for (int n = 1; n <= d.nozzle_count(); ++n) out += " " + Hundredths(d.Price(n));
      out += "\n";
    }
    out += "prices " + std::to_string(forecourt.dispensers().size());
    return out;
  }
  if (verb == "totalizer") {
    Dispenser* d = forecourt.mutable_dispenser(address);
    const std::optional<int64_t> nozzle = ParseDigits(arg2);
    std::string arg3;
    in >> arg3;
    if (d == nullptr || !nozzle || *nozzle < 1 || *nozzle > d->nozzle_count())
      return "error: no such nozzle";
    if (!arg3.empty()) {
      const std::optional<int64_t> tenths = ParseDigits(arg3);
      if (!tenths || !d->SetTotalizer(static_cast<int>(*nozzle), *tenths * 10))
        return "error: bad totalizer";
    }
    return "totalizer " + arg1 + " " + arg2 + " " +
           Digits(TotalizerCounter(d->Totalizer(static_cast<int>(*nozzle), now_ms)), 8);
  }
  if (verb == "totalizers") {
    forecourt.Advance(now_ms);
    std::string out;
    int count = 0;
    for (const Dispenser& d : forecourt.dispensers()) {
      for (int n = 1; n <= d.nozzle_count(); ++n, ++count) {
        out += std::string(1, d.address()) + " " + std::to_string(n) + " " +
               Digits(TotalizerCounter(d.Totalizer(n, now_ms)), 8) + "\n";
      }
    }
    return out + "totalizers " + std::to_string(count);
  }
  if (verb == "probe") {
    TankGauge* gauge = forecourt.mutable_gauge();
    const std::optional<int64_t> probe = ParseDigits(arg1);
    std::string arg3;
    in >> arg3;
    const std::optional<int64_t> value = ParseDigits(arg3);
    if (gauge == nullptr || !probe || !value || arg2.size() != 1 ||
        !gauge->Fix(static_cast<int>(*probe), arg2[0], *value))
      return "error: bad probe value";
    return "ok";
  }
  if (verb == "probes") {
    const TankGauge* gauge = forecourt.gauge();
    const int count = gauge == nullptr ? 0 : gauge->probe_count();
    std::string out;
    for (int p = 1; p <= count; ++p)
      out += std::to_string(p) + " " + gauge->Describe(p, now_ms) + "\n";
    return out + "probes " + std::to_string(count);
  }
  if (verb == "close") {
    forecourt.Close(now_ms);
    return "ok";
  }
  return "error: unknown command " + verb;
}

std::string TruthHeader() {
  return "address,nozzle,fuel,litres,value,price,start_s,end_s,paid_s,paid_"
         "at\n";
}

std::string TruthLine(const Fuelling& f, int64_t wall_start_ms) {
  auto seconds = [](int64_t ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(ms) / 1000);
    return std::string(buf);
  };
  const time_t paid = static_cast<time_t>((wall_start_ms + f.paid_ms) / 1000);
  struct tm local;
  localtime_r(&paid, &local);
  char at[32];
  std::strftime(at, sizeof at, "%Y-%m-%d %H:%M:%S", &local);
  std::ostringstream out;
  out << f.address << ',' << f.nozzle << ',' << f.fuel << ','
      << Hundredths(f.litres) << ',' << Hundredths(f.value) << ','
      << Hundredths(f.price) << ',' << seconds(f.start_ms) << ','
      << seconds(f.end_ms) << ',' << seconds(f.paid_ms) << ',' << at << '\n';
  return out.str();
}

std::string TraceLine(const FrameRecord& r) {
  char at[32];
  std::snprintf(at, sizeof at, "%.3f", static_cast<double>(r.at_ms) / 1000);
  std::string out = at;
  out += '\t';
  out += r.address != 0 ? Printable(std::string(1, r.address)) : "-";
  out += '\t' + Printable(std::string(1, r.station) + r.command);
  out += r.checksum_ok ? "\tok\t" : "\tbad\t";
  out += r.terminator == kEtx ? "ETX" : "ETB";
  out += '\t' + Printable(r.reply) + '\n';
  return out;
}

}  // namespace stacja::sim
