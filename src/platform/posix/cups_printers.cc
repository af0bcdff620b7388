#include "platform/posix/cups_printers.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace stacja {

namespace {

// Pages are drawn at this resolution; the PDF that reaches CUPS is resolution
// independent, the figure only sets the pixel grid the reports are laid on.
constexpr int kDpi = 600;
// Printable-area offset when the destination does not tell its margins:
// 1/6 inch, what a laser printer leaves.
constexpr int kDefaultMarginHundredthsMm = 423;

int HundredthsMmToPixels(int v) {
  return static_cast<int>(std::lround(v / 2540.0 * kDpi));
}

// The destination of that name ("" the default); nullptr when there is none.
cups_dest_t* FindDest(const std::string& name) {
  return cupsGetNamedDest(CUPS_HTTP_DEFAULT,
                          name.empty() ? nullptr : name.c_str(), nullptr);
}

std::string Shown(const std::string& name) {
  return name.empty() ? "domyslnej" : name;
}

// The destination's state: false with the reason when it cannot take a job.
bool DestReady(const std::string& name, std::string* why) {
  cups_dest_t* dest = FindDest(name);
  if (dest == nullptr) {
    if (why != nullptr) *why = "Brak drukarki " + Shown(name);
    return false;
  }
  const char* state =
      cupsGetOption("printer-state", dest->num_options, dest->options);
  const char* accepting = cupsGetOption("printer-is-accepting-jobs",
                                        dest->num_options, dest->options);
  bool ready = true;
  std::string reason;
  if (state != nullptr && std::strcmp(state, "5") == 0) {
    ready = false;
    reason = "Drukarka " + std::string(dest->name) + " wstrzymana";
  } else if (accepting != nullptr && (std::strcmp(accepting, "false") == 0 ||
                                      std::strcmp(accepting, "0") == 0)) {
    ready = false;
    reason = "Drukarka " + std::string(dest->name) + " nie przyjmuje zadan";
  }
  cupsFreeDests(1, dest);
  if (!ready && why != nullptr) *why = reason;
  return ready;
}

bool IsPath(const std::string& destination) {
  return destination.find('/') != std::string::npos;
}

// A device or a file. A device must exist; a file is created or emptied.
class FileSink : public RawSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  ~FileSink() override {
    if (fd_ >= 0) (void)Close();
  }
  Status Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Status::FromErrno(errno, "write");
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return Status::Ok();
  }
  Status Close() override {
    if (fd_ < 0) return Status::Ok();
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? Status::Ok() : Status::FromErrno(errno, "close");
  }

 private:
  int fd_;
};

// A queue: the bytes are gathered and submitted as one raw job on Close, so
// a job that breaks off half way never reaches the printer.
class QueueSink : public RawSink {
 public:
  explicit QueueSink(std::string queue) : queue_(std::move(queue)) {}
  ~QueueSink() override {
    if (!closed_) (void)Close();
  }
  Status Write(std::string_view bytes) override {
    data_.append(bytes);
    return Status::Ok();
  }
  Status Close() override {
    if (closed_) return Status::Ok();
    closed_ = true;
    cups_option_t* options = nullptr;
    int num_options = cupsAddOption("raw", "true", 0, &options);
    int job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue_.c_str(), "stacja",
                            num_options, options);
    cupsFreeOptions(num_options, options);
    if (job == 0) return Status::IoError(cupsLastErrorString());
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue_.c_str(), job, "stacja",
                          CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
      return Status::IoError(cupsLastErrorString());
    }
    if (!data_.empty() &&
        cupsWriteRequestData(CUPS_HTTP_DEFAULT, data_.data(), data_.size()) !=
            HTTP_STATUS_CONTINUE) {
      (void)cupsFinishDocument(CUPS_HTTP_DEFAULT, queue_.c_str());
      return Status::IoError(cupsLastErrorString());
    }
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue_.c_str()) !=
        IPP_STATUS_OK) {
      return Status::IoError(cupsLastErrorString());
    }
    return Status::Ok();
  }

 private:
  std::string queue_;
  std::string data_;
  bool closed_ = false;
};

}  // namespace

Status SubmitPdfToCups(const std::string& destination, const std::string& title,
                       const std::string& pdf) {
  int job = cupsCreateJob(CUPS_HTTP_DEFAULT, destination.c_str(), title.c_str(),
                          0, nullptr);
  if (job == 0) return Status::IoError(cupsLastErrorString());
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, destination.c_str(), job,
                        title.c_str(), CUPS_FORMAT_PDF,
                        1) != HTTP_STATUS_CONTINUE) {
    return Status::IoError(cupsLastErrorString());
  }
  if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.data(), pdf.size()) !=
      HTTP_STATUS_CONTINUE) {
    (void)cupsFinishDocument(CUPS_HTTP_DEFAULT, destination.c_str());
    return Status::IoError(cupsLastErrorString());
  }
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, destination.c_str()) !=
      IPP_STATUS_OK) {
    return Status::IoError(cupsLastErrorString());
  }
  return Status::Ok();
}

std::unique_ptr<GraphicalPrinter> CupsPrinters::Create(const std::string& name,
                                                       std::string* why) {
  cups_dest_t* dest = FindDest(name);
  if (dest == nullptr) {
    if (why != nullptr) *why = "Brak drukarki " + Shown(name);
    return nullptr;
  }
  std::string dest_name = dest->name;
  // The printable area of the destination's default A4 sheet, when it says.
  int left = kDefaultMarginHundredthsMm, top = kDefaultMarginHundredthsMm;
  if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
    cups_size_t size;
    if (cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, dest, info,
                               "iso_a4_210x297mm", CUPS_MEDIA_FLAGS_DEFAULT,
                               &size)) {
      left = size.left;
      top = size.top;
    }
    cupsFreeDestInfo(info);
  }
  cupsFreeDests(1, dest);
  return NewPdfPrinter(
      kDpi, HundredthsMmToPixels(left), HundredthsMmToPixels(top),
      [dest_name](const std::string& title, const std::string& pdf) {
        return SubmitPdfToCups(dest_name, title, pdf);
      });
}

std::string CupsPrinters::DefaultName() {
  cups_dest_t* dest = FindDest("");
  if (dest == nullptr) return "";
  std::string name = dest->name;
  cupsFreeDests(1, dest);
  return name;
}

bool CupsPrinters::Ready(const std::string& name, std::string* why) {
  return DestReady(name, why);
}

std::unique_ptr<RawSink> CupsPrinters::OpenRaw(const std::string& destination,
                                               std::string* why) {
  if (!IsPath(destination)) {
    // A queue that exists takes the job even while it is stopped: the job
    // waits there (the readiness prompt has told the operator).
    cups_dest_t* dest = FindDest(destination);
    if (dest == nullptr) {
      if (why != nullptr) *why = "Brak drukarki " + destination;
      return nullptr;
    }
    cupsFreeDests(1, dest);
    return std::make_unique<QueueSink>(destination);
  }
  // A device is never created: a missing one is an error, not a new file
  // in /dev.
  int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
  if (destination.rfind("/dev/", 0) != 0) flags |= O_CREAT | O_TRUNC;
  int fd = ::open(destination.c_str(), flags, 0644);
  if (fd < 0) {
    if (why != nullptr) *why = destination + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<FileSink>(fd);
}

bool CupsPrinters::RawReady(const std::string& destination, std::string* why) {
  if (!IsPath(destination)) return DestReady(destination, why);
  bool device = destination.rfind("/dev/", 0) == 0;
  std::string probe = destination;
  if (!device && access(destination.c_str(), F_OK) != 0) {
    size_t slash = destination.rfind('/');
    probe = slash == 0 ? "/" : destination.substr(0, slash);
  }
  if (access(probe.c_str(), W_OK) == 0) return true;
  if (why != nullptr) *why = destination + ": " + std::strerror(errno);
  return false;
}

}  // namespace stacja
