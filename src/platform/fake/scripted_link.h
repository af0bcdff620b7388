#ifndef STACJA_PLATFORM_FAKE_SCRIPTED_LINK_H_
#define STACJA_PLATFORM_FAKE_SCRIPTED_LINK_H_

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/byte_link.h"
#include "platform/fake/fake_clock.h"

namespace stacja {

// A link whose far end is a script on virtual time: bytes arrive at given
// moments, or a given time after the program's writes. Reads wait on the
// fake clock exactly as long as the real link would (for the first byte up
// to the time-out, then gap by gap), so a test sees the same schedule as a
// station does, instantly.
class ScriptedLink : public ByteLink {
 public:
  explicit ScriptedLink(FakeClock& clock) : clock_(clock) {}

  // bytes arrive delay_ms from now, one every spacing_ms (0: all at once).
  void Arrive(std::string_view bytes, int64_t delay_ms = 0,
              int64_t spacing_ms = 0);
  // The answer to the next write not yet answered: its bytes arrive
  // delay_ms after that write, one every spacing_ms.
  void ReplyOnWrite(std::string reply, int64_t delay_ms = 0,
                    int64_t spacing_ms = 0);
  // From now on the far end is gone: reads and writes fail at once.
  void Break() { broken_ = true; }

  // Everything the program wrote.
  const std::string& written() const { return written_; }
  int discards() const { return discards_; }
  // Bytes arrived or scheduled and not yet read.
  size_t unread() const { return incoming_.size(); }

  Status Write(std::string_view bytes) override;
  Status Read(size_t max, int64_t timeout_ms, int64_t gap_ms,
              std::string* out) override;
  size_t Available() override;
  Status DiscardOutput() override;

 private:
  struct Timed {
    int64_t at_ms;  // monotonic time of arrival
    char byte;
  };
  struct Reply {
    std::string bytes;
    int64_t delay_ms;
    int64_t spacing_ms;
  };

  void Schedule(std::string_view bytes, int64_t first_ms, int64_t spacing_ms);
  // Moves arrived bytes to *out while fewer than max are there.
  void TakeArrived(size_t max, std::string* out);

  FakeClock& clock_;
  std::deque<Timed> incoming_;  // in order of arrival
  std::deque<Reply> replies_;
  std::string written_;
  int discards_ = 0;
  bool broken_ = false;
};

}  // namespace stacja

#endif  // STACJA_PLATFORM_FAKE_SCRIPTED_LINK_H_
