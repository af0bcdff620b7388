/*
 * Simulates the tank gauge's probes. Each probe keeps its config, its gross volume in hundredths
 * of a litre and a phase drawn at construction. Read computes all twelve quantities on demand from
 * these and the time, then applies any values fixed with Fix. Command keeps the selection made by
 * a J command and answers "A" plus letter queries with fixed-width digit frames. Describe formats
 * the same readings as text, and Draw lowers a tank's volume as fuel leaves it.
 */
#include "sim/tank_gauge.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sim/frame.h"
#include "sim/rng.h"

namespace stacja::sim {
namespace {

// The temperature swing has a period of one day.
constexpr double kDayMs = 86400000.0;

// Height in mm of the liquid holding fraction (0-1) of a horizontal
// cylinder of the given diameter. The segment's share of the circle is
// (t - sin t) / 2pi for the central angle t; it grows with the height, so
// bisection finds it.
double LevelOf(double fraction, int diameter) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  double lo = 0.0, hi = diameter;
  // Sixty halvings narrow the height far below a hundredth of a mm for any diameter an int holds.
  for (int i = 0; i < 60; ++i) {
    const double h = (lo + hi) / 2;
    // Clamping keeps acos in range against rounding. At half height, h = d/2 gives t = pi and
    // share 0.5, so fraction 0.5 of a 2000 mm tank gives 1000 mm.
    const double t = 2 * std::acos(std::clamp(1 - 2 * h / diameter, -1.0, 1.0));
    const double share = (t - std::sin(t)) / (2 * std::numbers::pi);
    (share < fraction ? lo : hi) = h;
  }
  return (lo + hi) / 2;
}

}  // namespace

// Each probe starts with its configured volume in hundredths and a phase in radians, rng.Unit()
// scaled by 2 pi.
TankGauge::TankGauge(const std::vector<ProbeConfig>& probes, uint64_t seed) {
  Rng rng(seed ^ 0x7A6E6B);
  for (const ProbeConfig& config : probes) {
    probes_.push_back(
        {config, config.volume * 100, rng.Unit() * 2 * std::numbers::pi});
  }
}

std::string TankGauge::Command(std::string_view command, int64_t now_ms) {
  const std::string nak(1, kNak);
  if (command.size() == 3 && command[0] == 'J') {
    const std::optional<int64_t> n = ParseDigits(command.substr(1));
    // Only two characters naming 1 to probe_count select a probe. Anything else clears the
    // selection, so a bad J also undoes an earlier good one.
    selected_ = n && *n >= 1 && *n <= probe_count() ? static_cast<int>(*n) : 0;
    return selected_ == 0 ? nak : std::string(1, kAck);
  }
  // Queries need a selection and exactly 'A' plus one letter.
  if (command.size() != 2 || command[0] != 'A' || selected_ == 0) return nak;
  // The reading is recomputed for each query at now_ms, so consecutive queries can see a moved
  // temperature.
  const ProbeReading r = Read(selected_, now_ms);
  const char letter = command[1];
  // The widths here must match kQuantities, which Describe uses.
  switch (letter) {
    case 'A':
      return ReplyFrame(letter, Digits(r.status, 2));
    case 'B':
      return ReplyFrame(letter, Digits(r.water, 6));
    case 'C':
      return ReplyFrame(letter, Digits(r.gross, 6));
    case 'D':
      return ReplyFrame(letter, Digits(r.net, 6));
    case 'E':
      return ReplyFrame(letter, Digits(r.reference_temperature, 4));
    case 'F':
      return ReplyFrame(letter, Digits(r.fuel_number, 1));
    case 'G':
      return ReplyFrame(letter, Digits(r.product_level, 8));
    case 'H':
      return ReplyFrame(letter, Digits(r.water_level, 8));
    case 'J':
      return ReplyFrame(letter, Digits(r.error, 2));
    case 'K':
      return ReplyFrame(letter, Digits(r.temperature, 4));
    case 'L':
      return ReplyFrame(letter, Digits(r.expansion, 8));
    case 'M':
      return ReplyFrame(letter, Digits(r.safe_fill, 6));
    default:
      return nak;
  }
}

namespace {

struct Quantity {
  char letter;
  int width;
};
// Letters and digit widths in the order Describe prints them; Fix accepts only these letters.
constexpr Quantity kQuantities[] = {{'A', 2}, {'B', 6}, {'C', 6}, {'D', 6},
                                    {'E', 4}, {'F', 1}, {'G', 8}, {'H', 8},
                                    {'J', 2}, {'K', 4}, {'L', 8}, {'M', 6}};

int64_t ValueOf(const ProbeReading& r, char letter) {
  switch (letter) {
    case 'A': return r.status;
    case 'B': return r.water;
    case 'C': return r.gross;
    case 'D': return r.net;
    case 'E': return r.reference_temperature;
    case 'F': return r.fuel_number;
    case 'G': return r.product_level;
    case 'H': return r.water_level;
    case 'J': return r.error;
    case 'K': return r.temperature;
    case 'L': return r.expansion;
    case 'M': return r.safe_fill;
    default: return 0;
  }
}

void Override(ProbeReading* r, char letter, int64_t v) {
  switch (letter) {
    case 'A': r->status = static_cast<int>(v); break;
    case 'B': r->water = v; break;
    case 'C': r->gross = v; break;
    case 'D': r->net = v; break;
    case 'E': r->reference_temperature = static_cast<int>(v); break;
    case 'F': r->fuel_number = static_cast<int>(v); break;
    case 'G': r->product_level = v; break;
    case 'H': r->water_level = v; break;
    case 'J': r->error = static_cast<int>(v); break;
    case 'K': r->temperature = static_cast<int>(v); break;
    case 'L': r->expansion = v; break;
    case 'M': r->safe_fill = v; break;
    default: break;
  }
}

}  // namespace

bool TankGauge::Fix(int probe, char letter, int64_t value) {
  if (probe < 1 || probe > probe_count() || value < 0) return false;
  for (const Quantity& q : kQuantities) {
    if (q.letter == letter) {
      // Fixed values live in the probe's config map keyed by letter, so a second Fix of a letter
      // replaces the first; they apply to every later Read.
      probes_[probe - 1].config.fixed[letter] = value;
      return true;
    }
  }
  return false;
}

// probe must satisfy Read's precondition. The output looks like "A=00 B=001000 ...", each value
// padded to its wire width.
std::string TankGauge::Describe(int probe, int64_t now_ms) const {
  const ProbeReading r = Read(probe, now_ms);
  std::string out;
  for (const Quantity& q : kQuantities) {
    if (!out.empty()) out += ' ';
    out += std::string(1, q.letter) + "=" + Digits(ValueOf(r, q.letter), q.width);
  }
  return out;
}

// litres are hundredths and are taken only from the first probe with that fuel. The volume floors
// at 0, and an unknown fuel changes nothing.
void TankGauge::Draw(std::string_view fuel, int64_t litres) {
  for (Probe& p : probes_) {
    if (p.config.fuel == fuel) {
      p.gross_cl = std::max<int64_t>(0, p.gross_cl - litres);
      return;
    }
  }
}

ProbeReading TankGauge::Read(int probe, int64_t now_ms) const {
  const Probe& p = probes_[probe - 1];
  const ProbeConfig& c = p.config;
  ProbeReading r;
  r.status = c.status;
  r.error = c.error;
  r.fuel_number = c.fuel_number;
  r.reference_temperature = c.reference_temperature;
  r.expansion = c.expansion;
  r.water = c.water;
  // Gross is reported in whole litres, truncating the hundredths.
  r.gross = p.gross_cl / 100;
  // The swing reaches up to 15 tenths either side over one day, shifted by the probe's phase, and
  // the result floors at 0.
  const double swing =
      15.0 * std::sin(2 * std::numbers::pi * now_ms / kDayMs + p.phase);
  r.temperature =
      std::max(0, c.temperature + static_cast<int>(std::lround(swing)));
  // Product shrinks towards the reference temperature when it is warmer.
  const double shrink =
      c.expansion * 1e-7 * (r.temperature - c.reference_temperature) / 10.0;
  // Temperatures are tenths and expansion is per degree, hence the division by 10. With expansion
  // 9500 at 13.5 against 15.0 degrees, shrink is 9500e-7 * -1.5 = -0.001425, so net comes out
  // above gross.
  r.net = std::llround(static_cast<double>(r.gross) * (1.0 - shrink));
  // A capacity below 1 is read as 1 to avoid dividing by zero.
  const double capacity = std::max<int64_t>(1, c.capacity);
  r.water_level = std::llround(100 * LevelOf(c.water / capacity, c.diameter));
  // Product floats on the water, so its level uses gross plus water: (9000 + 1000) / 20000 of a
  // 2000 mm tank is 1000 mm, or 100000 in hundredths.
  r.product_level =
      std::llround(100 * LevelOf((r.gross + c.water) / capacity, c.diameter));
  // This is the room left below 95 percent of capacity, never negative: 19000 - 9000 - 1000 = 9000
  // litres.
  r.safe_fill = std::max<int64_t>(0, c.capacity * 95 / 100 - r.gross - c.water);
  // Fixed values overwrite the computed ones last, so fixing gross leaves net, levels and safe
  // fill as computed from the real volume.
  for (const auto& [letter, value] : c.fixed) Override(&r, letter, value);
  return r;
}

}  // namespace stacja::sim
