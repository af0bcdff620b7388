#ifndef STACJA_SIM_DISPENSER_H_
#define STACJA_SIM_DISPENSER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/config.h"
#include "sim/rng.h"

namespace stacja::sim {

// One dispenser: its nozzles, prices and totalizers, the fuelling life cycle
// and the commands of the bus. It has no clock of its own: every call says
// what time it is, and times never go backwards.
//
// Life cycle: idle ("01", showing the last sale like a pump's display) ->
// nozzle lifted, waiting for the release ("00",
// 0 litres) -> release B0: fuelling ("00", litres and value rising; a block
// B1 holds the flow until the next B0) -> nozzle hung up ("02", frozen) ->
// paid (or B0): a completed fuelling, back to idle.
class Dispenser {
 public:
  // flow: hundredths of a litre per second. seed: this dispenser's own
  // stream of customers.
  Dispenser(const DispenserConfig& config, const LiveConfig& live, int64_t flow,
            uint64_t seed, int64_t start_ms);

  char address() const { return address_; }
  bool scripted() const { return !script_.empty(); }
  int nozzle_count() const { return static_cast<int>(nozzles_.size()); }

  // Carries out one command (the text after the station character) and
  // returns the reply bytes: a reply frame, ACK or NAK.
  std::string Command(std::string_view command, int64_t now_ms);

  // When the state next changes by itself (live customers), or -1.
  int64_t NextEventAt() const;
  // Pre: at_ms == NextEventAt().
  void RunEvent(int64_t at_ms);

  // A customer's doings; false when the state does not allow it (or the
  // dispenser is scripted).
  bool Lift(int nozzle, int64_t now_ms);
  bool HangUp(int64_t now_ms);
  bool Pay(int64_t now_ms);
  // No live customer comes any more: one on the way is called off, one at
  // the dispenser goes on to the end.
  void Close();

  std::string Status() const;
  char ActiveNozzle() const;
  int64_t Litres(int64_t now_ms) const;
  int64_t Value(int64_t now_ms) const;
  bool blocked() const { return blocked_; }
  // Litres ever dispensed on nozzle 1-8, the current fuelling included.
  int64_t Totalizer(int nozzle, int64_t now_ms) const;
  // Sets a nozzle's totalizer (hundredths of a litre); false for a nozzle
  // the dispenser lacks.
  bool SetTotalizer(int nozzle, int64_t hundredths);
  // The nozzle chosen by "I", 0 for none.
  int selected_nozzle() const { return selected_; }
  int Price(int nozzle) const;
  const std::string& Fuel(int nozzle) const;

  // Fuellings completed since the last call.
  std::vector<Fuelling> TakeCompleted();

 private:
  enum class State { kIdle, kLifted, kFuelling, kFinished };

  std::string ScriptedCommand(std::string_view command, int64_t now_ms);
  void TakeStep(const ScriptStep& next, int64_t now_ms);
  void Release(int64_t now_ms);
  void Block(int64_t now_ms);
  void Preset(int64_t amount, int64_t now_ms);
  void Start(int64_t now_ms);
  void CapLitres(int64_t litres);
  void CapAmount(int64_t amount);
  int64_t ValueAt(int64_t litres) const;
  int64_t FlowMs(int64_t now_ms) const;
  int64_t LimitReachedAt() const;  // -1: not flowing
  void Record(int nozzle, int64_t litres, int64_t value, int price,
              int64_t start_ms, int64_t end_ms, int64_t paid_ms);
  void NextCustomer(int64_t now_ms);
  bool live() const { return live_.enabled && script_.empty(); }

  const char address_;
  const LiveConfig live_;
  const int64_t flow_;
  std::vector<NozzleConfig> nozzles_;
  Rng rng_;

  bool closed_ = false;
  int selected_ = 0;  // nozzle chosen by "I", 0: none
  bool blocked_ = false;
  int64_t pending_preset_ = 0;

  State state_ = State::kIdle;
  int nozzle_ = 0;              // of the current fuelling
  int price_ = 0;               // taken at the release
  int64_t limit_ = 0;           // litres at which the flow stops
  int64_t amount_cap_ = 0;      // the amount that set limit_, 0: none
  int64_t run_ms_ = 0;          // flow time before running_since_
  int64_t running_since_ = -1;  // -1: flow held (blocked)
  int64_t held_since_ = 0;
  int64_t start_ms_ = 0, end_ms_ = 0;
  int64_t final_litres_ = 0, final_value_ = 0;
  // What the display shows while idle: the last sale, cleared by a lift.
  int last_nozzle_ = 0;
  int64_t last_litres_ = 0, last_value_ = 0;
  int64_t wish_litres_ = 0, wish_amount_ = 0;  // a live customer's wish
  int64_t next_customer_ms_ = -1, give_up_ms_ = -1, pay_ms_ = -1;

  std::vector<ScriptStep> script_;
  size_t script_pos_ = 0;
  ScriptStep step_;
  int64_t open_since_ms_ = 0, last_open_ms_ = 0;

  std::vector<Fuelling> completed_;
};

// What "AG" answers for a totalizer: tenths of a litre in eight digits,
// counting on from 00000000 past 99999999 as a mechanical counter does.
int64_t TotalizerCounter(int64_t hundredths);

// Value of litres at price, both in hundredths, rounded to hundredths.
int64_t ValueOf(int64_t litres, int price);
// The litres amount buys at price, to the nearest hundredth (at least 0.01).
// A fuelling stopped at an amount shows these litres and the amount itself.
int64_t LitresForAmount(int64_t amount, int price);

}  // namespace stacja::sim

#endif  // STACJA_SIM_DISPENSER_H_
