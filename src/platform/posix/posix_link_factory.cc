#include "platform/posix/posix_link_factory.h"

#include "platform/posix/serial_link.h"
#include "platform/posix/tcp_link.h"

namespace stacja {

Status PosixLinkFactory::OpenSerial(const std::string& device,
                                    const SerialSettings& settings,
                                    std::unique_ptr<ByteLink>* out,
                                    std::string* warning) {
  return OpenSerialLink(device, settings, out, warning);
}

Status PosixLinkFactory::ConnectTcp(const std::string& host, int port,
                                    std::unique_ptr<ByteLink>* out) {
  return ConnectTcpLink(host, port, out);
}

}  // namespace stacja
