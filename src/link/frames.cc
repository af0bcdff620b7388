#include "link/frames.h"

#include <cstdio>

#include "link/channel.h"

namespace stacja {

std::string CHECKSUM(std::string_view text) {
  unsigned x = 0;
  for (unsigned char ch : text) x ^= ch;
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02X", x & 0xFF);
  return buf;
}

std::string Frame(std::string_view command, char terminator) {
  std::string text = "0" + std::string(command);
  return std::string(1, kStx) + text + CHECKSUM(text) + std::string(1, terminator);
}

namespace {

bool IsTerminator(const std::string& last) {
  if (last.size() != 1) return false;
  char c = last[0];
  return c == kAck || c == kNak || c == kDc4 || c == kEtx;
}

}  // namespace

std::string CollectReply(LinkContext& rt, int port) {
  std::string reply, last;
  if (COMHANDLE(rt, port) == 0) {
    // Nothing can arrive on a port that is not open: the exchange takes its
    // period all the same, asleep rather than asking again and again.
    double left = rt.channel.period_end - rt.clock.Now().SecondsOfDay();
    if (left < -43200) left += 86400;  // armed before midnight
    if (left > 0) rt.clock.SleepMs(static_cast<int64_t>(left * 1000 + 0.5));
    return reply;
  }
  while (true) {
    bool in_period = WAITPERIOD(rt);
    bool waiting = COM_COUNT(rt, port) > 0 && (in_period || reply.size() < kSaneReplyLength);
    if (!waiting && (IsTerminator(last) || !in_period)) break;
    last = COM_READ(rt, port, 1);
    reply += last;
  }
  return reply;
}

std::string Exchange(LinkContext& rt, int port, std::string_view address, std::string_view frame,
                     int hundredths, bool closing_ack) {
  COM_SEND(rt, port, address);
  MILLISEC(rt, 50);
  COM_SEND(rt, port, frame);
  WAITPERIOD(rt, hundredths);
  std::string reply = CollectReply(rt, port);
  if (closing_ack) COM_SEND(rt, port, std::string(1, kAck));
  return reply;
}

}  // namespace stacja
