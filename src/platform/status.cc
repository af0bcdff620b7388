#include "platform/status.h"

#include <cerrno>
#include <cstring>

namespace stacja {

Status Status::FromErrno(int err, const std::string& context) {
  std::string text = context + ": " + std::strerror(err);
  switch (err) {
    case ENOENT:
      return NotFound(text);
    case EAGAIN:
    case EACCES:
      return Locked(text);
    case ETIMEDOUT:
      return Timeout(text);
    default:
      return IoError(text);
  }
}

std::string Status::ToString() const {
  switch (code_) {
    case Code::kOk:
      return "OK";
    case Code::kNotFound:
      return "not found: " + message_;
    case Code::kLocked:
      return "locked: " + message_;
    case Code::kTimeout:
      return "timeout: " + message_;
    case Code::kCorrupt:
      return "corrupt: " + message_;
    case Code::kIoError:
      return "I/O error: " + message_;
  }
  return message_;
}

}  // namespace stacja
