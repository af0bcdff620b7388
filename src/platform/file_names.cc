#include "platform/file_names.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace stacja {

namespace {

// The components of a drive-relative path with "." dropped and ".." taking
// back the component before it; a ".." at the top is counted in *above.
std::vector<std::string> Resolve(std::string_view rest, int* above) {
  std::vector<std::string> parts;
  *above = 0;
  std::string part;
  auto flush = [&] {
    if (part == "..") {
      if (parts.empty()) {
        ++*above;
      } else {
        parts.pop_back();
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (char ch : rest) {
    if (ch == '\\' || ch == '/') {
      flush();
    } else {
      part += ch;
    }
  }
  flush();
  return parts;
}

bool HasDrive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

}  // namespace

bool EscapesDriveRoot(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  if (!HasDrive(name)) return false;
  int above = 0;
  (void)Resolve(name.substr(2), &above);
  return above > 0;
}

std::string FsName(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string out;
  out.reserve(name.size());
  if (HasDrive(name)) {
    // A drive ("C:") has no meaning here: every drive is the directory named
    // by STACJA_DRIVE_ROOT, the root of the file system unless set. So
    // "C:\VAT\" is "/vat/". ".." never climbs above that root: the path is
    // resolved within it ("C:\..\TMP" is the root's "tmp").
    const char* root = std::getenv("STACJA_DRIVE_ROOT");
    std::string base = root != nullptr && *root != '\0' ? root : "/";
    if (base.back() != '/') base += '/';
    const bool trailing = name.back() == '\\' || name.back() == '/';
    int above = 0;
    std::string resolved;
    for (const std::string& part : Resolve(name.substr(2), &above)) {
      if (!resolved.empty()) resolved += '/';
      resolved += part;
    }
    if (trailing && !resolved.empty()) resolved += '/';
    out = base;
    for (char ch : resolved) out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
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

std::string FindFileNoCase(std::string_view dir, std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return "";
  std::string base(dir);
  if (!base.empty() && base.back() != '/') base += '/';
  DIR* d = opendir(base.empty() ? "." : base.c_str());
  if (d == nullptr) return "";
  std::string lower(name);
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const std::string given(name);
  std::string best;
  int best_rank = 3;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, given.c_str()) != 0) continue;
    const int rank = lower == e->d_name ? 0 : given == e->d_name ? 1 : 2;
    if (rank < best_rank) {
      best_rank = rank;
      best = e->d_name;
    }
  }
  closedir(d);
  if (best.empty()) return "";
  struct stat st {};
  const std::string path = base + best;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  return path;
}

}  // namespace stacja
