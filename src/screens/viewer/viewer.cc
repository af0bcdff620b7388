#include "screens/viewer/viewer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "console/dialogs.h"
#include "monitor/runtime.h"
#include "platform/file_lock.h"
#include "platform/file_names.h"
#include "screens/editor/editor.h"
#include "screens/pdf/pdf.h"
#include "screens/viewer/pager.h"
#include "tables/tworz.h"

namespace stacja {

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Another process holds the file: it has a lock on it (a pager showing it
// holds a shared one).
bool HeldElsewhere(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = RangeLockedElsewhere(fd, 0, 0);
  ::close(fd);
  return held;
}

// Makes name free to write: true when it does not exist or was deleted.
bool Free(const std::string& name) {
  const std::string path = FsName(name);
  if (!Exists(path)) return true;
  if (HeldElsewhere(path)) return false;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// The report file name to write: name, or the first free alternative;
// "" when all are held.
std::string FreeReportName(const std::string& name) {
  if (Free(name)) return name;
  for (int n = 51; n <= 99; ++n) {
    const std::string alternative = AlternativeReportName(name, n);
    if (Free(alternative)) return alternative;
  }
  return "";
}

// Saves the selected work area and its record; puts both back.
class SelectedAreaGuard {
 public:
  explicit SelectedAreaGuard(WorkAreas& areas) : areas_(areas), area_(areas.selected()) {
    WorkArea& a = areas_.Current();
    used_ = a.Used();
    if (used_) recno_ = a.RecNo();
  }
  ~SelectedAreaGuard() {
    WorkArea& a = areas_.Select(area_);
    if (used_ && a.Used()) a.GoTo(recno_);
  }
  int area() const { return area_; }

 private:
  WorkAreas& areas_;
  int area_;
  bool used_ = false;
  uint32_t recno_ = 0;
};

}  // namespace

std::string AlternativeReportName(const std::string& name, int n) {
  const size_t len = name.size();
  char digits[8];
  std::snprintf(digits, sizeof digits, "%02d", n % 100);
  const std::string head = name.substr(0, len > 6 ? len - 6 : 0);
  const std::string tail = name.substr(len > 4 ? len - 4 : 0);
  return head + digits + tail;
}

std::string CopyNameOf(const std::string& file) {
  if (file.size() <= 8) return "";
  return file.substr(4, file.size() - 8);
}

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char ch : name) {
    if (ch == '/' || ch == '\\' || ch < 32 || ch == ':') return false;
  }
  return name.find("..") == std::string::npos;
}

Status WriteReport(Runtime& rt, const std::string& procedure, const std::string& file,
                   std::string* written) {
  written->clear();
  Console& c = rt.console;
  SelectedAreaGuard selected(rt.areas);
  const std::string name = FreeReportName(file);
  if (name.empty()) return Status::Locked("Plik " + file + " zajety");
  auto report = rt.reports.find(procedure);
  if (report == rt.reports.end()) return Status::NotFound("Brak raportu " + procedure);
  const std::string path = FsName(name);
  Status s = c.channel().RedirectTo(path);
  if (!s.ok()) return s;
  if (FILE_X("AAA.111")) {
    c.channel().SameLine(procedure);
    c.channel().SameLine("\r\n");
  }
  auto run = report->second;
  {
    Console::HoldIdleWork hold(c);
    run(rt);
  }
  s = c.channel().Close();
  if (s.ok()) *written = name;
  return s;
}

bool VIEW_DRUK(Runtime& rt, const std::string& procedure, const std::string& file) {
  Console& c = rt.console;
  const Region okno = c.SaveRegion(15, 30, 20, 72);
  SelectedAreaGuard selected(rt.areas);

  if (FILE_X("KOPIA.TXT")) MSG_OKNO(c, "PRACUJESZ NA KOPII");
  MSG_OKNO(c, "PROSZE CZEKAC ...", StayOpen{});

  const std::string name = FreeReportName(file);
  if (name.empty()) {
    // Every alternative is held too: no report is made, so no device is
    // asked for one that could not be written.
    MSG_OKNO(c, "Plik " + file + " zajety", 0);
  } else {
    const std::string path = FsName(name);
    auto report = rt.reports.find(procedure);
    if (report != rt.reports.end()) {
      Status s = c.channel().RedirectTo(path);
      if (s.ok()) {
        if (FILE_X("AAA.111")) {
          c.channel().SameLine(procedure);
          c.channel().SameLine("\r\n");
        }
        // A copy: the procedure may register or remove reports. The report
        // procedures talk to the devices on the bus themselves, so the
        // forecourt is not polled in between while they run.
        auto run = report->second;
        {
          Console::HoldIdleWork hold(c);
          run(rt);
        }
        s = c.channel().Close();
      }
      c.SetCursorVisible(true);
      if (!s.ok()) {
        // Not shown as if it were whole: the operator sees why.
        ShowWriteError(c, name, s);
      } else if (Exists(path)) {
        ShowReport(rt, name, selected.area());
      } else {
        MSG_OKNO(c, "Brak pliku " + name);
      }
    } else {
      // Nothing registered under that name wrote the file.
      c.SetCursorVisible(true);
      MSG_OKNO(c, "Brak pliku " + name);
    }
  }

  c.SetColour("");
  c.SetCursorVisible(false);
  c.RestoreRegion(okno);

  const std::string request = FsName("PDF" + STR2(rt.STACJA) + ".TXT");
  if (!name.empty() && FILE_X("PDF.TXT") && Exists(FsName(name)) && Exists(request)) {
    ::unlink(request.c_str());
    PDF_TREVAX(rt, FsName(name));
  }
  return true;
}

}  // namespace stacja
