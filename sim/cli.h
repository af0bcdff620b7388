#ifndef STACJA_SIM_CLI_H_
#define STACJA_SIM_CLI_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/config.h"
#include "sim/forecourt.h"

namespace stacja::sim {

// What the command line of stacja-sim asks for.
struct CliOptions {
  enum class Mode { kQuiet, kLive, kScript };

  bool help = false;
  std::string listen_host;  // --listen HOST:PORT (a loopback address)
  int listen_port = -1;
  std::string pty_link;  // --pty LINK
  Mode mode = Mode::kQuiet;
  std::string script_path;
  int dispensers = 4;
  int min_nozzles = 1;
  int max_nozzles = 4;
  int probes = 5;
  uint64_t seed = 1;
  double flow_lps = 0.6;
  bool flow_given = false;
  int64_t mean_gap_ms = 40000;
  bool gap_given = false;
  int64_t min_gap_ms = 10000;
  int64_t min_pay_ms = 5000;  // hanging up to paying
  int64_t max_pay_ms = 30000;
  int64_t min_litres = 500;  // a customer's wish, hundredths
  int64_t max_litres = 6000;
  int baud = 0;
  int64_t response_delay_ms = 5;
  std::vector<Fault> faults;
  std::string trace_path;
  std::string truth_path;
  // Control lines carried out at time 0 (--totalizer, --probe-value).
  std::vector<std::string> setup;
};

// args without the program name. false with *error on a bad command line.
bool ParseCommandLine(const std::vector<std::string>& args, CliOptions* options,
                      std::string* error);

std::string UsageText();

// The forecourt the options describe (reading the script file in script
// mode).
bool BuildConfig(const CliOptions& options, ForecourtConfig* config,
                 std::string* error);

// Carries out one line of the control channel (standard input) at now_ms
// and returns the answer to print ("" for none). An answer of several lines
// ends with a count line ("fuellings N", "nozzles N").
std::string RunControl(std::string_view line, Forecourt& forecourt,
                       int64_t now_ms);

// Hundredths as "12.34".
std::string Hundredths(int64_t value);

// The truth file's header and one line of it; wall_start_ms is the wall
// clock (ms since 1970, UTC) at forecourt time 0.
std::string TruthHeader();
std::string TruthLine(const Fuelling& f, int64_t wall_start_ms);
// One line of the frame trace.
std::string TraceLine(const FrameRecord& r);

}  // namespace stacja::sim

#endif  // STACJA_SIM_CLI_H_
