/*
 * Simulates one fuel dispenser on the bus: Command turns a command string into a reply frame, an
 * ACK or a NAK, and either the live model or a script decides what the queries report. In live
 * mode a customer moves through idle, lifted, fuelling and finished; NextEventAt tells the caller
 * when the next customer action is due and RunEvent carries it out, while the program's release
 * and block commands start, pause and settle fuellings. Litres are never stepped over time but
 * computed from the milliseconds of flow, capped by limit_. Settled fuellings collect in
 * completed_ until TakeCompleted hands them over.
 */
#include "sim/dispenser.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "sim/frame.h"

namespace stacja::sim {
namespace {

// What the six-digit litres and value fields can show.
constexpr int64_t kMaxDisplay = 999999;

// Codes ending in 0 or 2 are the fuelling and finished codes Status gives in live mode; a run of
// them marks one scripted fuelling.
bool IsOpenCode(const std::string& code) {
  return code.size() >= 2 && (code[1] == '0' || code[1] == '2');
}

// The most litres whose value still fits the value display.
int64_t MaxLitres(int price) {
  // Example: at price 649 the result is 99999949 / 649 = 154083, whose value ValueOf rounds to
  // exactly 999999; the added 49 admits litres whose value rounds down to the top.
  if (price <= 0) return kMaxDisplay;
  return std::min<int64_t>(kMaxDisplay, (kMaxDisplay * 100 + 49) / price);
}

}  // namespace

int64_t ValueOf(int64_t litres, int price) {
  // Rounds half up: 600 hundredths of a litre at 649 gives (389400 + 50) / 100 = 3894, that is
  // 38.94.
  return (litres * price + 50) / 100;
}

int64_t LitresForAmount(int64_t amount, int price) {
  if (amount <= 0) return 0;
  if (price <= 0) return kMaxDisplay;
  // Rounded to the nearest hundredth and never 0: 50.00 at 649 gives (500000 + 324) / 649 = 770,
  // whose own value is only 49.97, which is why ValueAt shows the amount instead.
  return std::max<int64_t>(1, (amount * 100 + price / 2) / price);
}

Dispenser::Dispenser(const DispenserConfig& config, const LiveConfig& live,
                     int64_t flow, uint64_t seed, int64_t start_ms)
    : address_(config.address),
      live_(live),
      flow_(flow),
      nozzles_(config.nozzles),
      rng_(seed),
      script_(config.script) {
  // Schedules the first customer; outside live mode none becomes due.
  NextCustomer(start_ms);
}

std::string Dispenser::Command(std::string_view command, int64_t now_ms) {
  const std::string ack(1, kAck), nak(1, kNak);
  if (scripted()) {
    std::string reply = ScriptedCommand(command, now_ms);
    // Scripted dispensers answer only the four queries from their steps; an empty reply lets every
    // other command fall through to the handling below, so prices, presets and totalizers still
    // work.
    if (!reply.empty()) return reply;
  }
  if (command == "AA") return ReplyFrame('A', Status());
  if (command == "AI") return ReplyFrame('I', std::string(1, ActiveNozzle()));
  if (command == "AC") return ReplyFrame('C', Digits(Litres(now_ms), 6));
  if (command == "AD") return ReplyFrame('D', Digits(Value(now_ms), 6));
  if (command == "AG") {
    if (selected_ == 0) return nak;
    return ReplyFrame('G', Digits(TotalizerCounter(Totalizer(selected_, now_ms)), 8));
  }
  if (command == "B0") {
    Release(now_ms);
    return ack;
  }
  if (command == "B1") {
    Block(now_ms);
    return ack;
  }
  // arg is what follows the command letter, e.g. "1" in "I1".
  const std::string_view arg = command.empty() ? command : command.substr(1);
  const std::optional<int64_t> number = ParseDigits(arg);
  switch (command.empty() ? '\0' : command[0]) {
    case 'I':
      // Cleared first so a refused selection leaves no nozzle selected, and a following E or AG is
      // refused too.
      selected_ = 0;
      if (arg.size() != 1 || !number || *number < 1 || *number > nozzle_count())
        return nak;
      selected_ = static_cast<int>(*number);
      return ack;
    case 'E':
      if (arg.size() != 4 || !number || selected_ == 0) return nak;
      // Changes the price for later fuellings; one under way keeps the price_ taken at Start.
      nozzles_[selected_ - 1].price = static_cast<int>(*number);
      return ack;
    case 'D':
      if (arg.size() != 6 || !number) return nak;
      Preset(*number, now_ms);
      return ack;
    default:
      return nak;
  }
}

std::string Dispenser::ScriptedCommand(std::string_view command,
                                       int64_t now_ms) {
  if (command == "AA") {
    // Each status query takes the next step; past the last one step_ stays, so the last step
    // repeats.
    if (script_pos_ < script_.size()) TakeStep(script_[script_pos_++], now_ms);
    return ReplyFrame('A', step_.code);
  }
  if (command == "AI") return ReplyFrame('I', std::string(1, step_.nozzle));
  if (command == "AC") return ReplyFrame('C', Digits(step_.litres, 6));
  if (command == "AD") return ReplyFrame('D', Digits(step_.value, 6));
  return "";
}

// A scripted fuelling is a run of steps with a fuelling or finished code; it
// is complete when a step with another code follows.
void Dispenser::TakeStep(const ScriptStep& next, int64_t now_ms) {
  const bool was_open = IsOpenCode(step_.code);
  const bool open = IsOpenCode(next.code);
  // A fuelling ends when an open step is followed by a closed one, and one that showed no litres
  // is dropped; this runs before step_ is replaced because the record uses the old step.
  if (was_open && !open && step_.litres > 0) {
    // A nozzle character outside 1..nozzle_count() is recorded as nozzle 0 with no fuel and price
    // 0, and no totalizer changes.
    const int nozzle = step_.nozzle - '0';
    const bool known = nozzle >= 1 && nozzle <= nozzle_count();
    if (known) nozzles_[nozzle - 1].totalizer += step_.litres;
    Record(known ? nozzle : 0, step_.litres, step_.value,
           known ? nozzles_[nozzle - 1].price : 0, open_since_ms_,
           last_open_ms_, now_ms);
  }
  if (open) {
    // The first open step of a run gives the fuelling's start and the latest open step its end.
    if (!was_open) open_since_ms_ = now_ms;
    last_open_ms_ = now_ms;
  }
  step_ = next;
}

void Dispenser::Release(int64_t now_ms) {
  blocked_ = false;
  // Scripted dispensers only drop the block; their status comes from the script.
  if (scripted()) return;
  switch (state_) {
    // Releasing starts the flow of a lifted nozzle, resumes a blocked fuelling, and after a
    // finished one counts as the payment.
    case State::kLifted:
      Start(now_ms);
      break;
    case State::kFuelling:
      if (running_since_ < 0) running_since_ = now_ms;
      break;
    case State::kFinished:
      Pay(now_ms);
      break;
    case State::kIdle:
      break;
  }
}

void Dispenser::Block(int64_t now_ms) {
  blocked_ = true;
  if (state_ == State::kFuelling && running_since_ >= 0) {
    // Banks the flow time so far; litres stay put until a release sets running_since_ again, and
    // held_since_ starts the give-up clock.
    run_ms_ += now_ms - running_since_;
    running_since_ = -1;
    held_since_ = now_ms;
  }
}

// An amount for the fuelling under way when it has not reached it yet,
// otherwise for the next one; 0 cancels a waiting preset.
void Dispenser::Preset(int64_t amount, int64_t now_ms) {
  if (amount <= 0) {
    pending_preset_ = 0;
  } else if (state_ == State::kFuelling && Value(now_ms) < amount) {
    const int64_t so_far = Litres(now_ms);
    CapAmount(amount);
    // If the amount's litres round below what has already flowed, the limit is raised back so the
    // display never drops.
    limit_ = std::max(limit_, so_far);  // what has flowed stays counted
  } else {
    // A preset given outside a fuelling, or one the fuelling has already reached, waits for the
    // next Start.
    pending_preset_ = amount;
  }
}

void Dispenser::Start(int64_t now_ms) {
  price_ = nozzles_[nozzle_ - 1].price;
  // The limit starts at the most the value display allows and each cap can only lower it, so the
  // smallest of preset, litre wish and amount wish wins.
  limit_ = MaxLitres(price_);
  amount_cap_ = 0;
  if (pending_preset_ > 0) CapAmount(pending_preset_);
  pending_preset_ = 0;
  if (wish_litres_ > 0) CapLitres(wish_litres_);
  if (wish_amount_ > 0) CapAmount(wish_amount_);
  state_ = State::kFuelling;
  run_ms_ = 0;
  running_since_ = now_ms;
  start_ms_ = now_ms;
}

void Dispenser::CapLitres(int64_t litres) {
  if (litres < limit_) {
    limit_ = litres;
    // A litre cap that wins cancels any amount shown in place of the value.
    amount_cap_ = 0;
  }
}

void Dispenser::CapAmount(int64_t amount) {
  const int64_t litres = LitresForAmount(amount, price_);
  if (litres < limit_) {
    limit_ = litres;
    amount_cap_ = amount;
  }
}

// Stopped by an amount, the value display shows the amount itself.
int64_t Dispenser::ValueAt(int64_t litres) const {
  // At an amount's limit the rounded litres may value slightly off it, e.g. 770 at 649 is 49.97
  // for 50.00.
  if (amount_cap_ > 0 && litres >= limit_) return amount_cap_;
  return ValueOf(litres, price_);
}

int64_t Dispenser::FlowMs(int64_t now_ms) const {
  // The banked run plus the current one; running_since_ is -1 while blocked or stopped.
  return run_ms_ + (running_since_ >= 0 ? now_ms - running_since_ : 0);
}

int64_t Dispenser::LimitReachedAt() const {
  if (running_since_ < 0 || flow_ <= 0) return -1;
  // Rounds up so the limit is truly reached: 600 hundredths at a flow_ of 60 hundredths a second
  // needs (600000 + 59) / 60 = 10000 ms.
  const int64_t needed_ms = (limit_ * 1000 + flow_ - 1) / flow_;
  return running_since_ + std::max<int64_t>(0, needed_ms - run_ms_);
}

int64_t Dispenser::NextEventAt() const {
  if (!live()) return -1;
  switch (state_) {
    case State::kIdle:
      return next_customer_ms_;
    case State::kLifted:
      return give_up_ms_;
    case State::kFuelling: {
      // Blocked: the customer leaves give_up_ms after the block began.
      if (running_since_ < 0) return held_since_ + live_.give_up_ms;
      const int64_t reached = LimitReachedAt();
      // The customer hangs up hang_up_ms after the flow stops at its limit; with no flow no event
      // comes.
      return reached < 0 ? -1 : reached + live_.hang_up_ms;
    }
    case State::kFinished:
      return pay_ms_;
  }
  return -1;
}

void Dispenser::RunEvent(int64_t at_ms) {
  switch (state_) {
    case State::kIdle: {
      // A dispenser without nozzles never schedules another customer.
      if (nozzle_count() == 0) {
        next_customer_ms_ = -1;
        return;
      }
      Lift(static_cast<int>(rng_.Uniform(1, nozzle_count())), at_ms);
      // The wishes are set only after Lift, because Lift clears them.
      if (rng_.Uniform(1, 100) <= live_.amount_percent) {
        wish_amount_ = rng_.Uniform(2, 30) * 1000;  // 20.00 to 300.00 in tens
      } else {
        wish_litres_ = rng_.Uniform(live_.min_litres, live_.max_litres);
      }
      return;
    }
    case State::kLifted:
    case State::kFuelling:
      // A lifted customer gives up; a fuelling one has reached the limit or waited blocked too
      // long, so the nozzle is hung up.
      HangUp(at_ms);
      return;
    case State::kFinished:
      Pay(at_ms);
      return;
  }
}

bool Dispenser::Lift(int nozzle, int64_t now_ms) {
  if (scripted() || state_ != State::kIdle || nozzle < 1 ||
      nozzle > nozzle_count())
    return false;
  state_ = State::kLifted;
  nozzle_ = nozzle;
  // Clearing the last sale makes the idle displays read nozzle 0 and zeros if this customer leaves
  // without fuelling.
  last_nozzle_ = 0;
  last_litres_ = last_value_ = 0;
  wish_litres_ = wish_amount_ = 0;
  give_up_ms_ = now_ms + live_.give_up_ms;
  return true;
}

bool Dispenser::HangUp(int64_t now_ms) {
  if (state_ == State::kLifted) {
    // Hung up without fuelling: no record, and the next customer is scheduled.
    state_ = State::kIdle;
    nozzle_ = 0;
    NextCustomer(now_ms);
    return true;
  }
  if (state_ != State::kFuelling) return false;
  // Litres and value freeze at hang-up; the fuelling is recorded only when paid.
  final_litres_ = Litres(now_ms);
  final_value_ = ValueAt(final_litres_);
  running_since_ = -1;
  if (final_litres_ == 0) {
    state_ = State::kIdle;
    nozzle_ = 0;
    NextCustomer(now_ms);
    return true;
  }
  state_ = State::kFinished;
  end_ms_ = now_ms;
  // max keeps the range ordered when max_pay_ms is below min_pay_ms.
  pay_ms_ = now_ms + rng_.Uniform(live_.min_pay_ms,
                                  std::max(live_.min_pay_ms, live_.max_pay_ms));
  return true;
}

bool Dispenser::Pay(int64_t now_ms) {
  if (state_ != State::kFinished) return false;
  // The totalizer takes the litres only now; until then Totalizer adds them on the fly.
  nozzles_[nozzle_ - 1].totalizer += final_litres_;
  Record(nozzle_, final_litres_, final_value_, price_, start_ms_, end_ms_,
         now_ms);
  // The sale stays on the idle displays until the next Lift.
  last_nozzle_ = nozzle_;
  last_litres_ = final_litres_;
  last_value_ = final_value_;
  state_ = State::kIdle;
  nozzle_ = 0;
  NextCustomer(now_ms);
  return true;
}

void Dispenser::Close() {
  closed_ = true;
  // A customer under way still finishes; NextCustomer then sees closed_ and schedules none.
  if (state_ == State::kIdle) next_customer_ms_ = -1;
}

void Dispenser::Record(int nozzle, int64_t litres, int64_t value, int price,
                       int64_t start_ms, int64_t end_ms, int64_t paid_ms) {
  Fuelling f;
  f.address = address_;
  f.nozzle = nozzle;
  if (nozzle >= 1) f.fuel = nozzles_[nozzle - 1].fuel;
  f.litres = litres;
  f.value = value;
  f.price = price;
  f.start_ms = start_ms;
  f.end_ms = end_ms;
  f.paid_ms = paid_ms;
  completed_.push_back(std::move(f));
}

void Dispenser::NextCustomer(int64_t now_ms) {
  if (!live() || closed_) {
    next_customer_ms_ = -1;
    return;
  }
  // Exponential gaps: customers arrive independently of one another.
  const double gap =
      -static_cast<double>(live_.mean_gap_ms) * std::log(1.0 - rng_.Unit());
  next_customer_ms_ =
      now_ms + std::max(live_.min_gap_ms, static_cast<int64_t>(gap));
}

std::string Dispenser::Status() const {
  if (scripted()) return step_.code;
  switch (state_) {
    case State::kIdle:
      return "01";
    case State::kLifted:
    case State::kFuelling:
      return "00";
    case State::kFinished:
      return "02";
  }
  return "01";
}

char Dispenser::ActiveNozzle() const {
  if (scripted()) return step_.nozzle;
  // Idle, the nozzle of the last sale is shown, or 0 after none.
  return static_cast<char>('0' +
                           (state_ == State::kIdle ? last_nozzle_ : nozzle_));
}

int64_t Dispenser::Litres(int64_t now_ms) const {
  if (scripted()) return step_.litres;
  switch (state_) {
    case State::kFuelling:
      // Flow stops at limit_: 10 s at a flow_ of 60 gives 600.
      return std::min(limit_, FlowMs(now_ms) * flow_ / 1000);
    case State::kFinished:
      return final_litres_;
    case State::kIdle:
      return last_litres_;
    // Lifted: nothing has flowed yet.
    default:
      return 0;
  }
}

int64_t Dispenser::Value(int64_t now_ms) const {
  if (scripted()) return step_.value;
  switch (state_) {
    case State::kFuelling:
      return ValueAt(Litres(now_ms));
    case State::kFinished:
      return final_value_;
    case State::kIdle:
      return last_value_;
    default:
      return 0;
  }
}

int64_t Dispenser::Totalizer(int nozzle, int64_t now_ms) const {
  if (nozzle < 1 || nozzle > nozzle_count()) return -1;
  int64_t total = nozzles_[nozzle - 1].totalizer;
  // While fuelling or awaiting payment the active nozzle's litres are added, so the counter moves
  // with the display until Pay folds them in.
  if (!scripted() && nozzle == nozzle_ &&
      (state_ == State::kFuelling || state_ == State::kFinished)) {
    total += Litres(now_ms);
  }
  return total;
}

int64_t TotalizerCounter(int64_t hundredths) {
  // Tenths of a litre, wrapping at eight digits: 123456 hundredths gives 12345.
  return (hundredths / 10) % 100'000'000;
}

bool Dispenser::SetTotalizer(int nozzle, int64_t hundredths) {
  if (nozzle < 1 || nozzle > nozzle_count() || hundredths < 0) return false;
  nozzles_[nozzle - 1].totalizer = hundredths;
  return true;
}

int Dispenser::Price(int nozzle) const {
  if (nozzle < 1 || nozzle > nozzle_count()) return -1;
  return nozzles_[nozzle - 1].price;
}

const std::string& Dispenser::Fuel(int nozzle) const {
  // A static empty string lets an out-of-range nozzle still be answered by reference.
  static const std::string kNone;
  if (nozzle < 1 || nozzle > nozzle_count()) return kNone;
  return nozzles_[nozzle - 1].fuel;
}

std::vector<Fuelling> Dispenser::TakeCompleted() {
  std::vector<Fuelling> out;
  // Swapping hands the fuellings over and leaves completed_ empty, so each is taken once.
  out.swap(completed_);
  return out;
}

}  // namespace stacja::sim
