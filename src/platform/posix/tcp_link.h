#ifndef STACJA_PLATFORM_POSIX_TCP_LINK_H_
#define STACJA_PLATFORM_POSIX_TCP_LINK_H_

#include <memory>
#include <string>

#include "platform/byte_link.h"

namespace stacja {

// Resolves host (a name or dotted numbers) and connects to port over TCP,
// giving up after kConnectTimeoutMs per address. A failure's message is the
// system's own text, with the port where it helps ("port 5001: Connection
// refused", "Name or service not known").
Status ConnectTcpLink(const std::string& host, int port,
                      std::unique_ptr<ByteLink>* out);

// The serial proxy normally runs on the same computer; an address that does
// not answer within this time is not going to.
inline constexpr int kConnectTimeoutMs = 5000;

}  // namespace stacja

#endif  // STACJA_PLATFORM_POSIX_TCP_LINK_H_
