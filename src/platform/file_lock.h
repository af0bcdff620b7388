#ifndef STACJA_PLATFORM_FILE_LOCK_H_
#define STACJA_PLATFORM_FILE_LOCK_H_

#include <cstdint>

#include "platform/status.h"

namespace stacja {

// Byte-range locks between processes on an open file descriptor. They are
// Linux open-file-description locks: owned by the descriptor, not the
// process, so two descriptors of one process conflict like two programs do,
// and closing some other descriptor of the same file does not drop them.
// They conflict with the classic record locks other programs place.
enum class LockKind { kRead, kWrite };

// One non-blocking attempt. Locked when another holder is in the way.
Status TryLockRange(int fd, int64_t offset, int64_t length, LockKind kind);
Status UnlockRange(int fd, int64_t offset, int64_t length);
// Whether some other descriptor holds a lock conflicting with a write lock
// over the range (for tests and diagnostics).
bool RangeLockedElsewhere(int fd, int64_t offset, int64_t length);

}  // namespace stacja

#endif  // STACJA_PLATFORM_FILE_LOCK_H_
