#ifndef STACJA_PLATFORM_PRINTER_H_
#define STACJA_PLATFORM_PRINTER_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace stacja {

// The printers a station reaches: a graphical printer the program draws
// pages on, and raw destinations it copies bytes to. posix/ has the real
// ones (cairo pages submitted through CUPS, devices, files and raw CUPS
// queues), fake/ a recorder for tests.

// A4 portrait as the printer sees it, in device pixels.
struct PageMetrics {
  int width = 0;  // whole sheet
  int height = 0;
  int offset_x = 0;  // printable area's left and top offsets
  int offset_y = 0;
  int dpi_x = 0;  // resolution, pixels per inch
  int dpi_y = 0;
};

// A font as the printer selects it: height and character width in device
// pixels; weight 100-900 (400 normal, 700 bold).
struct PrinterFont {
  std::string face;
  int height = 0;
  int width = 0;
  int weight = 400;
  bool italic = false;
  bool underline = false;
};

// One print job on a graphical printer. Created with A4 portrait, one copy
// and the default font (Courier New, 12 points, 10 characters per inch).
// Text is code page 852 (the console's code page): Polish letters print as
// themselves.
class GraphicalPrinter {
 public:
  virtual ~GraphicalPrinter() = default;

  virtual PageMetrics Metrics() const = 0;

  // Begins the document and its first page.
  virtual Status StartDoc(std::string_view name) = 0;
  // Ends the page and starts the next one.
  virtual void NewPage() = 0;
  // Ends the last page and the document: the job goes to the printer.
  virtual Status EndDoc() = 0;

  virtual void SetFont(const PrinterFont& font) = 0;
  virtual PrinterFont Font() const = 0;
  // Draws text with its bottom edge (the font's descent below the baseline)
  // on y, starting at x.
  virtual void TextOut(int x, int y, std::string_view cp852) = 0;
  // The width text takes in the current font.
  virtual int TextWidth(std::string_view cp852) const = 0;

  // True when DrawBitmap can stretch a bitmap into a rectangle.
  virtual bool CanStretchBitmaps() const = 0;
  // Draws a BMP file's image stretched into x, y, width, height. Pre: the
  // rectangle lies on the page; bmp begins with "BM" and is a whole file.
  virtual void DrawBitmap(std::string_view bmp, int x, int y, int width,
                          int height) = 0;
};

// A raw destination open for writing; Close submits a spooled job.
class RawSink {
 public:
  virtual ~RawSink() = default;
  virtual Status Write(std::string_view bytes) = 0;
  virtual Status Close() = 0;
};

// Where printers come from.
class Printers {
 public:
  virtual ~Printers() = default;

  // The printer of that name; "" is the system's default printer. nullptr
  // when it cannot be opened, with the reason in *why.
  virtual std::unique_ptr<GraphicalPrinter> Create(const std::string& name,
                                                   std::string* why) = 0;
  // The system's default printer, "" when there is none.
  virtual std::string DefaultName() = 0;
  // True when the printer ("" for the default) can be opened and reports
  // no error state; otherwise false with the reason in *why.
  virtual bool Ready(const std::string& name, std::string* why) = 0;

  // Raw destinations: a name holding "/" is a device or a file, any other
  // name a print queue that takes the bytes as they are.
  virtual std::unique_ptr<RawSink> OpenRaw(const std::string& destination,
                                           std::string* why) = 0;
  virtual bool RawReady(const std::string& destination, std::string* why) = 0;
};

}  // namespace stacja

#endif  // STACJA_PLATFORM_PRINTER_H_
