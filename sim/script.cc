/*
 * Turns script text into a ForecourtConfig and builds seeded stations. ParseScript cuts the text
 * into lines, drops # comments, splits each line into words and hands each directive to ParseLine.
 * ParseLine appends dispensers, steps, probes, faults and settings to the config and stops at the
 * first error. Numbers go through ParseDecimal, which is fixed-point with a chosen count of
 * decimals, or through ParseCount. Faults use ParseFault, which the script and the --fault option
 * share, with times shifted by an offset. MakeStation draws a whole station from one Rng, and the
 * gauge directive reuses it for its probes.
 */
#include "sim/script.h"

#include <algorithm>
#include <vector>

#include "sim/dispenser.h"
#include "sim/frame.h"
#include "sim/rng.h"

namespace stacja::sim {
namespace {

// Maps each fault kind to its script name. ParseFault searches it by name and FaultKindName by
// kind, so a kind missing here can be neither parsed nor named.
constexpr std::pair<FaultKind, std::string_view> kFaultNames[] = {
    {FaultKind::kSilent, "silent"},      {FaultKind::kNak, "nak"},
    {FaultKind::kBadChecksum, "badsum"}, {FaultKind::kSplit, "split"},
    {FaultKind::kSlow, "slow"},          {FaultKind::kNoTerminator, "noterm"},
    {FaultKind::kFlood, "flood"},        {FaultKind::kBaud, "baud"},
};

// Keeps empty pieces: "a::b" gives "a", "", "b", and "" gives one empty piece. This lets
// ParseFault see an empty UNTIL as its own part.
std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(sep, start);
    parts.push_back(
        text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Unlike Split, drops runs of blanks, so no word is ever empty. Counting \r as a blank strips the
// carriage return left at the end of CRLF lines.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() &&
           (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
      ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' &&
           line[i] != '\r')
      ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

std::optional<int64_t> ParseCount(std::string_view text) {
  return ParseDigits(text);
}

// A dispenser address is one printable character other than space and DEL. The gauge's address is
// refused, so no dispenser can take it.
bool IsAddress(std::string_view word) {
  return word.size() == 1 && word[0] > 0x20 && word[0] < 0x7F &&
         word[0] != kGaugeAddress;
}

// "FUEL:PRICE[:TOTALIZER]".
bool ParseNozzle(std::string_view word, NozzleConfig* nozzle) {
  // Fuel names are 1 to 8 characters, and anything other than two or three parts is rejected.
  const std::vector<std::string_view> parts = Split(word, ':');
  if (parts.size() < 2 || parts.size() > 3 || parts[0].empty() ||
      parts[0].size() > 8) {
    return false;
  }
  // Price is in hundredths, at most 9999: "6.49" gives 649, while "100.00" gives 10000 and fails.
  const std::optional<int64_t> price = ParseDecimal(parts[1], 2);
  if (!price || *price > 9999) return false;
  std::optional<int64_t> total = 0;
  if (parts.size() == 3) {
    // The totalizer takes one decimal and is stored in hundredths: "120345.6" gives 1203456, and
    // times 10 that is 12034560.
    total = ParseDecimal(parts[2], 1);
    if (!total) return false;
  }
  // *nozzle is written only after every part has parsed.
  nozzle->fuel = std::string(parts[0]);
  nozzle->price = static_cast<int>(*price);
  nozzle->totalizer = *total * 10;
  return true;
}

// Linear search by address; nullptr when none matches.
DispenserConfig* FindDispenser(ForecourtConfig* config, char address) {
  for (DispenserConfig& d : config->dispensers) {
    if (d.address == address) return &d;
  }
  return nullptr;
}

// One directive; "" when it is good, otherwise what is wrong.
std::string ParseLine(const std::vector<std::string_view>& w,
                      ForecourtConfig* config) {
  // w is never empty here, since ParseScript skips lines without words.
  const std::string_view verb = w[0];
  if (verb == "dispenser") {
    // Two words for verb and address, plus 1 to kMaxNozzles nozzles.
    if (w.size() < 3 || w.size() > 2 + kMaxNozzles)
      return "dispenser ADDR FUEL:PRICE ... (1-8)";
    if (!IsAddress(w[1])) return "bad address";
    if (FindDispenser(config, w[1][0]) != nullptr)
      return "dispenser declared twice";
    // The dispenser is appended only after all its nozzles parse, so a bad nozzle leaves no
    // half-built dispenser in the config.
    DispenserConfig d;
    d.address = w[1][0];
    for (size_t i = 2; i < w.size(); ++i) {
      NozzleConfig n;
      if (!ParseNozzle(w[i], &n))
        return "bad nozzle \"" + std::string(w[i]) + "\"";
      d.nozzles.push_back(std::move(n));
    }
    config->dispensers.push_back(std::move(d));
    return "";
  }
  if (verb == "step") {
    // Allowed lengths are 3, 5 and 6 words, so a nozzle without its litres (4 words) is refused.
    if (w.size() < 3 || w.size() == 4 || w.size() > 6) {
      return "step ADDR CODE [NOZZLE LITRES [VALUE]]";
    }
    DispenserConfig* d =
        w[1].size() == 1 ? FindDispenser(config, w[1][0]) : nullptr;
    if (d == nullptr) return "step for an undeclared dispenser";
    ScriptStep step;
    step.code = std::string(w[2]);
    if (w.size() >= 5) {
      if (w[3].size() != 1) return "bad nozzle";
      step.nozzle = w[3][0];
      // Litres are in hundredths; a third decimal, as in "5.555", is refused.
      const std::optional<int64_t> litres = ParseDecimal(w[4], 2);
      if (!litres) return "bad litres";
      step.litres = *litres;
      // The nozzle character names a 1-based nozzle. One outside the dispenser's nozzles gets
      // price 0 for the default value. With nozzle 2 at 659 and 10.00 litres (1000), the test
      // expects 6590.
      const int n = step.nozzle - '0';
      const int price = n >= 1 && n <= static_cast<int>(d->nozzles.size())
                            ? d->nozzles[n - 1].price
                            : 0;
      step.value = ValueOf(step.litres, price);
      // An explicit VALUE replaces the derived one.
      if (w.size() == 6) {
        const std::optional<int64_t> value = ParseDecimal(w[5], 2);
        if (!value) return "bad value";
        step.value = *value;
      }
    }
    d->script.push_back(std::move(step));
    return "";
  }
  if (verb == "gauge") {
    const std::optional<int64_t> n =
        w.size() == 2 ? ParseCount(w[1]) : std::nullopt;
    if (!n || *n < 1 || *n > 99) return "gauge PROBES (1-99)";
    // Only the probes of a station with no dispensers are kept. They are drawn from config->seed
    // as it stands when the directive is read, and their fuel numbers start again at 1.
    const ForecourtConfig station =
        MakeStation(0, 1, 1, static_cast<int>(*n), config->seed);
    config->probes.insert(config->probes.end(), station.probes.begin(),
                          station.probes.end());
    return "";
  }
  if (verb == "probe") {
    if (w.size() < 4 || w.size() > 5)
      return "probe FUEL CAPACITY VOLUME [STATUS]";
    ProbeConfig p;
    p.fuel = std::string(w[1]);
    const std::optional<int64_t> capacity = ParseCount(w[2]);
    const std::optional<int64_t> volume = ParseCount(w[3]);
    // STATUS defaults to 0 and must fit in two digits.
    const std::optional<int64_t> status = w.size() == 5 ? ParseCount(w[4]) : 0;
    // Capacity must be positive and volume no larger than capacity.
    if (!capacity || !volume || *capacity < 1 || *volume > *capacity)
      return "bad volumes";
    if (!status || *status > 99) return "bad status";
    p.capacity = *capacity;
    p.volume = *volume;
    p.status = static_cast<int>(*status);
    // Fuel numbers follow the probe count modulo 10, fitting the one-digit F reply: the tenth
    // probe gets 0.
    p.fuel_number = static_cast<int>(config->probes.size() + 1) % 10;
    config->probes.push_back(std::move(p));
    return "";
  }
  if (verb == "fault") {
    Fault f;
    std::string why;
    if (w.size() != 2 || !ParseFault(w[1], 0, &f, &why)) return "fault: " + why;
    config->faults.push_back(f);
    return "";
  }
  if (verb == "flow") {
    const std::optional<int64_t> flow =
        w.size() == 2 ? ParseDecimal(w[1], 2) : std::nullopt;
    // Flow is in hundredths, so "0.75" gives 75 and then 0.75 litres per second; zero is refused.
    if (!flow || *flow <= 0) return "flow LPS";
    config->flow_lps = static_cast<double>(*flow) / 100;
    return "";
  }
  if (verb == "baud") {
    const std::optional<int64_t> baud =
        w.size() == 2 ? ParseCount(w[1]) : std::nullopt;
    // Rates outside 50 to 1000000 are refused.
    if (!baud || *baud < 50 || *baud > 1000000) return "baud B";
    config->baud = static_cast<int>(*baud);
    return "";
  }
  return "unknown directive \"" + std::string(verb) + "\"";
}

}  // namespace

std::optional<int64_t> ParseDecimal(std::string_view text, int decimals) {
  const size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view frac =
      dot == std::string_view::npos ? "" : text.substr(dot + 1);
  // A whole part is required (".5" fails), and the fraction may not have more digits than
  // decimals.
  if (whole.empty() || static_cast<int>(frac.size()) > decimals)
    return std::nullopt;
  // A dot with no digits after it, as in "12.", fails.
  if (dot != std::string_view::npos && frac.empty()) return std::nullopt;
  const std::optional<int64_t> w = ParseDigits(whole);
  // Capping the whole part at 10^12 keeps the scaled value within int64 for the three or fewer
  // decimals used in this file.
  if (!w || *w > 1'000'000'000'000) return std::nullopt;
  int64_t value = *w;
  // Each pass shifts one decimal place and adds the next fraction digit, padding with zeros: "1.5"
  // with 3 decimals goes 1, 15, 150, 1500. A second dot lands in frac and fails the digit check.
  for (int i = 0; i < decimals; ++i) {
    value *= 10;
    if (i < static_cast<int>(frac.size())) {
      if (frac[i] < '0' || frac[i] > '9') return std::nullopt;
      value += frac[i] - '0';
    }
  }
  return value;
}

bool ParseScript(std::string_view text, ForecourtConfig* config,
                 std::string* error) {
  int line_no = 0;
  // Lines are counted from 1, blank and comment lines included, so an error names the line as it
  // stands in the file.
  for (std::string_view line : Split(text, '\n')) {
    ++line_no;
    line = line.substr(0, line.find('#'));
    const std::vector<std::string_view> words = Words(line);
    if (words.empty()) continue;
    const std::string why = ParseLine(words, config);
    // Parsing stops at the first bad line, and directives before it stay appended to *config.
    if (!why.empty()) {
      *error = "line " + std::to_string(line_no) + ": " + why;
      return false;
    }
  }
  return true;
}

bool ParseFault(std::string_view text, int64_t offset_ms, Fault* fault,
                std::string* error) {
  // Four parts, or five with PARAM; an empty UNTIL still counts as a part.
  const std::vector<std::string_view> parts = Split(text, ':');
  if (parts.size() < 4 || parts.size() > 5) {
    *error = "expected ADDR[/UNIT]:KIND:FROM:UNTIL[:PARAM]";
    return false;
  }
  // ADDR or ADDR/UNIT (a nozzle of a dispenser, a probe of the gauge).
  std::string_view device = parts[0];
  std::optional<int64_t> unit = 0;
  // A '/' after the address splits off the unit. "a/" is too short to split and then fails the
  // one-character check.
  if (device.size() > 2 && device[1] == '/') {
    unit = ParseDigits(device.substr(2));
    device = device.substr(0, 1);
  }
  // Any printable character other than space is an address here, the gauge's "_" included.
  if (device.size() != 1 || device[0] <= 0x20 || device[0] >= 0x7F || !unit ||
      *unit > 99) {
    *error = "bad address";
    return false;
  }
  const auto* kind =
      std::find_if(std::begin(kFaultNames), std::end(kFaultNames),
                   [&](const auto& k) { return k.second == parts[1]; });
  if (kind == std::end(kFaultNames)) {
    *error = "unknown fault kind \"" + std::string(parts[1]) + "\"";
    return false;
  }
  // Times become milliseconds: "1.5" with three decimals gives 1500.
  const std::optional<int64_t> from = ParseDecimal(parts[2], 3);
  std::optional<int64_t> until = kForever;
  if (!parts[3].empty() && parts[3] != "-") until = ParseDecimal(parts[3], 3);
  // The window must not be empty, so UNTIL equal to FROM fails.
  if (!from || !until || *until <= *from) {
    *error = "bad time window";
    return false;
  }
  std::optional<int64_t> param = 0;
  // An absent PARAM is 0, which a baud fault refuses.
  if (parts.size() == 5) param = ParseDigits(parts[4]);
  if (!param || *param > 1'000'000 ||
      (kind->first == FaultKind::kBaud && *param == 0)) {
    *error =
        kind->first == FaultKind::kBaud ? "baud needs a rate" : "bad parameter";
    return false;
  }
  fault->address = device[0];
  fault->unit = static_cast<int>(*unit);
  fault->kind = kind->first;
  fault->from_ms = *from + offset_ms;
  // kForever is kept as is, so an open window stays open after the offset. "a:nak:1:2" with offset
  // 60000 gives 61000 to 62000.
  fault->until_ms = *until == kForever ? kForever : *until + offset_ms;
  fault->param = static_cast<int>(*param);
  return true;
}

// Returns "?" for a kind not in kFaultNames.
std::string_view FaultKindName(FaultKind kind) {
  for (const auto& [k, name] : kFaultNames) {
    if (k == kind) return name;
  }
  return "?";
}

ForecourtConfig MakeStation(int dispensers, int min_nozzles, int max_nozzles,
                            int probes, uint64_t seed) {
  ForecourtConfig config;
  config.seed = seed;
  // All draws come from this one Rng in a fixed order: dispensers, then their nozzles, then
  // probes. The same arguments and seed therefore give the same station, and changing the order
  // shifts every later value.
  Rng rng(seed);
  constexpr int kFuels = static_cast<int>(std::size(kStationFuels));
  for (int i = 0; i < dispensers; ++i) {
    DispenserConfig d;
    d.address = static_cast<char>('a' + i);
    const int nozzles = static_cast<int>(rng.Uniform(min_nozzles, max_nozzles));
    for (int n = 0; n < nozzles; ++n) {
      // Fuels go by nozzle index, cycling through kStationFuels, so nozzle 1 is always PB95.
      const FuelOffer& fuel = kStationFuels[n % kFuels];
      d.nozzles.push_back(
          {fuel.code, fuel.price, rng.Uniform(100000, 9000000) * 10});
    }
    config.dispensers.push_back(std::move(d));
  }
  for (int p = 0; p < probes; ++p) {
    ProbeConfig probe;
    // Probe fuels cycle through the first five kStationFuels entries only.
    probe.fuel = kStationFuels[p % 5].code;
    probe.fuel_number = (p + 1) % 10;
    // Capacities are multiples of 10000 litres, and volume is 30 to 85 percent of capacity, as
    // drawn by Uniform.
    probe.capacity = rng.Uniform(2, 5) * 10000;
    probe.volume = probe.capacity * rng.Uniform(30, 85) / 100;
    probe.water = rng.Uniform(10, 120);
    // Temperature is in tenths of a degree.
    probe.temperature = static_cast<int>(rng.Uniform(90, 140));
    config.probes.push_back(std::move(probe));
  }
  return config;
}

}  // namespace stacja::sim
