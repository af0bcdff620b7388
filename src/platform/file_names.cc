#include "platform/file_names.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

namespace stacja {

std::string FsName(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string out;
  out.reserve(name.size());
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    // A drive ("C:") has no meaning here: every drive is the directory named
    // by STACJA_DRIVE_ROOT, the root of the file system unless set. So
    // "C:\VAT\" is "/vat/".
    const char* root = std::getenv("STACJA_DRIVE_ROOT");
    std::string base = root != nullptr && *root != '\0' ? root : "/";
    if (base.back() != '/') base += '/';
    name.remove_prefix(2);
    while (!name.empty() && (name.front() == '\\' || name.front() == '/')) name.remove_prefix(1);
    out = base;
  }
  for (char ch : name) {
    if (ch == '\\') {
      out += '/';
    } else {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
  }
  return out;
}

bool FileExistsAnyCase(std::string_view name) {
  std::string raw(name);
  struct stat st {};
  if (stat(FsName(raw).c_str(), &st) == 0) return true;
  // Look for the same name in another case in its directory.
  std::string path = FsName(raw);
  size_t slash = path.rfind('/');
  std::string dir(".");
  std::string base = path;
  if (slash != std::string::npos) {
    dir = slash == 0 ? std::string(1, '/') : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, base.c_str()) == 0) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

}  // namespace stacja
