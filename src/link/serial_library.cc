#include "link/serial_library.h"

#include <algorithm>
#include <cctype>

#include "link/config.h"

namespace stacja {

namespace {

SerialSlot* Slot(LinkContext& rt, int handle) {
  if (handle == 0) return nullptr;
  for (SerialSlot& s : rt.channel.slots) {
    if (s.handle == handle) return &s;
  }
  return nullptr;
}

// A slot whose device is open, or null with *error saying why not.
SerialSlot* OpenSlot(LinkContext& rt, int handle, Status* error) {
  SerialSlot* s = Slot(rt, handle);
  if (s != nullptr && s->link != nullptr) return s;
  if (error != nullptr) {
    *error =
        Status::IoError("code " + std::to_string(kCommNotOpen) + ": port " +
                        std::to_string(handle) + " is not open");
  }
  return nullptr;
}

void Report(Status* error, int code, const Status& s) {
  if (error != nullptr) {
    *error = s.ok() ? s
                    : Status::IoError("code " + std::to_string(code) + ": " +
                                      s.message());
  }
}

std::string Trimmed(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

std::string SerialDevicePath(LinkContext& rt, std::string_view name) {
  if (name.size() == 4 &&
      std::tolower(static_cast<unsigned char>(name[0])) == 'c' &&
      std::tolower(static_cast<unsigned char>(name[1])) == 'o' &&
      std::tolower(static_cast<unsigned char>(name[2])) == 'm' &&
      name[3] >= '1' && name[3] <= '9') {
    const std::string digit(1, name[3]);
    // Device names are case-sensitive (ttyUSB0): only surrounding blanks go.
    std::string device =
        Trimmed(GETCFGVALUE(rt, "COM" + digit + "_DEVICE").text);
    if (!device.empty()) return device;
    return "/dev/ttyS" + std::to_string(name[3] - '1');
  }
  return std::string(name);
}

const SerialSlot* FindSerialSlot(const LinkContext& rt, int handle) {
  if (handle == 0) return nullptr;
  for (const SerialSlot& s : rt.channel.slots) {
    if (s.handle == handle) return &s;
  }
  return nullptr;
}

std::optional<int> INIT_PORT(LinkContext& rt, std::string_view name, int speed,
                             int data_bits, int parity_code, int stop_bits,
                             int /*buffer_size*/, Status* error) {
  ChannelState& ch = rt.channel;
  auto free_slot =
      std::find_if(ch.slots.begin(), ch.slots.end(),
                   [](const SerialSlot& s) { return s.handle == 0; });
  if (free_slot == ch.slots.end()) {
    Report(error, kCommOpen, Status::IoError("all serial slots are taken"));
    return std::nullopt;
  }
  SerialSlot& slot = *free_slot;
  slot = SerialSlot{};
  slot.handle = ch.next_handle++;
  slot.name = std::string(name);
  slot.settings.speed = speed;
  if (parity_code >= 0 && parity_code <= 3) slot.settings.parity = parity_code;
  slot.settings.data_bits = data_bits;
  slot.settings.stop_bits = stop_bits;

  Status s =
      rt.links == nullptr
          ? Status::NotFound(slot.name + ": no serial devices here")
          : rt.links->OpenSerial(SerialDevicePath(rt, slot.name), slot.settings,
                                 &slot.link, &slot.warning);
  if (!s.ok() || slot.link == nullptr) {
    Report(error, kCommOpen,
           s.ok() ? Status::IoError(slot.name + ": no device") : s);
    // The handle stays spent; the slot serves the next attempt.
    slot = SerialSlot{};
    return 0;
  }
  Report(error, kCommOpen, Status::Ok());
  return slot.handle;
}

bool ISWORKING(LinkContext& rt, int handle) {
  SerialSlot* s = Slot(rt, handle);
  return s != nullptr && s->link != nullptr;
}

int INCHR(LinkContext& rt, int handle, int n, std::string* buffer, Status* error) {
  SerialSlot* s = OpenSlot(rt, handle, error);
  if (s == nullptr || n <= 0) return 0;
  std::string got;
  Status st = s->link->Read(static_cast<size_t>(n), kReadTotalMs + n,
                            kReadIntervalMs, &got);
  Report(error, kCommRead, st);
  if (!st.ok()) return 0;
  if (buffer->size() < static_cast<size_t>(n)) buffer->resize(n, ' ');
  std::copy(got.begin(), got.end(), buffer->begin());
  return static_cast<int>(got.size());
}

bool OUTCHR(LinkContext& rt, int handle, std::string_view text, int /*length*/,
            Status* error) {
  SerialSlot* s = OpenSlot(rt, handle, error);
  if (s == nullptr) return false;
  Status st = s->link->Write(text);
  Report(error, kCommWrite, st);
  return st.ok();
}

int INBUFSIZE(LinkContext& rt, int handle) {
  SerialSlot* s = Slot(rt, handle);
  if (s == nullptr || s->link == nullptr) return 0;
  return static_cast<int>(s->link->Available());
}

bool OUTBUFCLR(LinkContext& rt, int handle, Status* error) {
  SerialSlot* s = OpenSlot(rt, handle, error);
  if (s == nullptr) return false;
  Status st = s->link->DiscardOutput();
  Report(error, kCommPurge, st);
  return st.ok();
}

bool UNINT_PORT(LinkContext& rt, int handle) {
  SerialSlot* s = Slot(rt, handle);
  if (s == nullptr) return false;
  *s = SerialSlot{};  // closes the device
  return true;
}

}  // namespace stacja
