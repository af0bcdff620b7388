#ifndef STACJA_LINK_SERIAL_LIBRARY_H_
#define STACJA_LINK_SERIAL_LIBRARY_H_

#include <optional>
#include <string>
#include <string_view>

#include "link/context.h"
#include "platform/status.h"

namespace stacja {

// The serial port library under the channel: 20 slots, each a serial port
// known by a handle number. Handles come from a counter that starts at 256
// and grows on every INIT_PORT that finds a free slot, so they are never 0
// and never reused within a run. The state lives in rt.channel.
//
// Operations answer with what the channel needs (a count, a logical) and
// never throw; why one failed goes to *error when given, as a Status whose
// message starts with the library's error code:
enum CommErrorCode {
  kCommNotOpen = 7,  // read, write, purge or queue count on a closed port
  kCommOpen = 8,     // the device could not be opened with its settings
  kCommWrite = 9,
  kCommRead = 10,
  kCommPurge = 12,
};

// Time-outs of the serial device: a read ends 15 ms after a byte with no
// further byte, and at the latest 250 ms plus 1 ms per byte asked for; a
// write gives up after 250 ms plus 1 ms per byte (the link does that).
inline constexpr int kReadIntervalMs = 15;
inline constexpr int kReadTotalMs = 250;

// Takes the first free slot and a new handle and opens the device name with
// speed, data bits, parity code (0 none, 1 odd, 2 mark, 3 even; any other
// leaves it at none) and stop bits (1, 2; anything else one and a half).
// buffer_size has no effect. Returns the handle; 0 when the device could
// not be opened (its slot is freed again, so failed attempts never use the
// library up; the handle number stays spent); nothing at all when all 20
// slots are taken.
std::optional<int> INIT_PORT(LinkContext& rt, std::string_view name, int speed,
                             int data_bits, int parity_code, int stop_bits,
                             int buffer_size, Status* error = nullptr);
// True when handle names an open port.
bool ISWORKING(LinkContext& rt, int handle);
// Reads up to n bytes into the start of *buffer (grown to n when shorter),
// waiting as the time-outs above say; returns how many came (0 for a
// handle not in the table, or on a read error).
int INCHR(LinkContext& rt, int handle, int n, std::string* buffer,
          Status* error = nullptr);
// Writes the whole text (length is not used). True when written; a write
// that runs out of time counts as written.
bool OUTCHR(LinkContext& rt, int handle, std::string_view text, int length,
            Status* error = nullptr);
// Bytes waiting in the receive queue (0 for a handle not in the table).
int INBUFSIZE(LinkContext& rt, int handle);
// Discards the transmit queue; false for a handle not in the table.
bool OUTBUFCLR(LinkContext& rt, int handle, Status* error = nullptr);
// Closes the device and frees the slot; false for a handle not in the
// table. The descriptor is released whatever the system says on closing.
bool UNINT_PORT(LinkContext& rt, int handle);

// The device behind a library name: "com1".."com9" (any case) are the
// device set by Com<n>Device in vat.ini, else /dev/ttyS<n-1>; any other
// name is a device path as it stands.
std::string SerialDevicePath(LinkContext& rt, std::string_view name);

// The slot of handle, or null.
const SerialSlot* FindSerialSlot(const LinkContext& rt, int handle);

}  // namespace stacja

#endif  // STACJA_LINK_SERIAL_LIBRARY_H_
