#ifndef STACJA_PLATFORM_POSIX_SERIAL_LINK_H_
#define STACJA_PLATFORM_POSIX_SERIAL_LINK_H_

#include <memory>
#include <string>

#include "platform/byte_link.h"

namespace stacja {

// A serial device driven through termios in raw mode: the four line
// settings, the receiver on, modem lines ignored (CLOCAL), no software flow
// control (the bus carries binary checksums); hardware flow control stays
// as the driver has it. Opened for exclusive use (TIOCEXCL).
//
// A device that takes the settings but keeps others (a pseudo-terminal
// always keeps 8 data bits and no parity) is opened all the same; the
// settings are read back and *warning says what differs.
Status OpenSerialLink(const std::string& device, const SerialSettings& settings,
                      std::unique_ptr<ByteLink>* out, std::string* warning);

// "9600 7E2" for a setting (parity letters N, O, M, E; 1.5 stop bits "1.5").
std::string DescribeSettings(const SerialSettings& settings);

}  // namespace stacja

#endif  // STACJA_PLATFORM_POSIX_SERIAL_LINK_H_
