#ifndef STACJA_PLATFORM_POSIX_POSIX_LINK_FACTORY_H_
#define STACJA_PLATFORM_POSIX_POSIX_LINK_FACTORY_H_

#include "platform/byte_link.h"

namespace stacja {

// The real links: serial devices through termios, TCP through the
// system's sockets.
class PosixLinkFactory : public LinkFactory {
 public:
  Status OpenSerial(const std::string& device, const SerialSettings& settings,
                    std::unique_ptr<ByteLink>* out,
                    std::string* warning) override;
  Status ConnectTcp(const std::string& host, int port,
                    std::unique_ptr<ByteLink>* out) override;
};

}  // namespace stacja

#endif  // STACJA_PLATFORM_POSIX_POSIX_LINK_FACTORY_H_
