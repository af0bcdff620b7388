#include "screens/pdf/pdf_cairo.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/cp852.h"

namespace stacja {

namespace {

constexpr const char* kFamily = "Liberation Mono";
// Liberation Mono's advance, in thousandths of the type size.
constexpr double kFaceAdvance = 1229.0 / 2048.0 * 1000.0;

// The matched Liberation Mono pattern, or nullptr (caller destroys it).
FcPattern* MatchFace() {
  FcPattern* want = FcNameParse(reinterpret_cast<const FcChar8*>("Liberation Mono:style=Regular"));
  if (want == nullptr) return nullptr;
  FcConfigSubstitute(nullptr, want, FcMatchPattern);
  FcDefaultSubstitute(want);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, want, &result);
  FcPatternDestroy(want);
  if (match == nullptr) return nullptr;
  FcChar8* family = nullptr;
  if (FcPatternGetString(match, FC_FAMILY, 0, &family) != FcResultMatch ||
      std::strcmp(reinterpret_cast<const char*>(family), kFamily) != 0) {
    // fontconfig offers a stand-in when the face is missing: not good
    // enough, the page would not look the same.
    FcPatternDestroy(match);
    return nullptr;
  }
  return match;
}

struct Sink {
  int fd;
  int error = 0;
};

cairo_status_t WriteToFd(void* closure, const unsigned char* data, unsigned int length) {
  Sink* sink = static_cast<Sink*>(closure);
  while (length > 0) {
    ssize_t n = write(sink->fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      sink->error = errno;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    data += n;
    length -= static_cast<unsigned int>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

// A report's text as the page shows it: control bytes left out (the printer
// codes KODUJ knows are already gone), the rest as UTF-8.
std::string ShownText(std::string_view cp852, int capacity) {
  std::string kept;
  for (char ch : cp852) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (u < 0x20 || u == 0x7f) continue;
    if (static_cast<int>(kept.size()) == capacity) break;
    kept += ch;
  }
  return Utf8(kept);
}

}  // namespace

bool SearchablePdfAvailable() {
  FcPattern* face = MatchFace();
  if (face == nullptr) return false;
  FcPatternDestroy(face);
  return true;
}

Status WriteSearchablePdf(int fd, const std::vector<PdfPage>& pages, const LocalTime& when) {
  FcPattern* pattern = MatchFace();
  if (pattern == nullptr) return Status::NotFound(kFamily);

  Sink sink{fd};
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(WriteToFd, &sink, kPdfPageWidth, kPdfPageHeight);
  cairo_pdf_surface_restrict_to_version(surface, CAIRO_PDF_VERSION_1_4);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "Faktura w formacie PDF");
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR, "ZENTRUX");
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "ZENTRUX");
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d", when.year, when.month,
                when.day, when.hour, when.minute, when.second);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, date);

  cairo_t* cr = cairo_create(surface);
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(pattern);
  cairo_set_font_face(cr, face);
  cairo_set_source_rgb(cr, 0, 0, 0);

  for (const PdfPage& page : pages) {
    int y = kPdfTop;
    for (const EncodedLine& line : page) {
      const double width = line.size == 16 ? kPdfWidthF1 : kPdfWidthF2;
      cairo_matrix_t m;
      cairo_matrix_init_scale(&m, line.size * width / kFaceAdvance, line.size);
      cairo_set_font_matrix(cr, &m);
      const int capacity = PdfLineCapacity(line.size);
      std::string_view plain = line.plain;
      size_t start = 0;
      // A CR inside a line is the printer's overprint: each part from the
      // left margin.
      for (;;) {
        size_t cr_at = plain.find('\r', start);
        std::string shown = ShownText(plain.substr(start, cr_at - start), capacity);
        if (!shown.empty()) {
          cairo_move_to(cr, kPdfLeft, kPdfPageHeight - y);
          cairo_show_text(cr, shown.c_str());
        }
        if (cr_at == std::string_view::npos) break;
        start = cr_at + 1;
      }
      y -= kPdfLineStep;
    }
    cairo_show_page(cr);
  }

  cairo_destroy(cr);
  cairo_font_face_destroy(face);
  cairo_surface_finish(surface);
  cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  FcPatternDestroy(pattern);
  if (sink.error != 0) return Status::FromErrno(sink.error, "PDF");
  if (status != CAIRO_STATUS_SUCCESS) return Status::IoError(cairo_status_to_string(status));
  return Status::Ok();
}

}  // namespace stacja
