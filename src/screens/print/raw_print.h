#ifndef STACJA_SCREENS_PRINT_RAW_PRINT_H_
#define STACJA_SCREENS_PRINT_RAW_PRINT_H_

#include <functional>
#include <string>
#include <string_view>

#include "platform/printer.h"

namespace stacja {

struct Runtime;

// The raw path's copy: CR LF first, then the lines start..end-1 of what
// read delivers (read returns 0 at the end), each behind margin blanks and
// with its own line end, escape sequences and form feeds untouched. Lines
// are counted from 1; a line ends at CR and an LF right after it belongs to
// it. A line of any length is copied whole; a last line without a line end
// is copied too.
Status CopyRawLines(const std::function<long(char* buf, size_t size)>& read,
                    RawSink& sink, int margin, long start, long end);

// Copies file to the printer channel's destination (rt.printer_channel):
// lines start..end-1, margin blanks in front of each. False when nothing
// could be sent (the operator was told why).
bool PRNTYPEFILE(Runtime& rt, const std::string& file, int margin, long start,
                 long end);

}  // namespace stacja

#endif  // STACJA_SCREENS_PRINT_RAW_PRINT_H_
