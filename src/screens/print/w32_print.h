#ifndef STACJA_SCREENS_PRINT_W32_PRINT_H_
#define STACJA_SCREENS_PRINT_W32_PRINT_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/printer.h"

namespace stacja {

struct Runtime;

// The result of an overstrike pair base letter, Backspace, accent mark:
// the Polish letter in code page 852, or the two bytes when base is not one
// of the Polish base letters.
std::string POLSKIE(char base, char mark);

// The graphical path's interpreter: reads a report as a stream of text, line
// ends, form feeds, HP PCL escape sequences and overstrike pairs, and draws
// it page by page on a printer whose document has been started.
//
// Lines are counted from 1 over the whole stream; a line ends at CR and an
// LF right after the CR belongs to that line end. Lines before start are
// skipped; the CR that ends line end finishes the job (so line end is the
// last one printed).
class PclStream {
 public:
  // Pre: printer's document is started. margin is the left margin in
  // characters (12 pixels each).
  PclStream(GraphicalPrinter& printer, int margin, long start, long end);

  // Interprets data, the stream's bytes not consumed so far. A sequence that
  // may go on past the end of data (an escape sequence, a CR whose LF may
  // follow, a form feed whose tail decides a new page, a Backspace) is left
  // unconsumed unless at_eof: the caller hands it over again with the next
  // piece in front. Sets *consumed; returns false once the end line has
  // been passed (the job is over).
  bool PARSESTREAM(std::string_view data, bool at_eof, size_t* consumed);

  int line() const { return line_; }
  int x() const { return x_; }
  int y() const { return y_; }

  // Bounds that keep a damaged report from asking absurd things.
  static constexpr int kMaxDigits = 5;           // of a number in a sequence
  static constexpr size_t kMaxBitmapSeq = 1024;  // bitmap sequence to its CR
  static constexpr int kMinPoints = 2, kMaxPoints = 144;
  static constexpr int kMinPitch = 1, kMaxPitch = 60;

 private:
  // An escape sequence as read: group, number and final character, or the
  // fields of a bitmap sequence.
  struct Esc {
    size_t length = 0;  // bytes from the ESC on
    std::string group;
    long n = 0;
    char final = 0;
    bool bitmap = false;
    std::vector<std::string> fields;
  };
  enum class Read { kOk, kUnknown, kNeedMore };
  struct SavedFont {
    std::string face;
    int points;
    int pitch;
  };

  Read ESCREAD(std::string_view data, size_t at, bool at_eof, Esc* esc) const;
  bool ESCDECODE(const Esc& esc);
  void OUTPRINTER(std::string_view text);
  void PRINTBITMAP(const std::vector<std::string>& fields);
  SavedFont SAVEFONT() const;
  void RESTFONT(const SavedFont& saved);

  void SelectFont();
  void FlushPending();
  void NewLine();
  void NewPageKeepingFont();

  GraphicalPrinter& printer_;
  PageMetrics page_;
  long start_, end_;
  int line_ = 1;
  int top_, bottom_, left_, line_height_;
  int x_, y_;
  // Font state (escape sequences change it; kept over page breaks).
  std::string face_ = "Courier New";
  int points_ = 12;
  int pitch_ = 10;
  int weight_ = 0;  // as set by "(s" n "B": n x 200, 0 normal
  bool italic_ = false;
  bool underline_ = false;
  bool landscape_ = false;  // noted only: the started document stays portrait

  std::string pending_;
  bool skip_lf_ = false;    // an LF that follows is part of the line end
  bool take_next_ = false;  // the byte after a form feed is plain text
  bool done_ = false;
};

// Prints file on the printer named printer_name ("" the default) through
// PclStream: lines start..end, margin characters in. False when nothing
// was printed (the operator was told why).
bool W32TYPEFILE(Runtime& rt, const std::string& file,
                 const std::string& printer_name, int margin, long start,
                 long end);

// Opens a report for reading, asking the operator whether to try again
// while it cannot be opened ("Open Error: " + file). -1 when the operator
// gives up.
int OpenReportForPrinting(Runtime& rt, const std::string& file);

// Shows title and, under it, why; waits for a key.
void PrintAlert(Runtime& rt, std::string_view title, std::string_view why);

}  // namespace stacja

#endif  // STACJA_SCREENS_PRINT_W32_PRINT_H_
