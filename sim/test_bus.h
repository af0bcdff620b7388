#ifndef STACJA_SIM_TEST_BUS_H_
#define STACJA_SIM_TEST_BUS_H_

// The program's end of the line on a virtual clock, for the simulator's
// tests: sends address bytes and frames as the program does and collects
// replies the way it does (until ETX, ACK, NAK or DC4, or the period ends).

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/forecourt.h"
#include "sim/frame.h"

namespace stacja::sim {

class TestBus {
 public:
  explicit TestBus(const ForecourtConfig& config) : forecourt(config, 0) {}

  // The address byte at now, the frame 50 ms later, the reply collected
  // for up to period_ms; a read command gets its closing ACK.
  std::string Exchange(char address, std::string_view text,
                       char terminator = kEtx, int64_t period_ms = 1000) {
    forecourt.Receive(std::string(1, address), now);
    now += 50;
    return Frame(text, terminator, period_ms);
  }

  // As Exchange, timed so that the frame arrives exactly at frame_at.
  std::string ExchangeAt(int64_t frame_at, char address, std::string_view text,
                         char terminator = kEtx) {
    now = frame_at - 50;
    return Exchange(address, text, terminator);
  }

  // A frame without an address byte (the selection stays).
  std::string Frame(std::string_view text, char terminator = kEtx,
                    int64_t period_ms = 1000) {
    frame_at = now;
    forecourt.Receive(CommandFrame(text, terminator), now);
    const std::string reply = Collect(period_ms);
    if (text.size() >= 3 && text[1] == 'A')
      forecourt.Receive(std::string(1, kAck), now);
    return reply;
  }

  // Reads until a terminator or the end of the period; arrivals gets the
  // time of each byte.
  std::string Collect(int64_t period_ms) {
    const int64_t deadline = now + period_ms;
    std::string reply;
    arrivals.clear();
    for (;;) {
      const int64_t next = forecourt.NextOutputAt();
      if (next < 0 || next > deadline) {
        now = deadline;
        return reply;
      }
      now = std::max(now, next);
      for (char c : forecourt.TakeOutput(now)) {
        reply += c;
        arrivals.push_back(now);
      }
      const char last = reply.empty() ? 0 : reply.back();
      if (last == kEtx || last == kAck || last == kNak || last == kDc4)
        return reply;
    }
  }

  Forecourt forecourt;
  int64_t now = 0;
  int64_t frame_at = 0;           // when the last frame was sent
  std::vector<int64_t> arrivals;  // of the bytes of the last reply
};

// Reply-frame helpers for expectations.
inline std::string Reply(char letter, std::string_view data) {
  return ReplyFrame(letter, data);
}
inline const std::string kAckReply(1, kAck);
inline const std::string kNakReply(1, kNak);

}  // namespace stacja::sim

#endif  // STACJA_SIM_TEST_BUS_H_
