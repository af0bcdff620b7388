/*
 * Simulates the forecourt end of the serial line. Bytes the program sends are parsed into address
 * selections and STX...ETX/ETB frames. Each complete frame is carried out at once by the selected
 * dispenser or the tank gauge. The reply is then scheduled, byte by byte, into a time-sorted
 * output queue that TakeOutput drains. Fault entries, checked by address, kind, unit and time
 * window, can silence, refuse, corrupt, slow, split or re-time replies, or inject flood garbage.
 * Every public entry point first calls Advance, which runs due dispenser events in time order and
 * collects completed fuellings, drawing their litres from the gauge.
 */
#include "sim/forecourt.h"

#include <algorithm>
#include <cmath>

#include "sim/frame.h"

namespace stacja::sim {
namespace {

// A frame longer than this without a terminator is line noise.
constexpr size_t kMaxFrame = 40;
// Bytes per piece of a split reply; an extra gap precedes bytes 3, 6, 9 and so on.
constexpr int kSplitPiece = 3;
constexpr int kDefaultSplitGapMs = 40;
constexpr int kDefaultSlowMs = 14;

// Milliseconds to microseconds. It saturates at kForever, so a window ending at kForever does not
// overflow when multiplied.
int64_t Us(int64_t ms) { return ms >= kForever / 1000 ? kForever : ms * 1000; }

}  // namespace

// The flow is taken in hundredths of a litre per second, so 1.0 L/s becomes 100. A dispenser at
// the gauge address, or repeating an address already taken, is skipped, and the first one wins.
// Each dispenser's seed mixes in its address byte so every dispenser gets its own customer stream.
// No gauge exists without probes.
Forecourt::Forecourt(const ForecourtConfig& config, int64_t start_ms)
    : config_(config), garbage_(config.seed ^ 0xF100Dull), now_ms_(start_ms) {
  const int64_t flow = std::llround(config.flow_lps * 100);
  for (const DispenserConfig& d : config.dispensers) {
    if (d.address == kGaugeAddress || dispenser(d.address) != nullptr) continue;
    dispensers_.emplace_back(
        d, config.live, flow,
        config.seed * 1000003u + static_cast<unsigned char>(d.address),
        start_ms);
  }
  if (!config.probes.empty())
    gauge_ = std::make_unique<TankGauge>(config.probes, config.seed);
  for (const Fault& f : config.faults) AddFault(f);
  // Both line clocks start at the opening time. Otherwise the first reply would be timed from
  // microsecond 0.
  rx_free_us_ = line_free_us_ = Us(start_ms);
}

// --- The line.

void Forecourt::Receive(std::string_view bytes, int64_t now_ms) {
  // Events due by now run before the bytes, so a command sees the state at its own time.
  Advance(now_ms);
  const int64_t now_us = Us(now_ms_);
  const int64_t byte_us = ByteUs(config_.baud);
  for (char c : bytes) {
    // Each byte takes one byte time on the receive line. Bytes handed over together queue back to
    // back, and a late call starts from now. With byte_us 0 this only tracks now.
    rx_free_us_ = std::max(rx_free_us_, now_us) + byte_us;
    if (in_frame_) {
      // A second STX inside a frame restarts it, dropping what came before.
      if (c == kStx) {
        frame_.clear();
      } else if (c == kEtx || c == kEtb) {
        in_frame_ = false;
        // The frame is carried out at the time its terminator is handed over, not when it finishes
        // arriving. Reply timing accounts for the difference through rx_free_us_.
        Dispatch(c, now_ms_);
      } else if (frame_.size() < kMaxFrame) {
        frame_ += c;
      } else {
        // An overlong frame is dropped without a reply. Its remaining bytes are then read as
        // outside a frame until the next STX.
        in_frame_ = false;
      }
    } else if (c == kStx) {
      in_frame_ = true;
      frame_.clear();
    } else if (c >= 0x20 && c < 0x7F) {
      // A printable byte outside a frame selects a device, and the selection lasts for every later
      // frame until another address byte.
      selected_ = c;  // an address byte
    }
    // Other bytes outside a frame (the program's closing ACK among them)
    // select nothing and are ignored.
  }
}

std::string Forecourt::TakeOutput(int64_t now_ms) {
  Advance(now_ms);
  const int64_t now_us = Us(now_ms_);
  // Flood bytes are generated lazily up to the time asked, with their own timestamps. They merge
  // into the queue in order.
  Flood(now_us);
  std::string out;
  // out_ is sorted by time, so the front bytes due by now are exactly the ones to return.
  while (!out_.empty() && out_.front().at_us <= now_us) {
    out += out_.front().byte;
    out_.pop_front();
  }
  return out;
}

int64_t Forecourt::NextOutputAt() const {
  // The earliest of the queued bytes and any flood byte still inside its window. It does not run
  // Advance, so bytes of due events are not counted.
  int64_t next = out_.empty() ? kForever : out_.front().at_us;
  for (const ActiveFault& f : faults_) {
    if (f.fault.kind == FaultKind::kFlood &&
        f.flood_next_us < Us(f.fault.until_ms)) {
      next = std::min(next, f.flood_next_us);
    }
  }
  // Rounded up to whole milliseconds, so TakeOutput at the returned time includes the byte. For
  // example, 14166 us gives 15.
  return next == kForever ? -1 : (next + 999) / 1000;
}

void Forecourt::ResetLine(int64_t now_ms) {
  Advance(now_ms);
  in_frame_ = false;
  frame_.clear();
  selected_ = 0;
  out_.clear();
  // Faults and dispenser states are kept; only the line's own state is dropped.
  rx_free_us_ = line_free_us_ = Us(now_ms_);
}

void Forecourt::Dispatch(char terminator, int64_t now_ms) {
  FrameRecord rec;
  rec.at_ms = now_ms;
  rec.address = selected_;
  rec.terminator = terminator;
  // The frame holds the station character, the command and two checksum characters. The checksum
  // covers the station and command. For "0AA30", station is '0', command is "AA" and checksum is
  // "30".
  if (frame_.size() >= 3) {
    const std::string_view text =
        std::string_view(frame_).substr(0, frame_.size() - 2);
    rec.checksum_ok =
        Checksum(text) == std::string_view(frame_).substr(frame_.size() - 2);
    rec.station = text[0];
    rec.command = std::string(text.substr(1));
  } else {
    // A frame under three characters has no room for a checksum, so it is split without one.
    rec.station = frame_.empty() ? 0 : frame_[0];
    rec.command = frame_.size() > 1 ? frame_.substr(1) : "";
  }
  rec.reply = Answer(rec, now_ms);
  if (!rec.reply.empty()) Schedule(rec.reply, now_ms);
  if (config_.keep_trace) trace_.push_back(std::move(rec));
  // A command such as a release after hang-up can complete a fuelling, which must reach fuellings_
  // now.
  Collect();
}

std::string Forecourt::Answer(const FrameRecord& frame, int64_t now_ms) {
  const char address = frame.address;
  Dispenser* d = FindDispenser(address);
  TankGauge* gauge = address == kGaugeAddress ? gauge_.get() : nullptr;
  if (d == nullptr && gauge == nullptr) return "";
  // Set before any Faulty call, so faults limited to one nozzle or probe match the unit this frame
  // is about.
  frame_unit_ = UnitOf(address, frame.command);
  // The order decides what wins. An unknown address and a silent or flooding device give no
  // answer, even to another station's frame. A bad checksum or a NAK fault refuses before the
  // command runs, so a refused command changes nothing.
  if (Faulty(address, FaultKind::kSilent, now_ms) ||
      Faulty(address, FaultKind::kFlood, now_ms)) {
    return "";
  }
  if (frame.station != kStation) return "";  // not this station's bus
  if (!frame.checksum_ok || Faulty(address, FaultKind::kNak, now_ms))
    return std::string(1, kNak);
  std::string reply = d != nullptr ? d->Command(frame.command, now_ms)
                                   : gauge->Command(frame.command, now_ms);
  const bool is_frame = reply.size() >= 5 && reply[0] == kStx;
  // Only for reply frames, so ACK and NAK pass unchanged. The first checksum digit is always
  // changed: '0' becomes '8', any other digit becomes '0'.
  if (is_frame && Faulty(address, FaultKind::kBadChecksum, now_ms)) {
    char& digit = reply[reply.size() - 3];
    digit = digit == '0' ? '8' : '0';
  }
  if (is_frame && Faulty(address, FaultKind::kNoTerminator, now_ms))
    reply.pop_back();
  return reply;
}

// Reply bytes are timed from the end of the frame that asked (or of the
// previous reply, whichever is later) plus the device's response delay.
void Forecourt::Schedule(std::string_view reply, int64_t now_ms) {
  // The selection is still the frame's address, since Dispatch runs synchronously after the
  // terminator.
  const char address = selected_;
  int baud = config_.baud;
  if (const Fault* f = Faulty(address, FaultKind::kBaud, now_ms);
      f && f->param > 0) {
    baud = f->param;
  }
  const int64_t byte_us = ByteUs(baud);
  int64_t slow_us = 0, gap_us = 0;
  if (const Fault* f = Faulty(address, FaultKind::kSlow, now_ms)) {
    slow_us = Us(f->param > 0 ? f->param : kDefaultSlowMs);
  }
  const Fault* split = Faulty(address, FaultKind::kSplit, now_ms);
  if (split != nullptr)
    gap_us = Us(split->param > 0 ? split->param : kDefaultSplitGapMs);
  // Start at the later of now and the end of the frame's reception, plus the response delay. Never
  // start before the previous reply has finished.
  int64_t t = std::max(
      std::max(Us(now_ms), rx_free_us_) + Us(config_.response_delay_ms),
      line_free_us_);
  for (size_t i = 0; i < reply.size(); ++i) {
    int64_t step = byte_us;
    // Slow sets a minimum step from the second byte on. The first byte only waits its own byte
    // time.
    if (i > 0) step = std::max(step, slow_us);
    if (split != nullptr && i > 0 && i % kSplitPiece == 0) step += gap_us;
    // The time is advanced before each insert, so each byte is stamped when it has fully arrived.
    // With byte_us 0 and split at default, bytes 0-2 arrive at +5 ms, bytes 3-5 at +45 and bytes
    // 6-7 at +85.
    t += step;
    Insert(t, reply[i]);
  }
  line_free_us_ = t;
}

void Forecourt::Insert(int64_t at_us, char byte) {
  // upper_bound places a byte after any already queued at the same microsecond, so equal-time
  // bytes keep their insertion order.
  auto it = std::upper_bound(
      out_.begin(), out_.end(), at_us,
      [](int64_t t, const PendingByte& b) { return t < b.at_us; });
  out_.insert(it, PendingByte{at_us, byte});
}

// A flooding device babbles printable garbage, which never ends a reply
// collection, on its own schedule.
void Forecourt::Flood(int64_t up_to_us) {
  for (ActiveFault& f : faults_) {
    if (f.fault.kind != FaultKind::kFlood) continue;
    const int64_t until_us = Us(f.fault.until_ms);
    const int64_t interval_us = FloodIntervalUs(f.fault);
    // The window end is excluded, so a flood to 3000 ms emits its last byte before 3000000 us.
    while (f.flood_next_us <= up_to_us && f.flood_next_us < until_us) {
      Insert(f.flood_next_us, static_cast<char>(garbage_.Uniform(0x21, 0x7E)));
      f.flood_next_us += interval_us;
    }
  }
}

int64_t Forecourt::ByteUs(int baud) const {
  // 11 bits a byte: 2400 baud gives 4583 us, using integer division. A baud of 0 or less turns
  // line timing off.
  return baud > 0 ? 11'000'000 / baud : 0;
}

int64_t Forecourt::FloodIntervalUs(const Fault& fault) const {
  if (fault.param > 0) return Us(fault.param);
  const int64_t byte_us = ByteUs(config_.baud);
  // The flood interval is param ms if given, else one byte time, else 1 ms when there is no line
  // timing.
  return byte_us > 0 ? byte_us : 1000;
}

// --- Time and customers.

void Forecourt::Advance(int64_t now_ms) {
  // A time earlier than one already seen is treated as the latest seen.
  now_ms_ = std::max(now_ms_, now_ms);
  // Events in time order across dispensers, so the truth is in paid order.
  for (;;) {
    Dispenser* due = nullptr;
    int64_t due_at = 0;
    for (Dispenser& d : dispensers_) {
      const int64_t t = d.NextEventAt();
      // The due event with the earliest time across all dispensers runs first, and ties go to the
      // earlier dispenser. After each event the search restarts, since an event can schedule
      // another that is also due.
      if (t >= 0 && t <= now_ms_ && (due == nullptr || t < due_at)) {
        due = &d;
        due_at = t;
      }
    }
    if (due == nullptr) break;
    due->RunEvent(due_at);
    // Collected after each event, so fuellings_ stays in the order fuellings were paid.
    Collect();
  }
}

int64_t Forecourt::NextEventAt() const {
  int64_t next = -1;
  for (const Dispenser& d : dispensers_) {
    const int64_t t = d.NextEventAt();
    if (t >= 0 && (next < 0 || t < next)) next = t;
  }
  return next;
}

bool Forecourt::LiftNozzle(char address, int nozzle, int64_t now_ms) {
  Advance(now_ms);
  Dispenser* d = FindDispenser(address);
  // The clamped now_ms_ is passed, so a dispenser never sees time go backwards.
  return d != nullptr && d->Lift(nozzle, now_ms_);
}

bool Forecourt::HangUp(char address, int64_t now_ms) {
  Advance(now_ms);
  Dispenser* d = FindDispenser(address);
  return d != nullptr && d->HangUp(now_ms_);
}

bool Forecourt::Pay(char address, int64_t now_ms) {
  Advance(now_ms);
  Dispenser* d = FindDispenser(address);
  const bool paid = d != nullptr && d->Pay(now_ms_);
  // Paying completes a fuelling, which is collected here.
  Collect();
  return paid;
}

void Forecourt::Close(int64_t now_ms) {
  Advance(now_ms);
  for (Dispenser& d : dispensers_) d.Close();
}

void Forecourt::Collect() {
  for (Dispenser& d : dispensers_) {
    for (Fuelling& f : d.TakeCompleted()) {
      // The gauge's stock of that fuel falls by the sold litres when the fuelling is collected.
      if (gauge_) gauge_->Draw(f.fuel, f.litres);
      fuellings_.push_back(std::move(f));
    }
  }
}

// --- Faults and devices.

void Forecourt::AddFault(const Fault& fault) {
  // A flood starts at the later of its window start and now. A fault added at run time therefore
  // does not backfill garbage for past times.
  faults_.push_back({fault, std::max(Us(fault.from_ms), Us(now_ms_))});
}

void Forecourt::ClearFaults(char address) {
  std::erase_if(faults_, [&](const ActiveFault& f) {
    // An address of 0 removes every fault.
    return address == 0 || f.fault.address == address;
  });
}

const Fault* Forecourt::Faulty(char address, FaultKind kind,
                               int64_t now_ms) const {
  for (const ActiveFault& f : faults_) {
    // A unit of 0 matches any nozzle or probe. The window is half-open in ms, [from_ms, until_ms).
    // The first match wins.
    if (f.fault.address == address && f.fault.kind == kind &&
        (f.fault.unit == 0 || f.fault.unit == frame_unit_) &&
        f.fault.from_ms <= now_ms && now_ms < f.fault.until_ms) {
      return &f.fault;
    }
  }
  return nullptr;
}

int Forecourt::UnitOf(char address, std::string_view command) const {
  if (address == kGaugeAddress) {
    // "J" followed by two digits names a probe directly. Other gauge commands are about the probe
    // the gauge has selected. Digits that fail to parse give 0.
    if (command.size() == 3 && command[0] == 'J') {
      const std::optional<int64_t> n = ParseDigits(command.substr(1));
      return n ? static_cast<int>(*n) : 0;
    }
    return gauge_ ? gauge_->selected() : 0;
  }
  // "I" followed by one digit names the nozzle being selected. Otherwise the unit is the
  // dispenser's current nozzle selection.
  if (command.size() == 2 && command[0] == 'I') {
    const std::optional<int64_t> n = ParseDigits(command.substr(1));
    return n ? static_cast<int>(*n) : 0;
  }
  for (const Dispenser& d : dispensers_) {
    if (d.address() == address) return d.selected_nozzle();
  }
  return 0;
}

Dispenser* Forecourt::FindDispenser(char address) {
  for (Dispenser& d : dispensers_) {
    if (d.address() == address) return &d;
  }
  return nullptr;
}

const Dispenser* Forecourt::dispenser(char address) const {
  for (const Dispenser& d : dispensers_) {
    if (d.address() == address) return &d;
  }
  return nullptr;
}

}  // namespace stacja::sim
