#include "screens/viewer/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "console/console.h"
#include "platform/cp852.h"

namespace stacja {

namespace {

// Backward scans read this much at a time (constant memory, few reads).
constexpr int64_t kBackBlock = 4096;
constexpr int kMaxLines = 999999;

// Start of the line that holds the bytes just before `end`: the position
// after the last CR LF lying wholly before end, or 0.
int64_t LineStartBefore(const ReportFile& file, int64_t end) {
  int64_t hi = end;
  while (hi > 0) {
    const int64_t lo = std::max<int64_t>(0, hi - kBackBlock);
    // One byte past hi (but not past end) catches a pair split by blocks.
    const int64_t stop = std::min(end, hi + 1);
    const std::string buf = file.ReadAt(lo, stop - lo);
    for (int64_t i = static_cast<int64_t>(buf.size()) - 2; i >= 0; --i) {
      if (buf[i] == '\r' && buf[i + 1] == '\n') return lo + i + 2;
    }
    hi = lo;
  }
  return 0;
}

std::string TrimUpper(const std::string& text) {
  size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  size_t e = text.find_last_not_of(' ');
  return Cp852Upper(std::string_view(text).substr(b, e - b + 1));
}

bool Matches(const std::string& line, const std::string& text) {
  return TrimUpper(line).rfind(text, 0) == 0;
}

std::string Right6(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%6d", n);
  return buf;
}

}  // namespace

ReportFile::~ReportFile() { Close(); }

Status ReportFile::Open(const std::string& path) {
  Close();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno, path);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    Status s = Status::FromErrno(errno, path);
    ::close(fd);
    return s;
  }
  fd_ = fd;
  size_ = st.st_size;
  position_ = 0;
  return Status::Ok();
}

void ReportFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  position_ = 0;
}

std::string ReportFile::ReadAt(int64_t offset, int64_t n) const {
  if (fd_ < 0 || offset >= size_ || n <= 0) return "";
  n = std::min(n, size_ - offset);
  std::string buf(static_cast<size_t>(n), '\0');
  int64_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd_, buf.data() + got, n - got, offset + got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;  // a file that shrank, or a read error: what was read
    got += r;
  }
  buf.resize(static_cast<size_t>(got));
  return buf;
}

std::string FREADLINE(ReportFile& file) {
  const int64_t at = file.position();
  // Two bytes past the window show whether a CR LF ends a line of exactly
  // kWindow characters.
  std::string buf = file.ReadAt(at, ReportFile::kWindow + 2);
  for (size_t i = 0; i + 1 < buf.size() && i <= static_cast<size_t>(ReportFile::kWindow);
       ++i) {
    if (buf[i] == '\r' && buf[i + 1] == '\n') {
      file.Seek(at + static_cast<int64_t>(i) + 2);
      buf.resize(i);
      return buf;
    }
  }
  if (buf.empty()) {  // nothing left (or unreadable): stop at the end
    file.Seek(std::max(at, file.size()));
    return buf;
  }
  if (static_cast<int64_t>(buf.size()) > ReportFile::kWindow) buf.resize(ReportFile::kWindow);
  file.Seek(at + static_cast<int64_t>(buf.size()));
  return buf;
}

int64_t REWIND(ReportFile& file, int n, int64_t position) {
  int64_t p = std::min(position, file.size());
  for (int i = 0; i < n && p > 0; ++i) {
    // q: where the line before p ends (before its CR LF, if it has one).
    int64_t q = p;
    if (p >= 2 && file.ReadAt(p - 2, 2) == "\r\n") q = p - 2;
    const int64_t s = LineStartBefore(file, q);
    // The piece of that line which ends at q (see ReportFile).
    p = q > s ? s + ReportFile::kWindow * ((q - s - 1) / ReportFile::kWindow) : s;
  }
  file.Seek(p);
  return p;
}

Status KOP_TXT(const std::string& source, const std::string& target) {
  ReportFile in;
  Status s = in.Open(source);
  if (!s.ok()) return s;
  std::FILE* out = std::fopen(target.c_str(), "wb");
  if (out == nullptr) return Status::FromErrno(errno, target);
  int err = 0;
  while (in.position() < in.size() && err == 0) {
    std::string line = FREADLINE(in);
    line += "\r\n";
    if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) err = errno;
  }
  if (std::fflush(out) != 0 && err == 0) err = errno;
  if (::fsync(fileno(out)) != 0 && err == 0) err = errno;
  if (std::fclose(out) != 0 && err == 0) err = errno;
  if (err != 0) return Status::FromErrno(err, target);
  return Status::Ok();
}

std::string CZYT_TXT_(const std::string& file, const std::string& start_text,
                      const std::string& end_text) {
  const std::string from = TrimUpper(start_text), to = TrimUpper(end_text);
  int start = 0, end = kMaxLines;
  ReportFile in;
  if (in.Open(file).ok()) {
    for (int n = 1; n <= kMaxLines && in.position() < in.size(); ++n) {
      const std::string line = FREADLINE(in);
      if (start == 0) {
        if (!Matches(line, from)) continue;
        start = n;
        if (to.empty()) break;
      }
      if (Matches(line, to)) {
        end = n;
        break;
      }
    }
  }
  if (start == 0) {
    start = 1;
    end = kMaxLines;
  }
  return Right6(start) + Right6(end);
}

Status COPY_TXT(Console& console, const std::string& source, const std::string& target,
                int blank_lines) {
  // The printer's set-up: portrait, PC-852 symbols, fixed pitch, 20 cpi,
  // 10 point, upright, medium, Letter Gothic, draft quality.
  static constexpr std::string_view kSetUp =
      "\x1b&l0O\x1b(10U\x1b(s0P\x1b(s20H\x1b(s10V\x1b(s0S\x1b(s0B\x1b(s4101T\x1b(s2Q";
  ReportFile in;
  Status s = in.Open(source);
  if (!s.ok()) return s;
  TextChannel& channel = console.channel();
  s = channel.RedirectTo(target);
  if (!s.ok()) return s;
  channel.SameLine(kSetUp);
  for (int i = 0; i < blank_lines; ++i) channel.SameLine("\r\n");
  while (in.position() < in.size()) {
    channel.SameLine(FREADLINE(in));
    channel.SameLine("\r\n");
  }
  channel.SameLine("\r\n");
  return channel.Close();
}

}  // namespace stacja
