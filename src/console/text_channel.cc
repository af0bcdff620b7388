#include "console/text_channel.h"

#include <unistd.h>

#include <cerrno>

namespace stacja {

TextChannel::~TextChannel() { (void)Close(); }

Status TextChannel::RedirectTo(const std::string& path) {
  (void)Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return Status::FromErrno(errno, path);
  path_ = path;
  write_errno_ = 0;
  return Status::Ok();
}

Status TextChannel::Close() {
  if (file_ == nullptr) return Status::Ok();
  // The first error is the one reported: a full disk shows at the write
  // that met it, or at the flush, the sync or the close.
  int err = write_errno_;
  if (std::fflush(file_) != 0 && err == 0) err = errno ? errno : EIO;
  if (::fsync(fileno(file_)) != 0 && err == 0) err = errno;
  if (std::fclose(file_) != 0 && err == 0) err = errno ? errno : EIO;
  file_ = nullptr;
  write_errno_ = 0;
  if (err != 0) return Status::FromErrno(err, path_);
  return Status::Ok();
}

void TextChannel::NewLine(std::string_view cp852) {
  SameLine("\r\n");
  SameLine(cp852);
}

void TextChannel::SameLine(std::string_view cp852) {
  if (file_ == nullptr || cp852.empty() || write_errno_ != 0) return;
  if (std::fwrite(cp852.data(), 1, cp852.size(), file_) != cp852.size()) {
    write_errno_ = errno ? errno : EIO;
  }
}

}  // namespace stacja
