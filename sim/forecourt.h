#ifndef STACJA_SIM_FORECOURT_H_
#define STACJA_SIM_FORECOURT_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/config.h"
#include "sim/dispenser.h"
#include "sim/rng.h"
#include "sim/tank_gauge.h"

namespace stacja::sim {

// The forecourt as the program's end of the line sees it: dispensers and a
// tank gauge on one bus, selected by an address byte sent alone, each
// answering the frames that follow until the next address byte.
//
// It has no clock: every call passes the caller's time in milliseconds, so a
// test or a fake bus drives it in virtual time and the CLI with a real clock.
// Times passed must not go backwards (an earlier time counts as the latest
// one seen).
//
// Driving it from a fake bus on a fake clock:
//   write:  forecourt.Receive(bytes, clock.now)
//   read:   out = forecourt.TakeOutput(clock.now); when out is empty and the
//           caller may wait, t = forecourt.NextOutputAt(); if t is -1 or
//           past the deadline, sleep to the deadline, else sleep to t and
//           take again.
// Live customers move on their own; Advance (called by every other method
// too) brings them up to a time.
class Forecourt {
 public:
  // start_ms: the caller's time at which the forecourt opens; live
  // customers are scheduled from then.
  explicit Forecourt(const ForecourtConfig& config, int64_t start_ms = 0);

  Forecourt(const Forecourt&) = delete;
  Forecourt& operator=(const Forecourt&) = delete;

  // Bytes the program sent, handed to the line at now_ms. A frame is carried
  // out at the time its terminator is received; with line timing its reply
  // also waits for the frame's own transmission (11 bits a byte).
  void Receive(std::string_view bytes, int64_t now_ms);
  // The bytes that have reached the program's end by now_ms, in order, each
  // returned once.
  std::string TakeOutput(int64_t now_ms);
  // When the next byte reaches the program's end (TakeOutput at that time
  // returns it); -1 when nothing is on its way.
  int64_t NextOutputAt() const;
  // The connection dropped: a half-received frame, the device selection and
  // the bytes on their way are gone. Fuellings go on.
  void ResetLine(int64_t now_ms);

  // Moves the fuellings and the live customers forward to now_ms.
  void Advance(int64_t now_ms);
  // When a dispenser's state next changes by itself (live mode), or -1.
  int64_t NextEventAt() const;

  // A customer at a dispenser; false for an unknown address or a state
  // that does not allow it.
  bool LiftNozzle(char address, int nozzle, int64_t now_ms);
  bool HangUp(char address, int64_t now_ms);
  bool Pay(char address, int64_t now_ms);
  // From now_ms no live customer comes to any dispenser; those already at
  // one fuel, hang up and pay as usual, so the forecourt drains.
  void Close(int64_t now_ms);

  // Fault windows are in the caller's time.
  void AddFault(const Fault& fault);
  // Removes the faults of one device, or of all when address is 0.
  void ClearFaults(char address = 0);

  // nullptr when there is no such device.
  const Dispenser* dispenser(char address) const;
  const TankGauge* gauge() const { return gauge_.get(); }
  // For the control channel: totalizers and fixed probe answers.
  Dispenser* mutable_dispenser(char address) { return FindDispenser(address); }
  TankGauge* mutable_gauge() { return gauge_.get(); }
  const std::vector<Dispenser>& dispensers() const { return dispensers_; }

  // Completed fuellings in the order they were paid.
  const std::vector<Fuelling>& fuellings() const { return fuellings_; }
  // Every frame received (when the configuration keeps a trace).
  const std::vector<FrameRecord>& trace() const { return trace_; }
  void ClearTrace() { trace_.clear(); }

 private:
  struct PendingByte {
    int64_t at_us;
    char byte;
  };
  struct ActiveFault {
    Fault fault;
    int64_t flood_next_us;  // next garbage byte of a flood
  };

  Dispenser* FindDispenser(char address);
  const Fault* Faulty(char address, FaultKind kind, int64_t now_ms) const;
  // The nozzle or probe a frame is about: the one it selects, else the one
  // selected; 0 for none.
  int UnitOf(char address, std::string_view command) const;
  void Dispatch(char terminator, int64_t now_ms);
  std::string Answer(const FrameRecord& frame, int64_t now_ms);
  void Schedule(std::string_view reply, int64_t now_ms);
  void Insert(int64_t at_us, char byte);
  void Flood(int64_t up_to_us);
  int64_t ByteUs(int baud) const;
  int64_t FloodIntervalUs(const Fault& fault) const;
  void Collect();

  const ForecourtConfig config_;
  std::vector<Dispenser> dispensers_;
  std::unique_ptr<TankGauge> gauge_;
  std::vector<ActiveFault> faults_;
  Rng garbage_;

  int64_t now_ms_;
  char selected_ = 0;
  bool in_frame_ = false;
  std::string frame_;         // between STX and the terminator
  int64_t rx_free_us_ = 0;    // the program's last byte fully received
  int64_t line_free_us_ = 0;  // the last reply byte fully sent
  std::deque<PendingByte> out_;

  std::vector<Fuelling> fuellings_;
  std::vector<FrameRecord> trace_;
  int frame_unit_ = 0;  // UnitOf the frame being answered
};

}  // namespace stacja::sim

#endif  // STACJA_SIM_FORECOURT_H_
