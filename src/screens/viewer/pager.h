#ifndef STACJA_SCREENS_VIEWER_PAGER_H_
#define STACJA_SCREENS_VIEWER_PAGER_H_

#include <array>
#include <cstdint>
#include <string>

#include "screens/viewer/report_file.h"

namespace stacja {

struct Runtime;

// The report pager's state: one page of 24 lines of the file, the
// horizontal offset and what the screen shows. Nothing else of the file is
// held, so a file of any size is paged in constant memory; every move reads
// the file again.
class Pager {
 public:
  static constexpr int kRows = 24;
  static constexpr int kCols = 80;
  static constexpr int kMaxOffset = 750;

  // caller_area: the work area selected by the pager's caller (Alt-B copies
  // its table).
  Pager(Runtime& rt, std::string name, int caller_area);

  // Opens the file read-only and holds a shared lock on it while it is
  // shown, so that another station producing the same report writes under
  // an alternative name instead of deleting it.
  bool Open();

  // Fills the page from position.
  void FILL_ARRAY(int64_t position);
  // Draws the page unless the screen shows it already; returns the key the
  // keyboard gave at its last look (0: none).
  int DISP_ARRAY();
  // The key loop, until Esc (or Alt-P).
  void PROCESS_KEY();

  int offset() const { return offset_; }
  int64_t line_start(int row) const { return starts_[row]; }
  const std::string& line_text(int row) const { return texts_[row]; }

 private:
  bool LinesFollow() const { return after_ < file_.size(); }
  void ForceRedraw() { drawn_start_ = -1; }
  // Performs a command key; false for a key that is not one. *leave is set
  // when the pager ends (Alt-P).
  bool Command(int key, bool* leave);

  // The row-24 prompts.
  void PrintRange();
  void PrintBehindBlankLines();
  void Copy(int key);
  void CopyTable(const std::string& name);

  Runtime& rt_;
  std::string name_;  // as given (shown in the status line)
  std::string path_;  // as the file system knows it
  int caller_area_;
  ReportFile file_;
  std::array<int64_t, kRows> starts_{};
  std::array<std::string, kRows> texts_;
  int64_t after_ = 0;  // position after the page's last line
  int offset_ = 1;     // first character shown in column 0, from 1
  int drawn_offset_ = -1;
  int64_t drawn_start_ = -1;
  std::string last_output_name_;
};

// The pager over file as READTEXT runs it, with the work area selected by
// its caller given (VIEW_DRUK's caller, not the report procedure's).
int ShowReport(Runtime& rt, const std::string& file, int caller_area);

}  // namespace stacja

#endif  // STACJA_SCREENS_VIEWER_PAGER_H_
