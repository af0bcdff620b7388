// The graphical printer drawn with cairo: A4 pages of a PDF document at the
// printer's resolution, in device pixels.

#include <cairo-pdf.h>
#include <cairo.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include "platform/bmp.h"
#include "platform/cp852.h"
#include "platform/posix/cups_printers.h"

namespace stacja {

namespace {

constexpr double kA4WidthInch = 210.0 / 25.4;
constexpr double kA4HeightInch = 297.0 / 25.4;

// Liberation Mono has Courier New's metrics: the same 0.6 em advance, so
// lines keep their length and columns stay where the reports put them.
std::string FamilyFor(const std::string& face) {
  if (strcasecmp(face.c_str(), "Courier New") == 0 ||
      strcasecmp(face.c_str(), "Courier") == 0) {
    return "Liberation Mono";
  }
  return face;
}

cairo_status_t AppendToString(void* closure, const unsigned char* data,
                              unsigned int length) {
  static_cast<std::string*>(closure)->append(
      reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Code page 852 for drawing: control bytes (OUTPRINTER made them blanks
// already) stay blanks, everything else becomes its Unicode character.
std::string DrawText(std::string_view cp852) {
  // UTF-8 of every byte, made once.
  static const std::array<std::string, 256> kUtf8 = [] {
    std::array<std::string, 256> t;
    for (int b = 0; b < 256; ++b) {
      char ch = static_cast<char>(b);
      t[b] = b < 32 || b == 127 ? " "
             : b < 128          ? std::string(1, ch)
                                : Utf8(std::string_view(&ch, 1));
    }
    return t;
  }();
  std::string out;
  out.reserve(cp852.size() + cp852.size() / 4);
  for (unsigned char ch : cp852) out += kUtf8[ch];
  return out;
}

class PdfPrinter : public GraphicalPrinter {
 public:
  PdfPrinter(int dpi, int margin_x, int margin_y, PdfJobSink sink)
      : sink_(std::move(sink)) {
    metrics_.dpi_x = metrics_.dpi_y = dpi;
    metrics_.width = static_cast<int>(std::lround(kA4WidthInch * dpi));
    metrics_.height = static_cast<int>(std::lround(kA4HeightInch * dpi));
    metrics_.offset_x = margin_x;
    metrics_.offset_y = margin_y;
    font_ = {"Courier New", 12 * dpi / 72, dpi / 10, 400, false, false};
    // A measuring context until the document starts.
    measure_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cr_ = cairo_create(measure_);
    ApplyFont();
  }

  ~PdfPrinter() override {
    if (cr_ != nullptr) cairo_destroy(cr_);
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
    if (measure_ != nullptr) cairo_surface_destroy(measure_);
    for (auto& [key, face] : faces_) cairo_font_face_destroy(face.face);
  }

  PageMetrics Metrics() const override { return metrics_; }

  Status StartDoc(std::string_view name) override {
    if (surface_ != nullptr) return Status::IoError("document already started");
    title_ = std::string(name);
    pdf_.clear();
    surface_ = cairo_pdf_surface_create_for_stream(
        AppendToString, &pdf_, kA4WidthInch * 72, kA4HeightInch * 72);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
      return Status::IoError(
          cairo_status_to_string(cairo_surface_status(surface_)));
    }
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE,
                                   title_.c_str());
    cairo_destroy(cr_);
    cr_ = cairo_create(surface_);
    cairo_scale(cr_, 72.0 / metrics_.dpi_x, 72.0 / metrics_.dpi_y);
    ApplyFont();
    return Status::Ok();
  }

  void NewPage() override {
    if (surface_ != nullptr) cairo_show_page(cr_);
  }

  Status EndDoc() override {
    if (surface_ == nullptr) return Status::IoError("no document");
    cairo_show_page(cr_);
    cairo_destroy(cr_);
    cr_ = cairo_create(measure_);
    cairo_surface_finish(surface_);
    cairo_status_t st = cairo_surface_status(surface_);
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    ApplyFont();
    if (st != CAIRO_STATUS_SUCCESS)
      return Status::IoError(cairo_status_to_string(st));
    return sink_(title_, pdf_);
  }

  void SetFont(const PrinterFont& font) override {
    font_ = font;
    ApplyFont();
  }
  PrinterFont Font() const override { return font_; }

  void TextOut(int x, int y, std::string_view cp852) override {
    if (cp852.empty()) return;
    std::string text = DrawText(cp852);
    double baseline = y - extents_.descent;
    cairo_move_to(cr_, x, baseline);
    cairo_show_text(cr_, text.c_str());
    if (font_.underline) {
      cairo_text_extents_t te;
      cairo_text_extents(cr_, text.c_str(), &te);
      double thickness = std::max(1.0, font_.height / 16.0);
      cairo_rectangle(cr_, x, baseline + extents_.descent / 3, te.x_advance,
                      thickness);
      cairo_fill(cr_);
    }
  }

  int TextWidth(std::string_view cp852) const override {
    std::string text = DrawText(cp852);
    cairo_text_extents_t te;
    cairo_text_extents(cr_, text.c_str(), &te);
    return static_cast<int>(std::lround(te.x_advance));
  }

  bool CanStretchBitmaps() const override { return true; }

  void DrawBitmap(std::string_view bmp, int x, int y, int width,
                  int height) override {
    if (surface_ == nullptr || width <= 0 || height <= 0) return;
    std::optional<Bitmap> bitmap = DecodeBmp(bmp);
    if (!bitmap) return;
    int stride =
        cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, bitmap->width);
    if (stride != bitmap->width * 4) return;
    cairo_surface_t* image = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(bitmap->pixels.data()),
        CAIRO_FORMAT_ARGB32, bitmap->width, bitmap->height, stride);
    cairo_save(cr_);
    cairo_rectangle(cr_, x, y, width, height);
    cairo_clip(cr_);
    cairo_translate(cr_, x, y);
    cairo_scale(cr_, static_cast<double>(width) / bitmap->width,
                static_cast<double>(height) / bitmap->height);
    cairo_set_source_surface(cr_, image, 0, 0);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(image);
  }

 private:
  // Selects font_ in the context: em height font_.height, the advance of a
  // character font_.width.
  void ApplyFont() {
    // Faces and their advance for one em (to scale the width to the
    // pitch) are looked up once per face, weight and slant: reports change
    // the font several times a line.
    std::string family = FamilyFor(font_.face);
    std::string key =
        family + (font_.italic ? "/i" : "/") + (font_.weight >= 600 ? "b" : "");
    auto it = faces_.find(key);
    if (it == faces_.end()) {
      Face face;
      face.face = cairo_toy_font_face_create(
          family.c_str(),
          font_.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
          font_.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD
                              : CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_face(cr_, face.face);
      cairo_set_font_size(cr_, 1000);
      cairo_text_extents_t te;
      cairo_text_extents(cr_, "0", &te);
      face.advance_per_em = te.x_advance > 0 ? te.x_advance / 1000 : 0.6;
      it = faces_.emplace(key, face).first;
    }
    cairo_set_font_face(cr_, it->second.face);
    double advance_per_em = it->second.advance_per_em;
    cairo_matrix_t m;
    cairo_matrix_init_scale(
        &m, font_.width > 0 ? font_.width / advance_per_em : font_.height,
        font_.height);
    cairo_set_font_matrix(cr_, &m);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_font_extents(cr_, &extents_);
  }

  PageMetrics metrics_;
  PdfJobSink sink_;
  PrinterFont font_;
  cairo_font_extents_t extents_{};
  cairo_surface_t* measure_ = nullptr;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::string title_;
  std::string pdf_;
  struct Face {
    cairo_font_face_t* face = nullptr;
    double advance_per_em = 0.6;
  };
  std::map<std::string, Face> faces_;
};

}  // namespace

std::unique_ptr<GraphicalPrinter> NewPdfPrinter(int dpi, int margin_x,
                                                int margin_y, PdfJobSink sink) {
  return std::make_unique<PdfPrinter>(dpi, margin_x, margin_y, std::move(sink));
}

}  // namespace stacja
