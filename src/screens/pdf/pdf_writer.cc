#include "screens/pdf/pdf_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/cp852.h"

namespace stacja {

namespace {

// Glyph bytes of the fonts' StandardEncoding.
constexpr char kAcuteGlyph = '\xC2';
constexpr char kOgonekGlyph = '\xCE';
constexpr char kDotGlyph = '\xC7';
constexpr char kLslashCapital = '\xE8';
constexpr char kLslashSmall = '\xF8';
constexpr char kEmdash = '\xD0';

constexpr char kEsc = '\x1b';
constexpr char kBackspace = '\b';
constexpr char kFormFeed = '\f';

// The printer set-ups the report writers put in front of a report: big type
// and standard type.
constexpr std::string_view kBigSetUp =
    "\x1b&l0O\x1b(10U\x1b(s0P\x1b(s6H\x1b(s14V\x1b(s0S\x1b(s0B\x1b(s4101T\x1b(s2Q";
constexpr std::string_view kStandardSetUp =
    "\x1b&l0O\x1b(10U\x1b(s0P\x1b(s20H\x1b(s10V\x1b(s0S\x1b(s0B\x1b(s4101T\x1b(s2Q";
static_assert(kBigSetUp.size() == 49 && kStandardSetUp.size() == 50);

struct LeadingCode {
  std::string_view bytes;
  int size;
};
// Tested in this order, each once.
constexpr LeadingCode kLeadingCodes[] = {
    {kBigSetUp, 16},
    {kStandardSetUp, 8},
    {std::string_view("\x1b" "3 ", 3), 16},
    {std::string_view("\x1b" "3\x1c", 3), 16},
    {std::string_view("\x1b!!", 3), 16},
    {std::string_view("\x1b!\x11", 3), 16},
    {std::string_view("\x1b!\x01", 3), 16},
    {std::string_view("\x1b!\x05", 3), 8},
};

// A Polish letter drawn as a base letter with an overlay.
struct Accented {
  unsigned char byte;  // code page 852
  char base;
  PdfOverlay overlay;
};

std::vector<Accented> MakeAccentTable() {
  struct Row {
    const char* utf8;
    char base;
    PdfOverlay overlay;
  };
  const Row rows[] = {
      {"Ą", 'A', kOgonek},       {"ą", 'a', kOgonek},       {"Ę", 'E', kOgonek},
      {"ę", 'e', kOgonek},       {"Ć", 'C', kCapitalAcute}, {"Ń", 'N', kCapitalAcute},
      {"Ó", 'O', kCapitalAcute}, {"Ś", 'S', kCapitalAcute}, {"Ź", 'Z', kCapitalAcute},
      {"ć", 'c', kSmallAcute},   {"ń", 'n', kSmallAcute},   {"ó", 'o', kSmallAcute},
      {"ś", 's', kSmallAcute},   {"ź", 'z', kSmallAcute},   {"Ż", 'Z', kCapitalDot},
      {"ż", 'z', kSmallDot},
  };
  std::vector<Accented> table;
  for (const Row& r : rows) {
    table.push_back({static_cast<unsigned char>(Cp852(r.utf8)[0]), r.base, r.overlay});
  }
  return table;
}

// The accented letters by code-page-852 byte (nullptr for other bytes).
const Accented* FindAccented(unsigned char byte) {
  struct Index {
    std::vector<Accented> letters = MakeAccentTable();
    std::array<const Accented*, 256> by_byte{};
    Index() {
      for (const Accented& a : letters) by_byte[a.byte] = &a;
    }
  };
  static const Index index;
  return index.by_byte[byte];
}

struct Cp852Bytes {
  char capital_l_stroke = Cp852("Ł")[0];
  char small_l_stroke = Cp852("ł")[0];
  char horizontal_line = Cp852("─")[0];
  char right_guillemet = Cp852("»")[0];
  char left_guillemet = Cp852("«")[0];
};

const Cp852Bytes& Bytes() {
  static const Cp852Bytes bytes;
  return bytes;
}

// The bytes KODUJ looks at; every other byte is written unchanged.
const std::array<bool, 256>& SpecialBytes() {
  static const std::array<bool, 256> special = [] {
    std::array<bool, 256> t{};
    const Cp852Bytes& b = Bytes();
    for (char ch : {kEsc, kBackspace, 'L', 'l', '(', ')', b.capital_l_stroke, b.small_l_stroke,
                    b.horizontal_line, b.right_guillemet, b.left_guillemet}) {
      t[static_cast<unsigned char>(ch)] = true;
    }
    for (int byte = 0; byte < 256; ++byte) {
      if (FindAccented(static_cast<unsigned char>(byte)) != nullptr) t[byte] = true;
    }
    return t;
  }();
  return special;
}

bool At(std::string_view s, size_t i, char ch) { return i < s.size() && s[i] == ch; }

// A number as the text objects write it: no padding, one decimal only when
// it has one (22, 820, 23.5).
void AppendNum(std::string& out, double v) {
  char buf[32];
  const long whole = static_cast<long>(v);
  char* end = std::to_chars(buf, buf + sizeof buf, whole).ptr;
  if (v != whole) {
    *end++ = '.';
    *end++ = static_cast<char>('0' + static_cast<int>((v - whole) * 10 + 0.5));
  }
  out.append(buf, end);
}

std::string Cut(std::string_view text, int capacity) {
  return std::string(text.substr(0, static_cast<size_t>(capacity)));
}

constexpr std::string_view kObjectEnd = ") Tj\n  ET";

void AppendStringBytes(std::string& out, std::string_view text) {
  size_t plain = 0;
  while (plain < text.size() && text[plain] != '\\' && text[plain] != '(' &&
         text[plain] != ')' && text[plain] != '\r' && text[plain] != '\n') {
    ++plain;
  }
  out.append(text.substr(0, plain));
  if (plain < text.size()) out += PdfStringBytes(text.substr(plain));
}

// A text object drawing text (escaped unless it is known to need none).
void AppendTextObject(std::string& out, const char* font, int size, double x, double y,
                      std::string_view text, bool escape = true) {
  out += "\n  BT\n    ";
  out += font;
  out += ' ';
  AppendNum(out, size);
  out += " Tf\n     ";
  AppendNum(out, x);
  out += ' ';
  AppendNum(out, y);
  out += " Td\n (";
  if (escape) {
    AppendStringBytes(out, text);
  } else {
    out.append(text);
  }
  out += kObjectEnd;
}

// The text objects of one line at y.
void AppendLine(std::string& out, const EncodedLine& line, int y) {
  const int capacity = PdfLineCapacity(line.size);
  size_t cr = line.text.find('\r');
  if (cr == std::string::npos) {
    AppendTextObject(out, line.Font(), line.size, kPdfLeft, y, Cut(line.text, capacity));
  } else {
    // The printer overprinted the line: the second part over the first.
    AppendTextObject(out, line.Font(), line.size, kPdfLeft, y,
                     Cut(std::string_view(line.text).substr(0, cr), capacity));
    AppendTextObject(out, line.Font(), line.size, kPdfLeft, y,
                     Cut(std::string_view(line.text).substr(cr + 1), capacity));
  }
  struct Place {
    char glyph;
    double dx, dy;
  };
  static constexpr Place kPlaces[kOverlayCount] = {
      {kAcuteGlyph, 0, 1}, {kAcuteGlyph, 0, 0}, {kOgonekGlyph, 1.5, 0},
      {kDotGlyph, 0, 1},   {kDotGlyph, 0, 0},
  };
  for (int o = 0; o < kOverlayCount; ++o) {
    const OverlayRow& row = line.overlays[o];
    if (row.none()) continue;
    // The row's string: the glyph where marked, blanks elsewhere (no byte
    // of it needs escaping).
    static const std::string kBlanks(kOverlayWidth, ' ');
    AppendTextObject(out, line.Font(), line.size, kPdfLeft + kPlaces[o].dx,
                     y + kPlaces[o].dy, kBlanks, /*escape=*/false);
    const size_t marks = out.size() - kObjectEnd.size() - kOverlayWidth;
    for (size_t i = row._Find_first(); i < row.size(); i = row._Find_next(i)) {
      out[marks + i] = kPlaces[o].glyph;
    }
  }
}

int PageObject(int p) { return p <= 100 ? 100 + p : 302 + 2 * (p - 101); }
int ContentObject(int p) { return p <= 100 ? 200 + p : 303 + 2 * (p - 101); }

void AppendFont(std::string& out, int object, const char* name, int width, int descriptor) {
  out += std::to_string(object) + " 0 obj\n<<\n/Type /Font\n/Subtype /Type1\n/Name ";
  out += name;
  out += "\n/BaseFont /CourierNew\n/FirstChar 32\n/LastChar 255\n/Widths [";
  const std::string w = std::to_string(width);
  for (int i = 0; i < 224; ++i) {
    if (i > 0) out += i % 16 == 0 ? '\n' : ' ';
    out += w;
  }
  out += "]\n/Encoding /StandardEncoding\n/FontDescriptor " + std::to_string(descriptor) +
         " 0 R\n>>\nendobj\n";
}

void AppendDescriptor(std::string& out, int object) {
  out += std::to_string(object) +
         " 0 obj\n<<\n/Type /FontDescriptor\n/FontName /CourierNew\n/Flags 35\n"
         "/FontBBox [0 -211 603 789]\n/StemV 301\n/ItalicAngle 0\n/CapHeight 789\n"
         "/Ascent 789\n/Descent -211\n>>\nendobj\n";
}

}  // namespace

int PdfLineCapacity(int size) {
  const int width = size == 16 ? kPdfWidthF1 : kPdfWidthF2;
  // Characters whose whole advance lies left of the page's edge.
  return (kPdfPageWidth - kPdfLeft) * 1000 / (width * size);
}

std::string PrepareLine(std::string_view line) {
  if (line.substr(0, 3) == std::string_view("\x1bI;", 3)) return "";
  std::string out(line);
  size_t at = out.find(" (100 ");
  if (at != std::string::npos) out[at + 5] = ')';
  return out;
}

EncodedLine KODUJ(std::string_view line, int size_before) {
  EncodedLine e;
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  int size = size_before;
  for (const LeadingCode& code : kLeadingCodes) {
    if (line.substr(0, code.bytes.size()) == code.bytes) {
      line.remove_prefix(code.bytes.size());
      size = code.size;
    }
  }
  e.size = size;

  const Cp852Bytes& b = Bytes();
  const std::array<bool, 256>& special = SpecialBytes();
  e.text.reserve(line.size());
  e.plain.reserve(line.size());
  size_t j = 0;
  while (j < line.size()) {
    // A run of ordinary bytes goes over as it is.
    size_t run = j;
    while (run < line.size() && !special[static_cast<unsigned char>(line[run])]) ++run;
    if (run > j) {
      e.text.append(line.substr(j, run - j));
      e.plain.append(line.substr(j, run - j));
      j = run;
      continue;
    }
    const char ch = line[j];
    const int position = static_cast<int>(j) + 1;
    if (ch == kEsc && At(line, j + 49, 'Q')) {
      j += 50;
      size = 8;
    } else if (ch == kEsc && At(line, j + 48, 'Q')) {
      j += 49;
      size = 8;
    } else if (ch == kBackspace && At(line, j + 1, '\'')) {
      j += 2;
    } else if (ch == kBackspace && At(line, j + 1, ',') && At(line, j + 2, kFormFeed)) {
      j += 3;
    } else if (ch == kBackspace && At(line, j + 1, ',')) {
      j += 2;
    } else if (ch == kEsc && At(line, j + 1, '!') && At(line, j + 2, '\x05')) {
      j += 3;
      size = 8;
    } else if ((ch == 'L' || ch == 'l') && At(line, j + 1, kBackspace) && At(line, j + 2, '/')) {
      e.text += ch == 'L' ? kLslashCapital : kLslashSmall;
      e.plain += ch == 'L' ? b.capital_l_stroke : b.small_l_stroke;
      j += 3;
    } else if (ch == b.capital_l_stroke || ch == b.small_l_stroke) {
      e.text += ch == b.capital_l_stroke ? kLslashCapital : kLslashSmall;
      e.plain += ch;
      ++j;
    } else if (const Accented* a = FindAccented(static_cast<unsigned char>(ch))) {
      e.text += a->base;
      e.plain += ch;
      if (position <= kOverlayWidth) e.overlays[a->overlay].set(position - 1);
      ++j;
    } else if (ch == b.horizontal_line) {
      e.text += kEmdash;
      e.plain += ch;
      ++j;
    } else if (ch == b.right_guillemet || ch == b.left_guillemet) {
      e.plain += ch;
      ++j;
    } else if (ch == '(' || ch == ')') {
      e.text += ch == '(' ? '{' : '}';
      e.plain += ch;
      ++j;
    } else {
      e.text += ch;
      e.plain += ch;
      ++j;
    }
  }
  e.size_after = size;
  return e;
}

std::string PdfLineReader::FREADLINE() {
  size_t end = rest_.find("\r\n");
  size_t skip = 2;
  if (end == std::string_view::npos) {
    // No CR LF left: a CR or an LF ends the line, or the report's end.
    end = rest_.find_first_of("\r\n");
    skip = 1;
    if (end == std::string_view::npos) {
      end = rest_.size();
      skip = 0;
    }
  }
  std::string line(rest_.substr(0, end));
  rest_.remove_prefix(end + skip);
  return line;
}

std::vector<PdfPage> LayOutReport(std::string_view report) {
  std::vector<PdfPage> pages;
  PdfLineReader reader(report);
  int size = 8;
  // An empty report still gets its one (blank) page: PDF readers refuse a
  // document without pages (poppler will not open one at all).
  do {
    PdfPage page;
    page.reserve(kPdfLinesPerPage);
    for (int n = 0; n < kPdfLinesPerPage; ++n) {
      page.push_back(KODUJ(PrepareLine(reader.FREADLINE()), size));
      size = page.back().size_after;
    }
    pages.push_back(std::move(page));
  } while (!reader.AtEnd());
  return pages;
}

std::string PdfStringBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += ch;
    }
  }
  return out;
}

Status WriteClassicPdf(const std::vector<PdfPage>& pages, const LocalTime& when,
                       const std::function<Status(std::string_view)>& emit) {
  const int page_count = static_cast<int>(pages.size());
  // Byte offsets of the objects, by object number.
  const int size = page_count <= 100 ? 302 : 302 + 2 * (page_count - 100);
  std::vector<size_t> offset(static_cast<size_t>(size), 0);

  // The bytes go out in pieces of about kPiece; offsets count those gone.
  constexpr size_t kPiece = 1 << 20;
  std::string out;
  out.reserve(kPiece + (1 << 17));
  size_t emitted = 0;
  auto here = [&] { return emitted + out.size(); };
  auto flush = [&]() -> Status {
    Status s = emit(out);
    emitted += out.size();
    out.clear();
    return s;
  };
  out += "%PDF-1.4\n%\xC0\xC8\xCC\xD2\r\n";

  offset[1] = here();
  char date[40];
  std::snprintf(date, sizeof date, "%04d%02d%02d%02d%02d%02d", when.year, when.month, when.day,
                when.hour, when.minute, when.second);
  out += "1 0 obj\n<<\n/Title (Faktura w formacie PDF)\n/Author (ZENTRUX)\n/Creator (ZENTRUX)\n"
         "/Producer (VAT TO PDF)\n/CreationDate (D:";
  out += date;
  out += "+01'00')\n>>\nendobj\n";

  std::string content;
  content.reserve(1 << 16);
  for (int p = 1; p <= page_count; ++p) {
    content.clear();
    int y = kPdfTop;
    for (const EncodedLine& line : pages[p - 1]) {
      AppendLine(content, line, y);
      y -= kPdfLineStep;
    }
    offset[ContentObject(p)] = here();
    char length[16];
    std::snprintf(length, sizeof length, "%10zu", content.size());
    out += std::to_string(ContentObject(p)) + " 0 obj\n<< /Length" + length + ">>stream";
    out += content;
    out += "\r\nendstream\nendobj\n";

    offset[PageObject(p)] = here();
    out += std::to_string(PageObject(p)) +
           " 0 obj\n<<\n/Type /Page\n/Parent 3 0 R\n/MediaBox [0 0 595 842]\n/Resources\n<<\n"
           "/ProcSet [/PDF/Text]\n/Font\n<<\n/F1 7 0 R\n/F2 9 0 R\n>>\n>>\n/Contents " +
           std::to_string(ContentObject(p)) + " 0 R\n>>\nendobj\n";
    if (out.size() >= kPiece) {
      Status s = flush();
      if (!s.ok()) return s;
    }
  }

  offset[5] = here();
  out += "5 0 obj\n106\nendobj\n";
  offset[7] = here();
  AppendFont(out, 7, "/F1", kPdfWidthF1, 8);
  offset[9] = here();
  AppendFont(out, 9, "/F2", kPdfWidthF2, 11);
  offset[8] = here();
  AppendDescriptor(out, 8);
  // The second font's descriptor: the same face.
  offset[11] = here();
  AppendDescriptor(out, 11);

  offset[3] = here();
  out += "3 0 obj\n<<\n/Type /Pages\n/Count " + std::to_string(page_count) + "\n/Kids [";
  for (int p = 1; p <= page_count; ++p) {
    if (p > 1) out += ' ';
    out += std::to_string(PageObject(p)) + " 0 R";
  }
  out += "]\n>>\nendobj\n";

  offset[2] = here();
  out += "2 0 obj\n<<\n/Type /Catalog\n/Pages 3 0 R\n/ViewerPreferences 301 0 R\n>>\nendobj\n";
  offset[301] = here();
  out += "301 0 obj\n<<\n/Type /ViewerPreferences\n>>\nendobj\n";

  const size_t xref = here();
  out += "xref\n";
  auto subsection = [&](int first, int count) {
    if (count == 0) return;
    out += std::to_string(first) + " " + std::to_string(count) + "\n";
    for (int n = first; n < first + count; ++n) {
      char entry[48];
      if (offset[n] == 0) {
        // Object 0 and the numbers never written (4, 6, 10).
        std::snprintf(entry, sizeof entry, "0000000000 65535 f\r\n");
      } else {
        std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", offset[n]);
      }
      out += entry;
    }
  };
  const int first_hundred = page_count < 100 ? page_count : 100;
  subsection(0, 12);
  subsection(101, first_hundred);
  subsection(201, first_hundred);
  subsection(301, 1);
  subsection(302, size - 302);

  out += "trailer\n<<\n/Size " + std::to_string(size) +
         "\n/Info 1 0 R\n/Root 2 0 R\n"
         "/ID [<60D5E4C31CFA81ACB478908C755CBA6A><60D5E4C31CFA81ACB478908C755CBA6A>]\n>>\n"
         "startxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return flush();
}

std::string ClassicPdf(const std::vector<PdfPage>& pages, const LocalTime& when) {
  std::string pdf;
  (void)WriteClassicPdf(pages, when, [&](std::string_view piece) {
    pdf.append(piece);
    return Status::Ok();
  });
  return pdf;
}

std::string PdfNameFromReport(std::string_view report_file) {
  size_t slash = report_file.find_last_of("/\\");
  if (slash != std::string_view::npos) report_file.remove_prefix(slash + 1);
  while (!report_file.empty() && report_file.back() == ' ') report_file.remove_suffix(1);
  if (report_file.size() > 8) return std::string(report_file.substr(4, report_file.size() - 8));
  size_t dot = report_file.rfind('.');
  return std::string(report_file.substr(0, dot));
}

bool IsPlainPdfName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (char ch : name) {
    const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                    (ch >= '0' && ch <= '9') || ch == '_' || ch == '-' || ch == '.';
    if (!ok) return false;
  }
  return true;
}

std::string PdfFileName(std::string_view name) {
  if (name.size() > 4 && Cp852Upper(name.substr(name.size() - 4)) == ".PDF") {
    name.remove_suffix(4);
  }
  return "PDF\\" + std::string(name) + ".PDF";
}

Status WriteFileReplacing(const std::string& path,
                          const std::function<Status(int fd)>& fill) {
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return Status::FromErrno(errno, path);
  Status s = fill(fd);
  // mkstemp makes the file private; a PDF copy is for everyone in the office,
  // as a file opened the ordinary way would be.
  const mode_t mask = umask(0);
  umask(mask);
  if (s.ok() && fchmod(fd, 0666 & ~mask) != 0) s = Status::FromErrno(errno, temp);
  if (s.ok() && fsync(fd) != 0) s = Status::FromErrno(errno, temp);
  if (close(fd) != 0 && s.ok()) s = Status::FromErrno(errno, temp);
  if (s.ok() && std::rename(temp.c_str(), path.c_str()) != 0) {
    s = Status::FromErrno(errno, path);
  }
  if (!s.ok()) unlink(temp.c_str());
  return s;
}

Status WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::FromErrno(errno, "PDF");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Status::Ok();
}

}  // namespace stacja
