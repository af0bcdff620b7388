#include "tests/support/sim_link.h"

#include <algorithm>

namespace stacja {

void SimLink::Take() {
  const int64_t now = clock_.MonotonicMs();
  forecourt_.Advance(now);
  pending_ += forecourt_.TakeOutput(now);
}

Status SimLink::Write(std::string_view bytes) {
  written_.append(bytes);
  forecourt_.Receive(bytes, clock_.MonotonicMs());
  return Status::Ok();
}

Status SimLink::Read(size_t max, int64_t timeout_ms, int64_t gap_ms, std::string* out) {
  out->clear();
  const int64_t deadline = clock_.MonotonicMs() + std::max<int64_t>(timeout_ms, 0);
  Take();
  while (pending_.empty()) {
    const int64_t next = forecourt_.NextOutputAt();
    const int64_t now = clock_.MonotonicMs();
    if (next < 0 || next > deadline) {
      clock_.Advance(deadline - now);
      Take();
      break;
    }
    clock_.Advance(std::max<int64_t>(next - now, 0));
    Take();
  }
  // After the first byte, keep taking while more arrive within the gap.
  while (!pending_.empty() && pending_.size() < max && gap_ms > 0) {
    const int64_t next = forecourt_.NextOutputAt();
    const int64_t now = clock_.MonotonicMs();
    if (next < 0 || next > now + gap_ms) break;
    clock_.Advance(std::max<int64_t>(next - now, 0));
    Take();
  }
  size_t n = std::min(max, pending_.size());
  *out = pending_.substr(0, n);
  pending_.erase(0, n);
  return Status::Ok();
}

size_t SimLink::Available() {
  Take();
  return pending_.size();
}

}  // namespace stacja
