#ifndef STACJA_PLATFORM_POSIX_FD_IO_H_
#define STACJA_PLATFORM_POSIX_FD_IO_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace stacja {

// Byte transfer on a non-blocking descriptor (serial device or socket),
// waiting in poll() so that an idle link costs no CPU. Shared by the serial
// and the TCP link.

// Waits up to timeout_ms for the first byte, then keeps taking bytes while
// each next one comes within gap_ms (gap_ms 0: only what is there already),
// up to max bytes; the whole read ends timeout_ms after it began at the
// latest. Appends to *out. A time-out is Ok with nothing appended; IoError
// when the device or connection is gone (end of stream included).
Status ReadFd(int fd, size_t max, int64_t timeout_ms, int64_t gap_ms,
              std::string* out);

// Writes all of bytes, waiting for room at most timeout_ms in all. Running
// out of time is Timeout (the bytes written so far stay written).
Status WriteFd(int fd, std::string_view bytes, int64_t timeout_ms);

// Bytes received and not yet read (0 when the system cannot say).
size_t BytesWaiting(int fd);

// Milliseconds on the monotonic clock.
int64_t MonotonicNowMs();

}  // namespace stacja

#endif  // STACJA_PLATFORM_POSIX_FD_IO_H_
