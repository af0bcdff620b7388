// vat.ini made of the input: parsed from its bytes, and every logical key
// looked up through the file as the program does (a computer's section,
// then "System"; number keys read as numbers).

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "console/headless_console.h"
#include "link/config.h"
#include "link/context.h"
#include "platform/fake/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static stacja::ScopedStationDir dir;  // the working directory, once
  static stacja::HeadlessConsole h;
  static stacja::LinkContext rt(h.console, h.clock);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  stacja::TINIFILE ini = stacja::TINIFILE::Parse(bytes);
  // A section and a key named by the input's first line, if it has one.
  const std::string_view first = bytes.substr(0, bytes.find('\r'));
  const size_t eq = first.find('=');
  (void)ini.ReadString(first.substr(0, eq), eq == first.npos ? "" : first.substr(eq + 1));
  (void)ini.ReadString("System", "SerProxy");

  {
    std::ofstream out("vat.ini", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  for (const char* key : {"SERPROXY_MODE", "COM1_ADDR", "COM1_PORT", "COM2_ADDR", "COM2_PORT",
                          "PRINTERNAME", "PRINTERTYPE", "COM1_DEVICE", "COM9_DEVICE"}) {
    (void)stacja::GETCFGVALUE(rt, key, "STACJA1");
  }
  return 0;
}
