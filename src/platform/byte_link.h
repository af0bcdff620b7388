#ifndef STACJA_PLATFORM_BYTE_LINK_H_
#define STACJA_PLATFORM_BYTE_LINK_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace stacja {

// A byte stream to the dispenser bus: a serial device or a TCP connection
// to a serial proxy. Every wait is bounded by the caller's time-out and
// blocks in the kernel (or, for the fake bus, in virtual time).
class ByteLink {
 public:
  virtual ~ByteLink() = default;

  // Writes all of bytes (a serial write gives up after its own time-out,
  // which counts as written).
  virtual Status Write(std::string_view bytes) = 0;
  // Waits up to timeout_ms for at least one byte and returns up to max
  // bytes that are there, without waiting for more than gap_ms after the
  // last one (0: take only what is there); the whole read ends timeout_ms
  // after it began at the latest. Appends to *out. Empty on a time-out;
  // IoError when the link is gone.
  virtual Status Read(size_t max, int64_t timeout_ms, int64_t gap_ms, std::string* out) = 0;
  // Bytes received and waiting to be read.
  virtual size_t Available() = 0;
  // Drops bytes still queued for sending; received bytes are kept.
  virtual Status DiscardOutput() = 0;
};

// Line settings of a serial device.
struct SerialSettings {
  int speed = 9600;
  int data_bits = 8;
  int parity = 0;     // 0 none, 1 odd, 2 mark, 3 even
  int stop_bits = 1;  // 1, 2 (anything else: one and a half, which termios lacks)
};

// Where links come from: the real devices and network, or the fake bus.
class LinkFactory {
 public:
  virtual ~LinkFactory() = default;
  // Opens a serial device with these settings. A device that exists but
  // refuses a setting (a pty cannot do 7 bits or parity) is opened all the
  // same and *warning gets a note of it.
  virtual Status OpenSerial(const std::string& device, const SerialSettings& settings,
                            std::unique_ptr<ByteLink>* out, std::string* warning) = 0;
  // Connects to host:port over TCP.
  virtual Status ConnectTcp(const std::string& host, int port, std::unique_ptr<ByteLink>* out) = 0;
};

}  // namespace stacja

#endif  // STACJA_PLATFORM_BYTE_LINK_H_
