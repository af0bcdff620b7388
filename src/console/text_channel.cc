#include "console/text_channel.h"

#include <cerrno>

namespace stacja {

TextChannel::~TextChannel() { (void)Close(); }

Status TextChannel::RedirectTo(const std::string& path) {
  (void)Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return Status::FromErrno(errno, path);
  path_ = path;
  write_failed_ = false;
  return Status::Ok();
}

Status TextChannel::Close() {
  if (file_ == nullptr) return Status::Ok();
  bool failed = write_failed_ || std::fflush(file_) != 0;
  int err = errno;
  failed = (std::fclose(file_) != 0) || failed;
  file_ = nullptr;
  if (failed) return Status::FromErrno(err, path_);
  return Status::Ok();
}

void TextChannel::NewLine(std::string_view cp852) {
  SameLine("\r\n");
  SameLine(cp852);
}

void TextChannel::SameLine(std::string_view cp852) {
  if (file_ == nullptr || cp852.empty()) return;
  if (std::fwrite(cp852.data(), 1, cp852.size(), file_) != cp852.size()) {
    write_failed_ = true;
  }
}

}  // namespace stacja
