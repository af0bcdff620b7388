#ifndef STACJA_SIM_CONFIG_H_
#define STACJA_SIM_CONFIG_H_

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace stacja::sim {

// Units: money and litres in hundredths (1234 = 12.34), times in
// milliseconds on the caller's clock.

inline constexpr int64_t kForever = std::numeric_limits<int64_t>::max();
inline constexpr char kGaugeAddress = '_';
inline constexpr int kMaxNozzles = 8;

struct NozzleConfig {
  std::string fuel;       // fuel code, e.g. "PB95"
  int price = 0;          // unit price, hundredths (0.00-99.99)
  int64_t totalizer = 0;  // litres ever dispensed, hundredths
};

// One status step of a scripted dispenser: what it answers to one status
// query and to the nozzle, litres and value queries that follow it.
struct ScriptStep {
  std::string code = "01";  // status code, normally two characters
  char nozzle = '0';
  int64_t litres = 0;
  int64_t value = 0;
};

struct DispenserConfig {
  char address = 'a';
  std::vector<NozzleConfig> nozzles;  // nozzle n is nozzles[n - 1]; 1-8 of them
  // Not empty: the status comes from these steps, one per status query; the
  // last step repeats once they are used up. Customers do not come.
  std::vector<ScriptStep> script;
};

// One tank of the tank gauge, a horizontal cylinder.
struct ProbeConfig {
  std::string fuel;          // fuellings of this fuel are drawn from the tank
  int fuel_number = 1;       // 0-9, the programmed fuel number
  int64_t capacity = 30000;  // litres
  int64_t volume = 18000;    // gross product, litres, at the start
  int64_t water = 40;        // litres
  int diameter = 2500;       // mm
  int status = 0;            // 0: probe working
  int error = 0;             // error number, 0-99
  int temperature = 120;     // mean product temperature, tenths of a degree
  int reference_temperature = 150;  // tenths of a degree
  int expansion = 9500;  // expansion coefficient in units of 1e-7 per degree
  // Fixed answers, by query letter ('A'-'M'), in the units of the wire:
  // they replace what the tank model computes.
  std::map<char, int64_t> fixed;
};

// Random customers of live mode.
struct LiveConfig {
  bool enabled = false;
  int64_t mean_gap_ms = 40000;  // mean idle time before the next customer
  // The least idle time: a program polling every few seconds sees every
  // fuelling end (released status) before the next customer lifts a nozzle.
  int64_t min_gap_ms = 10000;
  int64_t min_litres = 500;  // a customer's wish, litres
  int64_t max_litres = 6000;
  int amount_percent = 30;    // share of customers who ask for an amount
  int64_t hang_up_ms = 3000;  // from the flow stopping to the nozzle hung up
  int64_t min_pay_ms = 5000;  // from hanging up to paying
  int64_t max_pay_ms = 30000;
  int64_t give_up_ms = 90000;  // not released (or blocked) that long: leave
};

enum class FaultKind {
  kSilent,        // hears and answers nothing
  kNak,           // answers NAK to every frame and carries out nothing
  kBadChecksum,   // replies carry a wrong checksum
  kSplit,         // replies come in pieces of 3 bytes, param ms apart (40)
  kSlow,          // reply bytes come param ms apart (14)
  kNoTerminator,  // replies lack their closing ETX
  kFlood,         // sends printable garbage every param ms (one byte time,
                  // 1 ms without line timing) and answers nothing
  kBaud,          // replies at param baud
};

// A misbehaviour of one device (a dispenser address or kGaugeAddress) from
// from_ms up to, not including, until_ms. Reply faults apply to the frames
// received in the window.
struct Fault {
  char address = 'a';
  FaultKind kind = FaultKind::kSilent;
  int64_t from_ms = 0;
  int64_t until_ms = kForever;
  int param = 0;  // 0: the default of the kind
  // 0: the whole device; otherwise only frames about one nozzle of a
  // dispenser (its selection "I" + n and the reads while it is selected) or
  // one probe of the gauge ("J" + nn and the queries while it is selected).
  int unit = 0;
};

struct ForecourtConfig {
  std::vector<DispenserConfig> dispensers;
  std::vector<ProbeConfig> probes;  // empty: no tank gauge on the bus
  double flow_lps = 0.6;            // litres per second while fuelling
  uint64_t seed = 1;
  int baud = 0;                   // line timing of replies; 0: none
  int64_t response_delay_ms = 5;  // from a frame's end to its reply
  LiveConfig live;
  std::vector<Fault> faults;
  bool keep_trace = true;
};

// A completed fuelling: the truth the program's records are compared with.
struct Fuelling {
  char address = 0;
  int nozzle = 0;
  std::string fuel;
  int64_t litres = 0;
  int64_t value = 0;
  int price = 0;
  int64_t start_ms = 0;  // released (scripted: first fuelling step)
  int64_t end_ms = 0;    // nozzle hung up (scripted: last fuelling step)
  int64_t paid_ms = 0;   // back to released/idle
};

// One frame the bus carried from the program.
struct FrameRecord {
  int64_t at_ms = 0;
  char address = 0;     // the device selected when it came; 0: none yet
  char station = 0;     // the character after STX
  std::string command;  // between the station character and the checksum
  bool checksum_ok = false;
  char terminator = 0;  // ETX or ETB
  std::string reply;    // what was answered (before timing), "" for none
};

}  // namespace stacja::sim

#endif  // STACJA_SIM_CONFIG_H_
