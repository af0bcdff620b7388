#ifndef STACJA_CONSOLE_TEXT_CHANNEL_H_
#define STACJA_CONSOLE_TEXT_CHANNEL_H_

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace stacja {

// Where the console's line output goes: the screen, or a report file while a
// report procedure runs. In a file every new line is CR LF followed by its
// text, so a report file begins with an empty line; text placed at a row and
// column always reaches the screen.
class TextChannel {
 public:
  TextChannel() = default;
  TextChannel(const TextChannel&) = delete;
  TextChannel& operator=(const TextChannel&) = delete;
  ~TextChannel();

  // Starts sending line output into path (created or emptied).
  Status RedirectTo(const std::string& path);
  // Back to the screen; flushes, syncs and closes the file. Returns the
  // first write error met since RedirectTo (a report that could not be
  // written whole), or Ok.
  Status Close();
  bool to_file() const { return file_ != nullptr; }

  // Pre: to_file().
  void NewLine(std::string_view cp852);
  void SameLine(std::string_view cp852);

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  int write_errno_ = 0;  // first failed write; later output is dropped
};

}  // namespace stacja

#endif  // STACJA_CONSOLE_TEXT_CHANNEL_H_
