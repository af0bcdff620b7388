#ifndef STACJA_PLATFORM_FAKE_FAKE_LINK_FACTORY_H_
#define STACJA_PLATFORM_FAKE_FAKE_LINK_FACTORY_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/byte_link.h"

namespace stacja {

// Links for tests: each serial device name and each host:port is served by
// whatever the test plugs in (a scripted link, the forecourt simulator);
// everything else is missing, as on a computer without that device or
// proxy. Records every opening.
class FakeLinkFactory : public LinkFactory {
 public:
  using SerialOpener = std::function<Status(
      const SerialSettings&, std::unique_ptr<ByteLink>*, std::string* warning)>;
  using TcpConnector = std::function<Status(std::unique_ptr<ByteLink>*)>;

  // Serves device with opener (the one plugged in last wins).
  void AddSerial(const std::string& device, SerialOpener opener);
  // Serves device with one shared link: every opening gets a handle on it,
  // so the test keeps the link (and its script) after the program closes
  // its end. warning: what the device says it could not take.
  void AddSerial(const std::string& device, std::shared_ptr<ByteLink> link,
                 std::string warning = "");
  void AddTcp(const std::string& host, int port, TcpConnector connector);
  void AddTcp(const std::string& host, int port,
              std::shared_ptr<ByteLink> link);

  struct Opening {
    std::string target;       // device, or "host:port"
    SerialSettings settings;  // serial only
    bool ok;
  };
  const std::vector<Opening>& openings() const { return openings_; }
  // Handles given out on shared links and not yet closed.
  int open_links() const { return *open_links_; }

  Status OpenSerial(const std::string& device, const SerialSettings& settings,
                    std::unique_ptr<ByteLink>* out,
                    std::string* warning) override;
  Status ConnectTcp(const std::string& host, int port,
                    std::unique_ptr<ByteLink>* out) override;

 private:
  std::unique_ptr<ByteLink> Share(std::shared_ptr<ByteLink> link);

  std::map<std::string, SerialOpener> serial_;
  std::map<std::string, TcpConnector> tcp_;
  std::vector<Opening> openings_;
  std::shared_ptr<int> open_links_ = std::make_shared<int>(0);
};

}  // namespace stacja

#endif  // STACJA_PLATFORM_FAKE_FAKE_LINK_FACTORY_H_
