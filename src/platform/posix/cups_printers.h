#ifndef STACJA_PLATFORM_POSIX_CUPS_PRINTERS_H_
#define STACJA_PLATFORM_POSIX_CUPS_PRINTERS_H_

#include <functional>
#include <memory>
#include <string>

#include "platform/printer.h"

namespace stacja {

// The station's printers are CUPS destinations (the server CUPS_SERVER
// names, or the system's). A graphical job is drawn with cairo into a PDF
// document and submitted to the destination when it ends; raw bytes go to
// a device or file, or to a queue as a raw job.
class CupsPrinters : public Printers {
 public:
  std::unique_ptr<GraphicalPrinter> Create(const std::string& name,
                                           std::string* why) override;
  std::string DefaultName() override;
  bool Ready(const std::string& name, std::string* why) override;
  std::unique_ptr<RawSink> OpenRaw(const std::string& destination,
                                   std::string* why) override;
  bool RawReady(const std::string& destination, std::string* why) override;
};

// Where a finished PDF document goes (Ok when it was taken).
using PdfJobSink =
    std::function<Status(const std::string& title, const std::string& pdf)>;

// A graphical printer drawing A4 pages at dpi into a PDF document that
// EndDoc hands to sink. What CupsPrinters::Create builds; benchmarks build
// it with a sink of their own. margin_x/margin_y are the printable area's
// offsets in pixels.
std::unique_ptr<GraphicalPrinter> NewPdfPrinter(int dpi, int margin_x,
                                                int margin_y, PdfJobSink sink);

// Submits a PDF document to a CUPS destination.
Status SubmitPdfToCups(const std::string& destination, const std::string& title,
                       const std::string& pdf);

}  // namespace stacja

#endif  // STACJA_PLATFORM_POSIX_CUPS_PRINTERS_H_
