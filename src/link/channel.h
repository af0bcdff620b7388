#ifndef STACJA_LINK_CHANNEL_H_
#define STACJA_LINK_CHANNEL_H_

#include <string>
#include <string_view>

#include "link/context.h"

namespace stacja {

// The dispenser link, addressed by port number 1-9. Serial mode drives a
// local serial device through the serial library; proxy mode carries the
// same bytes over one TCP connection to a serial proxy. The mode is read
// from vat.ini by the first COM_OPEN of the run. No operation throws; on a
// port that is not open they answer false, "" or 0.

// False when port is outside 1-9; the first call of the run decides the
// mode. The buffer sizes are not used.
bool COM_OPEN(LinkContext& rt, int port, int in_size, int out_size);
// Opens the port (true when open already: the settings are then not
// applied). parity: "N", "O", "M" or "E" (anything else: none).
// A port outside 1-9: " za duzy port inicjowany" line, key wait, false. A
// serial device that cannot be opened: key wait (no message), false. Proxy
// mode connects to the proxy of Com<n>IpAddr/Com<n>IpPort ("CLIENT" is
// 127.0.0.1); when that fails the program shows why at rows 7 and 8, waits
// for a key and ends through rt.ControlledExit(kExitProxyUnreachable).
bool COM_INIT(LinkContext& rt, int port, int speed, std::string_view parity,
              int data_bits, int stop_bits);
// Sends text; false when the port is not open.
bool COM_SEND(LinkContext& rt, int port, std::string_view text);
// Exactly n characters; "" when the port is not open.
// Serial: n spaces filled with what arrives until n bytes are there, 15 ms
// pass after a byte with no further byte, or 250 + n ms pass; when fewer
// than n came, the position after the last one (the first when none came)
// is 0x00. Proxy: the bytes the connection has ready, waiting for the first
// one at most until the armed period (WAITPERIOD) ends; the rest stay
// spaces.
std::string COM_READ(LinkContext& rt, int port, int n);
// Received bytes waiting (always 0 in proxy mode).
int COM_COUNT(LinkContext& rt, int port);
// Serial: drops bytes still queued for sending (received ones stay).
bool COM_FLUSH(LinkContext& rt, int port);
// True; flow control stays as the driver has it.
bool COM_HARD(LinkContext& rt, int port, bool on, bool other);
// True when a channel was open on port and is now closed.
bool COM_CLOSE(LinkContext& rt, int port);
// The port's handle: 256 and up for a serial port, 1 in proxy mode, 0 when
// none is open or port is outside 1-9.
int COMHANDLE(LinkContext& rt, int port);
// Whether exchanges on port can reach the bus now. In proxy mode a lost
// connection is made again here, no sooner than its back-off allows (1 s,
// doubling to 30 s); rt.channel says since when it is down and why.
bool LinkReady(LinkContext& rt, int port);
// Opens the dispenser link at start-up, showing "Inicjuję COM<port>": 0
// ready, 1 COM_OPEN failed, 2 COM_INIT failed.
int INIT_COM(LinkContext& rt, int port);

// The one period timer: arms it for n hundredths of a second from now.
bool WAITPERIOD(LinkContext& rt, int hundredths);
// True while the armed period has not ended (midnight included).
bool WAITPERIOD(LinkContext& rt);
// Pauses n milliseconds on the runtime's clock; returns "".
std::string MILLISEC(LinkContext& rt, int ms);

// The program's exit code when the serial proxy cannot be reached.
inline constexpr int kExitProxyUnreachable = 3;

}  // namespace stacja

#endif  // STACJA_LINK_CHANNEL_H_
