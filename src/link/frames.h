#ifndef STACJA_LINK_FRAMES_H_
#define STACJA_LINK_FRAMES_H_

#include <string>
#include <string_view>

#include "link/context.h"

namespace stacja {

// Control bytes of the dispenser bus.
inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr char kEtb = 0x17;
inline constexpr char kAck = 0x06;
inline constexpr char kNak = 0x15;
inline constexpr char kDc4 = 0x14;

// Two upper-case hexadecimal digits of the XOR of every character of text
// (the station character and the command text).
std::string CHECKSUM(std::string_view text);

// STX + "0" + command + checksum + terminator.
std::string Frame(std::string_view command, char terminator);

// The fixed frames, checksums in place.
inline constexpr std::string_view kFrameAA = "\x02" "0AA30\x17";
inline constexpr std::string_view kFrameAI = "\x02" "0AI38\x03";
inline constexpr std::string_view kFrameAC = "\x02" "0AC32\x03";
inline constexpr std::string_view kFrameAD = "\x02" "0AD35\x03";
inline constexpr std::string_view kFrameB0 = "\x02" "0B042\x03";
inline constexpr std::string_view kFrameB1 = "\x02" "0B143\x03";
inline constexpr std::string_view kFrameAG = "\x02" "0AG36\x17";

// Longest reply worth collecting once the period is over: far above any
// real reply, so that only a device that never stops sending is cut off.
inline constexpr size_t kSaneReplyLength = 128;

// Collects a reply on port until a terminator (ACK, NAK, DC4, ETX) or the
// end of the armed period; bytes already waiting are taken even after a
// terminator or after the period, up to kSaneReplyLength once the period
// is over (a device flooding the line cannot keep the collection going).
std::string CollectReply(LinkContext& rt, int port);

// One exchange: the address byte, a 50 ms pause, the frame, a period of
// hundredths, the collected reply, and the closing ACK when asked for.
std::string Exchange(LinkContext& rt, int port, std::string_view address, std::string_view frame,
                     int hundredths, bool closing_ack);

// True when a reply begins with ACK.
inline bool Accepted(std::string_view reply) { return !reply.empty() && reply[0] == kAck; }

}  // namespace stacja

#endif  // STACJA_LINK_FRAMES_H_
