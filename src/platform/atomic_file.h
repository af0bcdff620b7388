#ifndef STACJA_PLATFORM_ATOMIC_FILE_H_
#define STACJA_PLATFORM_ATOMIC_FILE_H_

#include <string>
#include <string_view>

#include "platform/status.h"

namespace stacja {

// Replaces the file at path with bytes so that a crash or a full disk
// leaves either the old file or the new one, never a part: the bytes go to
// a temporary file beside it (path + ".tmp"), which is synced and renamed
// over path, and the directory is synced. On failure the temporary file is
// removed and path is untouched.
Status WriteFileAtomically(const std::string& path, std::string_view bytes);

// The whole file into *bytes.
Status ReadWholeFile(const std::string& path, std::string* bytes);

}  // namespace stacja

#endif  // STACJA_PLATFORM_ATOMIC_FILE_H_
