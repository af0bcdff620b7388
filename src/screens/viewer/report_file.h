#ifndef STACJA_SCREENS_VIEWER_REPORT_FILE_H_
#define STACJA_SCREENS_VIEWER_REPORT_FILE_H_

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace stacja {

class Console;

// A report file opened read-only, with a position, read through pread so
// that nothing but the bytes asked for is held.
//
// How a line is cut. A line is the bytes before the next CR LF, read in
// windows of kWindow bytes. A line longer than that (or a last line without
// a line end longer than that) is cut into pieces of kWindow bytes, the
// last piece ending at the CR LF (or the end of the file); each piece is a
// line of its own to the pager, the copy routines and the range search, and
// REWIND walks back over the same pieces. Lines of up to kWindow characters
// are therefore whole; the report writers never exceed 748.
class ReportFile {
 public:
  static constexpr int64_t kWindow = 750;

  ReportFile() = default;
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  Status Open(const std::string& path);
  void Close();
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Byte length taken when the file was opened.
  int64_t size() const { return size_; }
  int64_t position() const { return position_; }
  void Seek(int64_t position) { position_ = position; }

  // Reads up to n bytes at offset (fewer at the end of the file).
  std::string ReadAt(int64_t offset, int64_t n) const;

 private:
  int fd_ = -1;
  int64_t size_ = 0;
  int64_t position_ = 0;
};

// The next line without its CR LF; the position ends after the CR LF (or
// after the piece, see ReportFile).
std::string FREADLINE(ReportFile& file);

// Start of the line n lines above the line that starts at position, or 0
// when there are fewer; the file is left positioned there.
int64_t REWIND(ReportFile& file, int n, int64_t position);

// Creates target empty (replacing it) and appends every line of source,
// each followed by CR LF. A write error or a source that cannot be read is
// returned.
Status KOP_TXT(const std::string& source, const std::string& target);

// The range of lines to print: the start line and the end line, each right-
// aligned in 6 characters.
std::string CZYT_TXT_(const std::string& file, const std::string& start_text,
                      const std::string& end_text);

// Writes target through the console's report text channel: the printer
// set-up string, `blank_lines` empty lines, every line of source followed
// by CR LF, and one more CR LF. Returns what went wrong, if anything.
Status COPY_TXT(Console& console, const std::string& source, const std::string& target,
                int blank_lines);

}  // namespace stacja

#endif  // STACJA_SCREENS_VIEWER_REPORT_FILE_H_
