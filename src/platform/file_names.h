#ifndef STACJA_PLATFORM_FILE_NAMES_H_
#define STACJA_PLATFORM_FILE_NAMES_H_

#include <string>
#include <string_view>

namespace stacja {

// Every file and directory name the program hands to the file system goes
// through here: surrounding blanks stripped, letters lower-cased (the
// station's files are known by lower-case names), "\" turned into "/".
std::string FsName(std::string_view name);

// True when a drive-prefixed name ("C:\..\X") climbs above its drive's
// root with "..": FsName keeps it inside the root, and a caller that takes
// the name from the operator refuses it.
bool EscapesDriveRoot(std::string_view name);

// True when a file of that name exists, its letters compared without regard
// to case (marker files may be created by hand in any case).
bool FileExistsAnyCase(std::string_view name);

// The path of the file called name in directory dir (a path as the file
// system takes it, "" for the working directory), its letters compared
// without regard to case; "" when there is none. Files of other programs
// keep the case their program gave them ("FIRMA.DBF"), so FsName's
// lower-casing cannot find them. The lower-case spelling wins when several
// spellings exist, then the one given, then the first the directory lists.
std::string FindFileNoCase(std::string_view dir, std::string_view name);

}  // namespace stacja

#endif  // STACJA_PLATFORM_FILE_NAMES_H_
