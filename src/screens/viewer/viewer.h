#ifndef STACJA_SCREENS_VIEWER_VIEWER_H_
#define STACJA_SCREENS_VIEWER_VIEWER_H_

#include <string>

#include "platform/status.h"

namespace stacja {

struct Runtime;

// Produces a report and shows it: runs the report procedure registered in
// rt.reports under `procedure` with the console's line output going into
// `file` (or, when another process holds that file, into an alternative
// name: "odczyt2.prn" gives odczy51.prn ... odczy99.prn), then pages
// through the file. A procedure that is not registered writes nothing, and
// the viewer says "Brak pliku <file>". A report that could not be written
// whole (a full disk) is not shown: the error is. With PDF export on
// ("PDF.TXT") and a PDF request left by Alt-P, the report is turned into a
// PDF on the way out. Returns true.
bool VIEW_DRUK(Runtime& rt, const std::string& procedure, const std::string& file);

// Produces a report without showing it, for reports the operator did not
// ask for at this moment (a request another program left): as VIEW_DRUK
// writes it, into `file` or its first free alternative, with the forecourt
// not polled while the procedure runs; nothing waits for a key. *written
// gets the name written ("" when none was); not Ok when no name was free,
// no procedure is registered, or the file could not be written whole.
Status WriteReport(Runtime& rt, const std::string& procedure, const std::string& file,
                   std::string* written);

// The pager over an existing report file (read-only, 24 lines held at a
// time). Returns 0; a file that cannot be opened returns at once.
int READTEXT(Runtime& rt, const std::string& file);

// The alternative report name n (51-99): the first length - 6 characters
// of name (none for a shorter name), n in two digits, the last 4 characters.
std::string AlternativeReportName(const std::string& name, int n);

// The name Alt-W copies to: file without its first four and last four
// characters (empty for names of 8 characters or fewer).
std::string CopyNameOf(const std::string& file);

// A name typed for a copy is taken only when it names a plain file: no
// directory part, not "." or "..", no control characters.
bool IsPlainFileName(const std::string& name);

}  // namespace stacja

#endif  // STACJA_SCREENS_VIEWER_VIEWER_H_
