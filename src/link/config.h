#ifndef STACJA_LINK_CONFIG_H_
#define STACJA_LINK_CONFIG_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/context.h"

namespace stacja {

// The settings that differ between the station's computers live in vat.ini
// in the working directory: a section per computer (named by COMPUTERNAME)
// and the common section "System" for keys a computer's own section leaves
// out or empty. The program never writes the file; it only creates it empty
// when it is missing.

// An INI file as read: lines end at CR (LF bytes are dropped), so a last
// line without CR is not read. Names and values are kept exactly as written:
// spaces around a name or around "=" belong to the name or the value.
class TINIFILE {
 public:
  // Reads file_name (its name looked for in any case; created empty when
  // there is none).
  static TINIFILE New(const std::string& file_name);
  // The same from the file's bytes.
  static TINIFILE Parse(std::string_view bytes);

  // The value of the first key entry named key (letter case aside) in the
  // first section named section; section "" means the entries before the
  // first section line. No value when the section or the key is missing.
  std::optional<std::string> ReadString(std::string_view section,
                                        std::string_view key) const;

  const std::string& FileName() const { return file_name_; }

 private:
  struct Entry {
    bool comment;      // a ";" line: never matched
    std::string name;  // the key, or the whole comment line
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };

  void AddLine(std::string_view line);

  std::string file_name_;
  std::vector<Entry> loose_;  // before the first section line
  std::vector<Section> sections_;
};

// The result of a lookup.
struct CfgValue {
  // False when neither the computer's section nor "System" holds the key.
  bool found = false;
  // The value as written in the file.
  std::string text;
  // Number keys: the leading decimal number of text, 0 when it has none.
  // A number key that is not found stays 0 with found false: callers tell
  // "missing" from "0" by found (a missing proxy port is reported as such
  // instead of connecting to port 0).
  long number = 0;
};

// The value of a logical key (SERPROXY_MODE, COM1_ADDR, COM1_PORT,
// COM2_ADDR, COM2_PORT, PRINTERNAME, PRINTERTYPE, COM1_DEVICE..COM9_DEVICE,
// PDF_STYLE, LPT1_DEVICE, LPT2_DEVICE, TANK_WATER_MAX, TANK_PRODUCT_MIN)
// looked up in section (default: the COMPUTERNAME environment variable, ""
// when unset), then, when missing there or blank, in "System". The file is
// read afresh on every lookup. A logical key outside that list is a
// programming error the tester must see: the program shows the key, waits
// for a key press and ends through rt.ControlledExit(kExitUnknownKey).
CfgValue GETCFGVALUE(LinkContext& rt, std::string_view logical_key);
CfgValue GETCFGVALUE(LinkContext& rt, std::string_view logical_key,
                     std::string_view section);

// The n-th entry (1-based) of a list of levels separated by commas or
// semicolons ("80,,120", the tank alarm keys); < 0 when missing or empty.
double LevelListEntry(std::string_view list, int n);

// The program's exit code after an unknown configuration key.
inline constexpr int kExitUnknownKey = 1;

}  // namespace stacja

#endif  // STACJA_LINK_CONFIG_H_
