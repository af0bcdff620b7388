#include "platform/fake/scripted_link.h"

#include <algorithm>

namespace stacja {

void ScriptedLink::Arrive(std::string_view bytes, int64_t delay_ms,
                          int64_t spacing_ms) {
  Schedule(bytes, clock_.MonotonicMs() + delay_ms, spacing_ms);
}

void ScriptedLink::ReplyOnWrite(std::string reply, int64_t delay_ms,
                                int64_t spacing_ms) {
  replies_.push_back({std::move(reply), delay_ms, spacing_ms});
}

void ScriptedLink::Schedule(std::string_view bytes, int64_t first_ms,
                            int64_t spacing_ms) {
  int64_t at = first_ms;
  for (char b : bytes) {
    // After every byte due no later: bytes due together keep their order.
    auto pos =
        std::upper_bound(incoming_.begin(), incoming_.end(), at,
                         [](int64_t t, const Timed& x) { return t < x.at_ms; });
    incoming_.insert(pos, Timed{at, b});
    at += spacing_ms;
  }
}

void ScriptedLink::TakeArrived(size_t max, std::string* out) {
  const int64_t now = clock_.MonotonicMs();
  size_t got = 0;
  while (got < max && !incoming_.empty() && incoming_.front().at_ms <= now) {
    out->push_back(incoming_.front().byte);
    incoming_.pop_front();
    ++got;
  }
}

Status ScriptedLink::Write(std::string_view bytes) {
  if (broken_) return Status::IoError("write: the far end is gone");
  written_.append(bytes);
  if (!replies_.empty()) {
    Reply r = std::move(replies_.front());
    replies_.pop_front();
    Schedule(r.bytes, clock_.MonotonicMs() + r.delay_ms, r.spacing_ms);
  }
  return Status::Ok();
}

Status ScriptedLink::Read(size_t max, int64_t timeout_ms, int64_t gap_ms,
                          std::string* out) {
  if (broken_) return Status::IoError("read: the far end is gone");
  if (max == 0) return Status::Ok();
  const int64_t start = clock_.MonotonicMs();
  const int64_t deadline = start + std::max<int64_t>(timeout_ms, 0);
  // The first byte, waiting up to the time-out.
  if (incoming_.empty() || incoming_.front().at_ms > deadline) {
    clock_.Advance(deadline - start);
    return Status::Ok();
  }
  clock_.Advance(incoming_.front().at_ms - start);
  size_t before = out->size();
  TakeArrived(max, out);
  // Then byte by byte while each comes within the gap.
  while (out->size() - before < max) {
    const int64_t now = clock_.MonotonicMs();
    const int64_t limit = gap_ms <= 0 ? now : std::min(now + gap_ms, deadline);
    if (incoming_.empty() || incoming_.front().at_ms > limit) {
      clock_.Advance(limit - now);
      break;
    }
    clock_.Advance(incoming_.front().at_ms - now);
    TakeArrived(max - (out->size() - before), out);
  }
  return Status::Ok();
}

size_t ScriptedLink::Available() {
  const int64_t now = clock_.MonotonicMs();
  return static_cast<size_t>(
      std::count_if(incoming_.begin(), incoming_.end(),
                    [now](const Timed& t) { return t.at_ms <= now; }));
}

Status ScriptedLink::DiscardOutput() {
  if (broken_) return Status::IoError("discard: the far end is gone");
  ++discards_;
  return Status::Ok();
}

}  // namespace stacja
