#ifndef STACJA_LINK_CHANNEL_STATE_H_
#define STACJA_LINK_CHANNEL_STATE_H_

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/byte_link.h"

namespace stacja {

// One slot of the serial port library.
struct SerialSlot {
  int handle = 0;  // 0: free
  std::string name = "COM1";
  SerialSettings settings;
  std::unique_ptr<ByteLink> link;  // null while the device is not open
  // What the device could not take of the settings (a pseudo-terminal keeps
  // 8 data bits and no parity); empty when it took them all.
  std::string warning;
};

// The dispenser link's state for the whole run.
struct ChannelState {
  // Handle of the open channel per port number 1..9 (0: none). Serial
  // handles come from the library (256 and up); proxy mode uses 1.
  std::array<int, 10> ports{};
  // Proxy mode, fixed by the first COM_OPEN of the run.
  std::optional<bool> proxy;
  // Proxy mode: the one connection that serves every port.
  std::unique_ptr<ByteLink> connection;
  std::string SADDRESS;
  int NPORT = 0;
  // The serial library: 20 slots and the handle counter.
  std::array<SerialSlot, 20> slots;
  int next_handle = 256;
  // Why the link could not be opened last time ("" once it is open): the
  // device and the system's reason.
  std::string failure;
  // Proxy mode: the connection was lost (or a reconnection failed) and not
  // made again. Reconnections are tried no sooner than next_try_ms
  // (monotonic), the wait doubling from 1 s up to 30 s.
  bool proxy_down = false;
  std::string down_since;  // time of day the connection was lost, "hh:mm:ss"
  int64_t next_try_ms = 0;
  int64_t retry_wait_ms = 0;
  // Replies are taken only with a right checksum (vat.ini ReplyChecksum,
  // read when the link is opened; "NO" turns the check off).
  bool reply_checksum = true;
  // The one period timer, in seconds since midnight.
  double period_start = 0;
  double period_end = 0;
};

}  // namespace stacja

#endif  // STACJA_LINK_CHANNEL_STATE_H_
