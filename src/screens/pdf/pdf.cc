#include "screens/pdf/pdf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "console/dialogs.h"
#include "console/form.h"
#include "link/config.h"
#include "monitor/runtime.h"
#include "platform/cp852.h"
#include "platform/file_names.h"
#include "screens/pdf/pdf_cairo.h"
#include "screens/pdf/pdf_writer.h"

namespace stacja {

namespace {

constexpr int kNameWidth = 30;

std::string Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

Status ReadWholeFile(const std::string& path, std::string* bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno, path);
  Status s;
  char block[65536];
  for (;;) {
    ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      s = Status::FromErrno(errno, path);
      break;
    }
    if (n == 0) break;
    bytes->append(block, static_cast<size_t>(n));
  }
  close(fd);
  return s;
}

// vat.ini's PdfStyle asks for the searchable style.
bool WantsSearchable(Runtime& rt) {
  CfgValue style = GETCFGVALUE(rt, "PDF_STYLE");
  return style.found && Cp852Upper(Trim(style.text)) == "MODERN";
}

}  // namespace

std::string PDF_TREVAX(Runtime& rt, const std::string& report_file) {
  Console& c = rt.console;
  const int row = c.Row();
  const int col = c.Col();
  const Region screen = c.SaveRegion(0, 0, 24, 79);
  const ColourSetting colours = c.colour();
  const bool cursor = c.CursorVisible();

  std::string entry(kNameWidth, ' ');
  std::string name;
  for (;;) {
    c.SetColour("");
    c.Cls();
    c.Box(9, 8, 11, 70, 2, "R+/N");
    c.SetColour("");
    c.Say(10, 10, "nazwa pliku PDF:");
    EntryForm form(c);
    form.Get(10, 27, &entry);
    // The viewer hides the cursor; the operator types here.
    c.SetCursorVisible(true);
    form.Read();  // Esc leaves the field blank as it started
    c.SetCursorVisible(cursor);
    name = Trim(entry);
    if (name.empty()) {
      name = PdfNameFromReport(report_file);
      if (!IsPlainPdfName(name)) name = "raport";
      break;
    }
    if (IsPlainPdfName(name)) break;
    // A name with a folder, blanks or other signs in it could land the
    // copy anywhere, or nowhere the office finds it: asked again.
    MSG_OKNO(c, "Nazwa pliku: litery, cyfry, _ - .");
    entry.resize(kNameWidth, ' ');
  }

  std::string file = TWORZ_PDF(rt, name, report_file);
  c.RestoreRegion(screen);
  c.SetColour(colours);
  c.SetPos(row, col);
  return file;
}

std::string TWORZ_PDF(Runtime& rt, const std::string& name, const std::string& report_file) {
  Console& c = rt.console;
  const std::string file = PdfFileName(name);
  if (mkdir(FsName("PDF").c_str(), 0777) != 0 && errno != EEXIST) {
    MSG_OKNO(c, "Nie moge utworzyc folderu PDF", 3);
    return "";
  }
  MSG_OKNO(c, "Tworze " + file, 3);

  std::string report;
  if (!ReadWholeFile(FsName(report_file), &report).ok()) {
    MSG_OKNO(c, "Blad odczytu " + report_file, 3);
    return "";
  }
  const std::vector<PdfPage> pages = LayOutReport(report);
  const LocalTime now = rt.clock.Now();

  bool searchable = WantsSearchable(rt);
  if (searchable && !SearchablePdfAvailable()) {
    // The copy is still wanted: the classic one, and the operator told why.
    MSG_OKNO(c, "Brak czcionki Liberation Mono", 3);
    searchable = false;
  }
  Status s = WriteFileReplacing(FsName(file), [&](int fd) {
    if (searchable) return WriteSearchablePdf(fd, pages, now);
    return WriteClassicPdf(pages, now, [fd](std::string_view piece) { return WriteAll(fd, piece); });
  });
  if (!s.ok()) {
    MSG_OKNO(c, "Nie zapisano " + file, 3);
    return "";
  }
  return file;
}

}  // namespace stacja
