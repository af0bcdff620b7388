#include "link/config.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/cp852.h"
#include "platform/file_names.h"

namespace stacja {

namespace {

constexpr size_t kBlockSize = 256;

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && Cp852Upper(a) == Cp852Upper(b);
}

bool Blank(std::string_view s, bool tabs_too) {
  for (char ch : s) {
    if (ch != ' ' && !(tabs_too && ch == '\t')) return false;
  }
  return true;
}

// The name under which file_name exists in its directory, in any case;
// empty when there is none.
std::string FindAnyCase(const std::string& file_name) {
  if (access(file_name.c_str(), F_OK) == 0) return file_name;
  size_t slash = file_name.rfind('/');
  std::string dir =
      slash == std::string::npos ? "." : file_name.substr(0, slash + 1);
  std::string base =
      slash == std::string::npos ? file_name : file_name.substr(slash + 1);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return "";
  std::string found;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, base.c_str()) == 0) {
      found = slash == std::string::npos ? e->d_name : dir + e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

struct KeySpec {
  const char* logical;
  const char* file_key;
  bool number;
};

// The logical keys the program asks for. All of them have computer scope:
// the computer's section first, then "System".
constexpr KeySpec kKeys[] = {
    {"SERPROXY_MODE", "SerProxy", false},
    {"COM1_ADDR", "Com1IpAddr", false},
    {"COM1_PORT", "Com1IpPort", true},
    {"COM2_ADDR", "Com2IpAddr", false},
    {"COM2_PORT", "Com2IpPort", true},
    {"PRINTERNAME", "PrinterName", false},
    {"PRINTERTYPE", "PrinterType", false},
    // "NO": dispenser replies are taken without checking their checksum.
    {"REPLY_CHECKSUM", "ReplyChecksum", false},
    // The serial device of port n (without it: /dev/ttyS<n-1>).
    {"COM1_DEVICE", "Com1Device", false},
    {"COM2_DEVICE", "Com2Device", false},
    {"COM3_DEVICE", "Com3Device", false},
    {"COM4_DEVICE", "Com4Device", false},
    {"COM5_DEVICE", "Com5Device", false},
    {"COM6_DEVICE", "Com6Device", false},
    {"COM7_DEVICE", "Com7Device", false},
    {"COM8_DEVICE", "Com8Device", false},
    {"COM9_DEVICE", "Com9Device", false},
    // The style of PDF copies: "Modern" for the searchable one.
    {"PDF_STYLE", "PdfStyle", false},
    // The device, file or print queue the printer ports stand for on the
    // raw path (without one, printing to that port says so).
    {"LPT1_DEVICE", "Lpt1Device", false},
    {"LPT2_DEVICE", "Lpt2Device", false},
    // Tank alarms: levels in mm per probe, in order, separated by commas
    // ("80,80,120"; an empty entry: no limit). A water level above its
    // TankWaterMax, or a product level below its TankProductMin, is an alarm
    // of the tank reports and the panel.
    {"TANK_WATER_MAX", "TankWaterMax", false},
    {"TANK_PRODUCT_MIN", "TankProductMin", false},
};

const KeySpec* FindKey(std::string_view logical) {
  for (const KeySpec& k : kKeys) {
    if (SameName(logical, k.logical)) return &k;
  }
  return nullptr;
}

// The leading decimal number of text: blanks skipped, an optional sign,
// digits; 0 when there are none.
long LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  long n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (n < 100000000000L) n = n * 10 + (text[i] - '0');
  }
  return negative ? -n : n;
}

[[noreturn]] void UnknownKey(LinkContext& rt, std::string_view logical_key) {
  Console& c = rt.console;
  // The lines must reach the screen even while a report takes the line
  // output; the program ends, so the report file is simply closed.
  if (c.channel().to_file()) (void)c.channel().Close();
  c.QOut("==============================");
  c.QOut("Testerze sprawdz parametr  " + std::string(logical_key));
  c.QOut("");
  c.Inkey(0);
  rt.ControlledExit(kExitUnknownKey);
}

}  // namespace

TINIFILE TINIFILE::New(const std::string& file_name) {
  std::string path = FindAnyCase(FsName(file_name));
  TINIFILE ini;
  if (path.empty()) {
    // Created empty, once; every lookup then finds nothing.
    path = FsName(file_name);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) close(fd);
    ini.file_name_ = path;
    return ini;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string bytes;
  if (fd >= 0) {
    char block[kBlockSize];
    for (;;) {
      ssize_t n = read(fd, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.append(block, static_cast<size_t>(n));
    }
    close(fd);
  }
  ini = Parse(bytes);
  ini.file_name_ = path;
  return ini;
}

TINIFILE TINIFILE::Parse(std::string_view bytes) {
  TINIFILE ini;
  std::string line;
  for (char ch : bytes) {
    if (ch == '\n') continue;
    if (ch == '\r') {
      ini.AddLine(line);
      line.clear();
    } else {
      line.push_back(ch);
    }
  }
  // What follows the last CR is not a line.
  return ini;
}

void TINIFILE::AddLine(std::string_view line) {
  if (Blank(line, /*tabs_too=*/true)) return;
  if (line.front() == '[') {
    std::string_view name = line.substr(1);
    size_t close = name.find(']');
    if (close != std::string_view::npos) name = name.substr(0, close);
    sections_.push_back({std::string(name), {}});
    return;
  }
  std::vector<Entry>& into =
      sections_.empty() ? loose_ : sections_.back().entries;
  if (line.front() == ';') {
    into.push_back({true, std::string(line), ""});
    return;
  }
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) {
    into.push_back({false, std::string(line), ""});
  } else {
    into.push_back({false, std::string(line.substr(0, eq)),
                    std::string(line.substr(eq + 1))});
  }
}

std::optional<std::string> TINIFILE::ReadString(std::string_view section,
                                                std::string_view key) const {
  const std::vector<Entry>* entries = nullptr;
  if (section.empty()) {
    entries = &loose_;
  } else {
    for (const Section& s : sections_) {
      if (SameName(s.name, section)) {
        entries = &s.entries;
        break;
      }
    }
  }
  if (entries == nullptr) return std::nullopt;
  for (const Entry& e : *entries) {
    if (!e.comment && SameName(e.name, key)) return e.value;
  }
  return std::nullopt;
}

CfgValue GETCFGVALUE(LinkContext& rt, std::string_view logical_key) {
  const char* computer = std::getenv("COMPUTERNAME");
  return GETCFGVALUE(rt, logical_key, computer != nullptr ? computer : "");
}

CfgValue GETCFGVALUE(LinkContext& rt, std::string_view logical_key,
                     std::string_view section) {
  TINIFILE ini = TINIFILE::New("vat.ini");
  const KeySpec* spec = FindKey(logical_key);
  if (spec == nullptr) UnknownKey(rt, logical_key);

  std::optional<std::string> value = ini.ReadString(section, spec->file_key);
  if (!value || Blank(*value, /*tabs_too=*/false)) {
    value = ini.ReadString("System", spec->file_key);
  }
  CfgValue result;
  if (!value) return result;
  result.found = true;
  result.text = *value;
  if (spec->number) result.number = LeadingNumber(result.text);
  return result;
}

double LevelListEntry(std::string_view list, int n) {
  size_t start = 0;
  for (int i = 1; i < n; ++i) {
    const size_t cut = list.find_first_of(",;", start);
    if (cut == std::string_view::npos) return -1;
    start = cut + 1;
  }
  const size_t end = list.find_first_of(",;", start);
  const std::string entry(
      list.substr(start, end == std::string_view::npos ? end : end - start));
  if (entry.find_first_of("0123456789") == std::string::npos) return -1;
  return std::strtod(entry.c_str(), nullptr);
}

}  // namespace stacja
