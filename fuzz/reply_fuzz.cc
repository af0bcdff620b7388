// A dispenser's reply made of the input: collected on a scripted serial
// line as an exchange collects it (the first byte sets the spacing of the
// rest), then read as a nozzle, litres and value reading; the same pieces
// also take the raw input.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/headless_console.h"
#include "link/channel.h"
#include "link/commands.h"
#include "link/context.h"
#include "link/frames.h"
#include "platform/fake/fake_link_factory.h"
#include "platform/fake/scripted_link.h"
#include "platform/fake/temp_dir.h"

namespace {

void ReadReply(std::string_view reply) {
  (void)stacja::Accepted(reply);
  (void)stacja::CHECKSUM(reply);
  (void)stacja::ReadingOf(reply, 'I', 1);
  if (auto litres = stacja::ReadingOf(reply, 'C', 6)) (void)stacja::LITROW(*litres);
  if (auto value = stacja::ReadingOf(reply, 'D', 6)) (void)stacja::WARTOSCL(*value);
  (void)stacja::LITROW(reply);
  (void)stacja::WARTOSCL(reply);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static stacja::ScopedStationDir dir;  // the working directory, once
  static stacja::HeadlessConsole h;
  static stacja::LinkContext rt(h.console, h.clock);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ReadReply(bytes);
  if (bytes.empty()) return 0;

  // A factory of its own for each input: it records every opening.
  stacja::FakeLinkFactory links;
  rt.links = &links;
  auto far_end = std::make_shared<stacja::ScriptedLink>(h.clock);
  links.AddSerial("/dev/ttyS0", far_end);
  const bool open = stacja::COM_OPEN(rt, 1, 1000, 1000);
  if (open && stacja::COM_INIT(rt, 1, 9600, "E", 7, 2)) {
    // After the address byte and the 50 ms pause, spaced 0-7 ms apart.
    far_end->Arrive(bytes.substr(1), 50, bytes[0] & 7);
    ReadReply(stacja::Exchange(rt, 1, "a", stacja::kFrameAC, 100, /*closing_ack=*/true));
  }
  if (open) stacja::COM_CLOSE(rt, 1);
  rt.links = nullptr;
  return 0;
}
