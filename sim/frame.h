#ifndef STACJA_SIM_FRAME_H_
#define STACJA_SIM_FRAME_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stacja::sim {

// Control bytes of the dispenser bus.
inline constexpr char kStx = '\x02';
inline constexpr char kEtx = '\x03';
inline constexpr char kAck = '\x06';
inline constexpr char kDc4 = '\x14';
inline constexpr char kNak = '\x15';
inline constexpr char kEtb = '\x17';
// The station character that follows STX in every frame and reply.
inline constexpr char kStation = '0';

// XOR of the bytes of text as two upper-case hex digits ("" gives "00").
std::string Checksum(std::string_view text);

// STX + text + Checksum(text) + terminator: a command frame as the program
// sends it (text starts with the station character).
std::string CommandFrame(std::string_view text, char terminator);

// A device's answer to a read command: STX, the station character, letter,
// data, the checksum of those three, ETX.
std::string ReplyFrame(char letter, std::string_view data);

// value as exactly width decimal digits with leading zeros; a negative value
// gives zeros and a value too wide gives nines (what a display saturates to).
std::string Digits(int64_t value, int width);

// The value of text made only of decimal digits (at most 18); nullopt when
// text is empty or holds anything else.
std::optional<int64_t> ParseDigits(std::string_view text);

// Bytes with control characters spelled out ("<STX>0A0170<ETX>"), and other
// bytes outside printable ASCII as "<xNN>", for traces and test messages.
std::string Printable(std::string_view bytes);

}  // namespace stacja::sim

#endif  // STACJA_SIM_FRAME_H_
