/*
 * Builds and reads the byte frames of the dispenser bus: a one-byte XOR checksum written in hex,
 * command and reply frames wrapped in STX and a terminator, fixed-width decimal fields that
 * saturate, a strict digit parser, and a readable rendering of raw bytes for traces.
 */
#include "sim/frame.h"

namespace stacja::sim {

std::string Checksum(std::string_view text) {
  // Bytes are XORed as unsigned values, so "0AA" gives 0x30 ^ 0x41 ^ 0x41 = 0x30, written as "30".
  unsigned x = 0;
  for (char c : text) x ^= static_cast<unsigned char>(c);
  static constexpr char kHex[] = "0123456789ABCDEF";
  return {kHex[(x >> 4) & 0xF], kHex[x & 0xF]};
}

std::string CommandFrame(std::string_view text, char terminator) {
  std::string frame(1, kStx);
  frame += text;
  frame += Checksum(text);
  frame += terminator;
  return frame;
}

std::string ReplyFrame(char letter, std::string_view data) {
  // The checksum covers the station character and the letter as well as the data, but never STX.
  std::string text{kStation, letter};
  text += data;
  return std::string(1, kStx) + text + Checksum(text) + kEtx;
}

std::string Digits(int64_t value, int width) {
  std::string out(width, '0');
  // Zero and negative values both leave the zero-filled string.
  if (value <= 0) return out;
  for (int i = width - 1; i >= 0; --i) {
    if (value == 0) return out;
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  // Digits still left in value mean it did not fit: 1000000 in width 6 leaves 1 after six digits,
  // so the result is 999999.
  return value == 0 ? out : std::string(width, '9');
}

std::optional<int64_t> ParseDigits(std::string_view text) {
  // Eighteen digits always stay below the int64_t maximum, so the accumulation cannot overflow.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    switch (c) {
      case kStx:
        out += "<STX>";
        break;
      case kEtx:
        out += "<ETX>";
        break;
      case kAck:
        out += "<ACK>";
        break;
      case kDc4:
        out += "<DC4>";
        break;
      case kNak:
        out += "<NAK>";
        break;
      case kEtb:
        out += "<ETB>";
        break;
      default: {
        const auto u = static_cast<unsigned char>(c);
        // '<' is escaped too, so a literal '<' cannot be mistaken for the start of a spelled-out
        // control name.
        if (u >= 0x20 && u < 0x7F && c != '<') {
          out += c;
        } else {
          static constexpr char kHex[] = "0123456789ABCDEF";
          out += "<x";
          out += kHex[u >> 4];
          out += kHex[u & 0xF];
          out += '>';
        }
      }
    }
  }
  return out;
}

}  // namespace stacja::sim
