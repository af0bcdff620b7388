#include "platform/fake/fake_link_factory.h"

namespace stacja {

namespace {

// The program's end of a shared link; closing it leaves the link alone.
class SharedLinkHandle : public ByteLink {
 public:
  SharedLinkHandle(std::shared_ptr<ByteLink> link, std::shared_ptr<int> count)
      : link_(std::move(link)), count_(std::move(count)) {
    ++*count_;
  }
  ~SharedLinkHandle() override { --*count_; }

  Status Write(std::string_view bytes) override { return link_->Write(bytes); }
  Status Read(size_t max, int64_t timeout_ms, int64_t gap_ms,
              std::string* out) override {
    return link_->Read(max, timeout_ms, gap_ms, out);
  }
  size_t Available() override { return link_->Available(); }
  Status DiscardOutput() override { return link_->DiscardOutput(); }

 private:
  std::shared_ptr<ByteLink> link_;
  std::shared_ptr<int> count_;
};

std::string TcpTarget(const std::string& host, int port) {
  return host + ":" + std::to_string(port);
}

}  // namespace

std::unique_ptr<ByteLink> FakeLinkFactory::Share(
    std::shared_ptr<ByteLink> link) {
  return std::make_unique<SharedLinkHandle>(std::move(link), open_links_);
}

void FakeLinkFactory::AddSerial(const std::string& device,
                                SerialOpener opener) {
  serial_[device] = std::move(opener);
}

void FakeLinkFactory::AddSerial(const std::string& device,
                                std::shared_ptr<ByteLink> link,
                                std::string warning) {
  AddSerial(device, [this, link, warning](const SerialSettings&,
                                          std::unique_ptr<ByteLink>* out,
                                          std::string* w) {
    *out = Share(link);
    if (w != nullptr) *w = warning;
    return Status::Ok();
  });
}

void FakeLinkFactory::AddTcp(const std::string& host, int port,
                             TcpConnector connector) {
  tcp_[TcpTarget(host, port)] = std::move(connector);
}

void FakeLinkFactory::AddTcp(const std::string& host, int port,
                             std::shared_ptr<ByteLink> link) {
  AddTcp(host, port, [this, link](std::unique_ptr<ByteLink>* out) {
    *out = Share(link);
    return Status::Ok();
  });
}

Status FakeLinkFactory::OpenSerial(const std::string& device,
                                   const SerialSettings& settings,
                                   std::unique_ptr<ByteLink>* out,
                                   std::string* warning) {
  if (warning != nullptr) warning->clear();
  auto it = serial_.find(device);
  Status s = it == serial_.end()
                 ? Status::NotFound(device + ": No such file or directory")
                 : it->second(settings, out, warning);
  openings_.push_back({device, settings, s.ok()});
  return s;
}

Status FakeLinkFactory::ConnectTcp(const std::string& host, int port,
                                   std::unique_ptr<ByteLink>* out) {
  auto it = tcp_.find(TcpTarget(host, port));
  Status s = it == tcp_.end() ? Status::IoError("port " + std::to_string(port) +
                                                ": Connection refused")
                              : it->second(out);
  openings_.push_back({TcpTarget(host, port), {}, s.ok()});
  return s;
}

}  // namespace stacja
