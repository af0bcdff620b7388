#include "screens/print/raw_print.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

#include "monitor/runtime.h"
#include "platform/cp852.h"
#include "screens/print/w32_print.h"

namespace stacja {

namespace {
constexpr size_t kPieceSize = 20480;
}  // namespace

Status CopyRawLines(const std::function<long(char* buf, size_t size)>& read,
                    RawSink& sink, int margin, long start, long end) {
  const std::string blanks(static_cast<size_t>(std::max(0, margin)), ' ');
  Status st = sink.Write("\r\n");
  if (!st.ok()) return st;
  std::string data;
  std::string piece(kPieceSize, '\0');
  long line = 1;
  bool at_eof = false;
  auto emit = [&](std::string_view text) -> Status {
    if (line >= start) {
      if (!blanks.empty()) {
        Status s = sink.Write(blanks);
        if (!s.ok()) return s;
      }
      return sink.Write(text);
    }
    return Status::Ok();
  };
  while (line < end) {
    if (!at_eof) {
      long got = read(piece.data(), piece.size());
      if (got <= 0) {
        at_eof = true;
      } else {
        data.append(piece.data(), static_cast<size_t>(got));
      }
    }
    // Whole lines in what has been read; a line longer than a piece waits
    // for the following pieces.
    size_t from = 0;
    while (line < end) {
      size_t cr = data.find('\r', from);
      if (cr == std::string::npos) break;
      if (cr + 1 == data.size() && !at_eof) break;  // its LF may come next
      size_t stop =
          cr + 1 + (cr + 1 < data.size() && data[cr + 1] == '\n' ? 1 : 0);
      st = emit(std::string_view(data).substr(from, stop - from));
      if (!st.ok()) return st;
      ++line;
      from = stop;
    }
    data.erase(0, from);
    if (at_eof) {
      if (!data.empty() && line < end) {
        st = emit(data);
        if (!st.ok()) return st;
      }
      break;
    }
  }
  return Status::Ok();
}

bool PRNTYPEFILE(Runtime& rt, const std::string& file, int margin, long start,
                 long end) {
  int fd = OpenReportForPrinting(rt, file);
  if (fd < 0) return false;
  std::string why;
  std::unique_ptr<RawSink> sink =
      rt.printers->OpenRaw(rt.printer_channel, &why);
  if (sink == nullptr) {
    ::close(fd);
    PrintAlert(rt, Cp852("Drukarka niedostępna"), why);
    return false;
  }
  Status st = CopyRawLines(
      [fd](char* buf, size_t size) -> long {
        while (true) {
          ssize_t got = ::read(fd, buf, size);
          if (got < 0 && errno == EINTR) continue;
          return static_cast<long>(got);
        }
      },
      *sink, margin, start, end);
  ::close(fd);
  Status closed = sink->Close();
  if (st.ok()) st = closed;
  if (!st.ok()) {
    PrintAlert(rt, Cp852("Wydruk nie doszedł do drukarki"), st.message());
    return false;
  }
  return true;
}

}  // namespace stacja
