#ifndef STACJA_PLATFORM_FAKE_FAKE_PRINTER_H_
#define STACJA_PLATFORM_FAKE_FAKE_PRINTER_H_

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/printer.h"

namespace stacja {

// One page operation as the fake printer saw it.
struct PrintOp {
  enum class Kind { kStartDoc, kFont, kText, kBitmap, kNewPage, kEndDoc };
  Kind kind = Kind::kText;
  int x = 0, y = 0, width = 0, height = 0;  // text: x, y; bitmap: rectangle
  std::string text;                         // text (CP852), document name
  PrinterFont font;                         // kFont: the font; kText: in use
  size_t bmp_size = 0;
};
std::ostream& operator<<(std::ostream& os, const PrintOp& op);

// Printers for tests: a graphical printer that records every page
// operation, and raw destinations that keep the bytes written to them.
// Text is measured as characters x font width.
class FakePrinters : public Printers {
 public:
  // The printer every Create returns (names are recorded, not checked).
  PageMetrics metrics{4960, 7016, 100, 100, 600, 600};
  bool can_create = true;
  bool start_doc_fails = false;
  bool stretch_bitmaps = true;
  std::string default_name = "Biuro";
  // Printers that are not ready, by name ("" the default), with the reason.
  std::map<std::string, std::string> not_ready;
  // Raw destinations that cannot be opened or are not ready.
  std::map<std::string, std::string> raw_refused;

  // What was asked and done.
  std::vector<std::string> created;  // names passed to Create
  std::vector<PrintOp> ops;
  std::map<std::string, std::string> raw;  // bytes written per destination
  int raw_jobs = 0;                        // raw sinks closed

  std::unique_ptr<GraphicalPrinter> Create(const std::string& name,
                                           std::string* why) override;
  std::string DefaultName() override { return default_name; }
  bool Ready(const std::string& name, std::string* why) override;
  std::unique_ptr<RawSink> OpenRaw(const std::string& destination,
                                   std::string* why) override;
  bool RawReady(const std::string& destination, std::string* why) override;

  // Helpers for tests: the text ops in order, and the pages' texts.
  std::vector<PrintOp> Texts() const;
  int PageCount() const;
};

}  // namespace stacja

#endif  // STACJA_PLATFORM_FAKE_FAKE_PRINTER_H_
