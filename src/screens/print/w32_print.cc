#include "screens/print/w32_print.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>

#include "console/dialogs.h"
#include "monitor/runtime.h"
#include "platform/bmp.h"
#include "platform/cp852.h"
#include "platform/file_names.h"

namespace stacja {

namespace {

constexpr char kCr = '\r', kLf = '\n', kFf = 12, kEsc = 27, kBs = 8;
constexpr size_t kPieceSize = 20000;
constexpr size_t kMaxBitmapBytes = 64u << 20;
// What a form feed needs after it to start a new page.
constexpr size_t kFormFeedTail = 7;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The leading decimal number of text (blanks and a sign allowed), 0 when
// there is none; bounded so that a damaged field cannot overflow.
long Val(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+'))
    negative = text[i++] == '-';
  long v = 0;
  for (int digits = 0; i < text.size() && IsDigit(text[i]) && digits < 9;
       ++i, ++digits) {
    v = v * 10 + (text[i] - '0');
  }
  return negative ? -v : v;
}

std::vector<std::string> Split(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t from = 0;
  while (true) {
    size_t at = text.find(sep, from);
    out.emplace_back(
        text.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) return out;
    from = at + 1;
  }
}

}  // namespace

std::string POLSKIE(char base, char mark) {
  struct Pair {
    char base;
    const char* letter;  // UTF-8
  };
  static constexpr Pair kLetters[] = {
      {'a', "ą"}, {'A', "Ą"}, {'c', "ć"}, {'C', "Ć"}, {'e', "ę"},
      {'E', "Ę"}, {'l', "ł"}, {'L', "Ł"}, {'n', "ń"}, {'N', "Ń"},
      {'o', "ó"}, {'O', "Ó"}, {'s', "ś"}, {'S', "Ś"},
  };
  if (base == 'z') return Cp852(mark == '.' ? "ż" : "ź");
  if (base == 'Z') return Cp852(mark == '.' ? "Ż" : "Ź");
  for (const Pair& p : kLetters) {
    if (p.base == base) return Cp852(p.letter);
  }
  return std::string{base, mark};
}

PclStream::PclStream(GraphicalPrinter& printer, int margin, long start,
                     long end)
    : printer_(printer), page_(printer.Metrics()), start_(start), end_(end) {
  // Top position: the printable area's top, and below 100 pixels one
  // character height of the default font more.
  top_ = page_.offset_y;
  if (top_ < 100) top_ += 12 * page_.dpi_y / 72;
  bottom_ = page_.height - 2 * top_;
  left_ = page_.offset_x + margin * 12;
  line_height_ = page_.dpi_y / 6;
  x_ = left_;
  y_ = top_;
  // A range print is set in 20 characters per inch, normal weight.
  if (start_ > 0) {
    pitch_ = 20;
    weight_ = 0;
    landscape_ = false;
    SelectFont();
  }
}

void PclStream::SelectFont() {
  PrinterFont f;
  f.face = face_;
  f.height = points_ * page_.dpi_y / 72;
  f.width = page_.dpi_x / pitch_;
  f.weight = weight_ <= 0 ? 400 : std::clamp(weight_, 100, 900);
  f.italic = italic_;
  f.underline = underline_;
  printer_.SetFont(f);
}

void PclStream::OUTPRINTER(std::string_view text) {
  if (text.empty()) return;
  std::string shown(text);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  }
  printer_.TextOut(x_, y_, shown);
  x_ += printer_.TextWidth(shown);
}

void PclStream::FlushPending() {
  OUTPRINTER(pending_);
  pending_.clear();
}

void PclStream::NewLine() {
  x_ = left_;
  y_ += line_height_;
}

PclStream::SavedFont PclStream::SAVEFONT() const {
  PrinterFont f = printer_.Font();
  SavedFont saved{f.face, points_, pitch_};
  if (f.height > 0 && page_.dpi_y > 0)
    saved.points = (f.height * 72 + page_.dpi_y / 2) / page_.dpi_y;
  if (f.width > 0)
    saved.pitch = std::max(1, (page_.dpi_x + f.width / 2) / f.width);
  return saved;
}

void PclStream::RESTFONT(const SavedFont& saved) {
  face_ = saved.face;
  points_ = saved.points;
  pitch_ = saved.pitch;
  SelectFont();
}

void PclStream::NewPageKeepingFont() {
  SavedFont saved = SAVEFONT();
  printer_.NewPage();
  RESTFONT(saved);
  x_ = left_;
  y_ = top_;
}

PclStream::Read PclStream::ESCREAD(std::string_view data, size_t at,
                                   bool at_eof, Esc* esc) const {
  const size_t n = data.size();
  Read short_read = at_eof ? Read::kUnknown : Read::kNeedMore;
  if (at + 2 >= n) return short_read;
  size_t group_len = IsDigit(data[at + 2]) ? 1 : 2;
  esc->group = std::string(data.substr(at + 1, group_len));
  if (esc->group[0] == 'I') {
    // A bitmap sequence runs to the next CR; the LF after it belongs to it.
    size_t limit = std::min(n, at + 1 + kMaxBitmapSeq);
    size_t cr = data.find(kCr, at + 1);
    if (cr == std::string_view::npos || cr >= limit) {
      if (!at_eof && limit == n) return Read::kNeedMore;
      cr = limit;  // runs to the end of what there is
      esc->length = limit - at;
    } else {
      if (cr + 1 == n && !at_eof) return Read::kNeedMore;
      esc->length = cr + 1 - at;
      if (cr + 1 < n && data[cr + 1] == kLf) ++esc->length;
    }
    esc->bitmap = true;
    esc->fields = Split(data.substr(at + 1, cr - (at + 1)), ';');
    return Read::kOk;
  }
  size_t i = at + 1 + group_len;
  int digits = 0;
  long value = 0;
  while (i < n && IsDigit(data[i])) {
    if (++digits > kMaxDigits) return Read::kUnknown;
    value = value * 10 + (data[i] - '0');
    ++i;
  }
  if (i >= n) return short_read;
  esc->n = value;
  esc->final = data[i];
  esc->length = i + 1 - at;
  return Read::kOk;
}

bool PclStream::ESCDECODE(const Esc& esc) {
  if (esc.bitmap) {
    PRINTBITMAP(esc.fields);
    return true;
  }
  const std::string& g = esc.group;
  const long n = esc.n;
  const char f = esc.final;
  if (g == "&l") {
    if (f != 'O') return false;
    landscape_ = n == 1;
    return true;
  }
  if (g == "&d") {
    if (f == '@') {
      underline_ = false;
    } else if (f == 'D') {
      underline_ = n == 1;
    } else {
      return false;
    }
    SelectFont();
    return true;
  }
  if (g == "&k") return true;
  if (g == "(") return f == 'U';
  if (g != "(s") return false;
  switch (f) {
    case 'P':
    case 'T':
    case 'Q':
      return true;
    case 'H':
      // A pitch of 0 would divide by zero: such a sequence is taken and
      // changes nothing.
      if (n > 0) {
        pitch_ = static_cast<int>(std::clamp<long>(n, kMinPitch, kMaxPitch));
        SelectFont();
      }
      return true;
    case 'V':
      if (n > 0) {
        points_ = static_cast<int>(std::clamp<long>(n, kMinPoints, kMaxPoints));
        SelectFont();
      }
      return true;
    case 'S':
      italic_ = n == 1;
      SelectFont();
      return true;
    case 'B':
      weight_ = static_cast<int>(std::min<long>(n, 5) * 200);
      SelectFont();
      return true;
    default:
      return false;
  }
}

void PclStream::PRINTBITMAP(const std::vector<std::string>& fields) {
  if (fields.size() < 6) return;
  std::string name = FsName(fields[1]);
  if (name.empty()) return;
  int64_t x = Val(fields[2]), y = Val(fields[3]), w = Val(fields[4]),
          h = Val(fields[5]);
  // Only a rectangle wholly on the page is drawn.
  if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > page_.width ||
      y + h > page_.height)
    return;
  if (!printer_.CanStretchBitmaps()) return;
  std::ifstream in(name, std::ios::binary);
  if (!in) return;
  std::string bytes;
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    bytes.append(buf, static_cast<size_t>(in.gcount()));
    if (bytes.size() > kMaxBitmapBytes) return;
  }
  if (!IsWholeBmp(bytes)) return;
  printer_.DrawBitmap(bytes, static_cast<int>(x), static_cast<int>(y),
                      static_cast<int>(w), static_cast<int>(h));
}

bool PclStream::PARSESTREAM(std::string_view data, bool at_eof,
                            size_t* consumed) {
  const size_t n = data.size();
  size_t i = 0;
  while (!done_ && i < n) {
    const char c = data[i];
    if (skip_lf_) {
      skip_lf_ = false;
      if (c == kLf) {
        ++i;
        continue;
      }
    }
    if (line_ < start_) {  // lines before the range
      if (c == kCr) {
        ++line_;
        skip_lf_ = true;
      }
      ++i;
      continue;
    }
    if (take_next_) {
      take_next_ = false;
      pending_.push_back(c);
      ++i;
      continue;
    }
    switch (c) {
      case kCr:
        FlushPending();
        ++line_;
        if (line_ > end_) {
          done_ = true;
          break;
        }
        if (bottom_ - (y_ + line_height_) < line_height_) {
          NewPageKeepingFont();
        } else {
          NewLine();
        }
        skip_lf_ = true;
        ++i;
        break;
      case kFf: {
        size_t tail = n - i - 1;
        if (tail <= kFormFeedTail && !at_eof) {
          *consumed = i;
          return true;
        }
        FlushPending();
        // A form feed among the last bytes of the file starts no empty page.
        if (tail > kFormFeedTail) NewPageKeepingFont();
        take_next_ = true;
        ++i;
        break;
      }
      case kEsc: {
        Esc esc;
        Read r = ESCREAD(data, i, at_eof, &esc);
        if (r == Read::kNeedMore) {
          *consumed = i;
          return true;
        }
        FlushPending();
        if (r == Read::kOk && ESCDECODE(esc)) {
          i += esc.length;
        } else {
          pending_.push_back(c);  // not recognised: printed as text
          ++i;
        }
        break;
      }
      case kBs:
        if (i + 1 >= n) {
          if (!at_eof) {
            *consumed = i;
            return true;
          }
          ++i;  // a Backspace at the end of the file overstrikes nothing
          break;
        }
        if (pending_
                .empty()) {  // nothing to overstrike: the Backspace is dropped
          ++i;
          break;
        }
        {
          char base = pending_.back();
          pending_.pop_back();
          FlushPending();
          OUTPRINTER(POLSKIE(base, data[i + 1]));
          i += 2;
        }
        break;
      default:
        pending_.push_back(c);
        ++i;
    }
  }
  if (done_) {
    pending_.clear();
    *consumed = n;
    return false;
  }
  if (at_eof) FlushPending();
  *consumed = n;
  return true;
}

void PrintAlert(Runtime& rt, std::string_view title, std::string_view why) {
  Console& c = rt.console;
  Region under = c.SaveRegion(15, 30, 20, 72);
  MSG_OKNO(c, title, StayOpen{});
  if (!why.empty()) {
    std::string shown(why.substr(0, 41));
    c.Say(18, OknoTextColumn(static_cast<int>(shown.size())), shown);
  }
  c.Flush();
  c.Inkey(0);
  c.RestoreRegion(under);
}

int OpenReportForPrinting(Runtime& rt, const std::string& file) {
  // Read-only: a report the station may not write still prints.
  const std::string name = FsName(file);
  while (true) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (!OKNO(rt.console, Cp852("Open Error: ") + file + Cp852(" Ponowić?"),
              " "))
      return -1;
  }
}

bool W32TYPEFILE(Runtime& rt, const std::string& file,
                 const std::string& printer_name, int margin, long start,
                 long end) {
  int fd = OpenReportForPrinting(rt, file);
  if (fd < 0) return false;
  std::string why;
  std::unique_ptr<GraphicalPrinter> printer =
      rt.printers->Create(printer_name, &why);
  if (printer == nullptr) {
    ::close(fd);
    PrintAlert(rt, "Cannot Create Printer", why);
    return false;
  }
  Status st = printer->StartDoc("Win32Prn(Doc name in Printer Properties)");
  if (!st.ok()) {
    ::close(fd);
    PrintAlert(rt, "StartDoc() failed", st.message());
    return false;
  }
  PclStream stream(*printer, margin, start, end);
  std::string data;
  std::string piece(kPieceSize, '\0');
  while (true) {
    ssize_t got = ::read(fd, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    bool at_eof = got <= 0;
    if (got > 0) data.append(piece.data(), static_cast<size_t>(got));
    size_t used = 0;
    bool go_on = stream.PARSESTREAM(data, at_eof, &used);
    data.erase(0, used);
    if (!go_on || at_eof) break;
  }
  ::close(fd);
  st = printer->EndDoc();
  if (!st.ok()) {
    PrintAlert(rt, Cp852("Wydruk nie doszedł do drukarki"), st.message());
    return false;
  }
  return true;
}

}  // namespace stacja
