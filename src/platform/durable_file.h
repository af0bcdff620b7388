#ifndef STACJA_PLATFORM_DURABLE_FILE_H_
#define STACJA_PLATFORM_DURABLE_FILE_H_

#include <string>

#include "platform/files.h"
#include "platform/status.h"

namespace stacja {

// Whole-file steps that must survive a crash or a power cut: a file is
// made complete and synced under a name of its own, and only then takes
// the place of another. Paths are file-system names (FsName applied).
// Nothing here follows a symbolic link where it writes.

// Flushes a file's data to the disk.
Status SyncFile(const std::string& path, Files& files = PosixFiles());
// Flushes the directory that holds path (a rename in it, a new entry).
Status SyncParentDir(const std::string& path, Files& files = PosixFiles());
// Copies from to to byte for byte (to is created or truncated, never
// through a link) and syncs the copy.
Status CopyFileSynced(const std::string& from, const std::string& to,
                      Files& files = PosixFiles());
// Renames from to to (replacing it at once) and syncs the directory. Both
// must be in the same directory for the replacement to be atomic.
Status RenameSynced(const std::string& from, const std::string& to,
                    Files& files = PosixFiles());

}  // namespace stacja

#endif  // STACJA_PLATFORM_DURABLE_FILE_H_
