#ifndef STACJA_SIM_TANK_GAUGE_H_
#define STACJA_SIM_TANK_GAUGE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/config.h"

namespace stacja::sim {

// The twelve quantities a probe reports, in the units of the wire.
struct ProbeReading {
  int status = 0;     // AA, 2 digits
  int64_t water = 0;  // AB, litres, 6 digits
  int64_t gross = 0;  // AC, litres, 6 digits
  int64_t net = 0;    // AD, litres at the reference temperature, 6 digits
  int reference_temperature = 0;  // AE, tenths of a degree, 4 digits
  int fuel_number = 0;            // AF, 1 digit
  int64_t product_level = 0;      // AG, hundredths of a mm, 8 digits
  int64_t water_level = 0;        // AH, hundredths of a mm, 8 digits
  int error = 0;                  // AJ, 2 digits
  int temperature = 0;            // AK, tenths of a degree, 4 digits
  int64_t expansion = 0;          // AL, units of 1e-7 per degree, 8 digits
  int64_t safe_fill =
      0;  // AM, litres that can still be filled safely, 6 digits
};

// The tank gauge: "J" + two digits selects a probe (tank), then "AA" to
// "AM" read it. Volumes fall as fuellings of the tank's fuel complete; the
// product temperature drifts by up to 1.5 degrees over a day.
class TankGauge {
 public:
  TankGauge(const std::vector<ProbeConfig>& probes, uint64_t seed);

  int probe_count() const { return static_cast<int>(probes_.size()); }
  // The probe chosen by "J", 0 for none.
  int selected() const { return selected_; }
  // From now on probe answers value (wire units) to query "A" + letter;
  // false for an unknown probe or letter.
  bool Fix(int probe, char letter, int64_t value);
  // The twelve answers of a probe as "A=00 B=000040 ..." (the wire's digits).
  std::string Describe(int probe, int64_t now_ms) const;

  // Carries out one command (text after the station character); returns the
  // reply: a reply frame, ACK or NAK.
  std::string Command(std::string_view command, int64_t now_ms);

  // litres (hundredths) of fuel left the first tank holding that fuel.
  void Draw(std::string_view fuel, int64_t litres);

  // Pre: 1 <= probe <= probe_count().
  ProbeReading Read(int probe, int64_t now_ms) const;

 private:
  struct Probe {
    ProbeConfig config;
    int64_t gross_cl;  // hundredths of a litre
    double phase;      // of the daily temperature swing
  };

  std::vector<Probe> probes_;
  int selected_ = 0;
};

}  // namespace stacja::sim

#endif  // STACJA_SIM_TANK_GAUGE_H_
