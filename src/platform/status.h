#ifndef STACJA_PLATFORM_STATUS_H_
#define STACJA_PLATFORM_STATUS_H_

#include <string>
#include <utility>

namespace stacja {

// Result of an engine or platform operation. The routines the operator sees
// report success their own way (a logical result, a message window); below
// them everything returns a Status.
class [[nodiscard]] Status {
 public:
  enum class Code { kOk, kNotFound, kLocked, kTimeout, kCorrupt, kIoError };

  Status() = default;
  static Status Ok() { return Status(); }
  static Status NotFound(std::string m) { return {Code::kNotFound, std::move(m)}; }
  static Status Locked(std::string m) { return {Code::kLocked, std::move(m)}; }
  static Status Timeout(std::string m) { return {Code::kTimeout, std::move(m)}; }
  static Status Corrupt(std::string m) { return {Code::kCorrupt, std::move(m)}; }
  static Status IoError(std::string m) { return {Code::kIoError, std::move(m)}; }
  // Turns an errno value into a Status; the one place that does so.
  static Status FromErrno(int err, const std::string& context);

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  const std::string& message() const { return message_; }
  std::string ToString() const;

 private:
  Status(Code code, std::string message)
      : code_(code), message_(std::move(message)) {}

  Code code_ = Code::kOk;
  std::string message_;
};

}  // namespace stacja

#endif  // STACJA_PLATFORM_STATUS_H_
