#include "platform/fake/fake_printer.h"

namespace stacja {

namespace {

PrintOp Op(PrintOp::Kind kind, int x = 0, int y = 0,
           std::string_view text = {}) {
  PrintOp op;
  op.kind = kind;
  op.x = x;
  op.y = y;
  op.text = std::string(text);
  return op;
}

class FakeGraphicalPrinter : public GraphicalPrinter {
 public:
  explicit FakeGraphicalPrinter(FakePrinters& owner) : owner_(owner) {
    font_ = {"Courier New",
             12 * owner.metrics.dpi_y / 72,
             owner.metrics.dpi_x / 10,
             400,
             false,
             false};
  }

  PageMetrics Metrics() const override { return owner_.metrics; }

  Status StartDoc(std::string_view name) override {
    if (owner_.start_doc_fails) return Status::IoError("no document");
    Add(Op(PrintOp::Kind::kStartDoc, 0, 0, name));
    return Status::Ok();
  }
  void NewPage() override { Add(Op(PrintOp::Kind::kNewPage)); }
  Status EndDoc() override {
    Add(Op(PrintOp::Kind::kEndDoc));
    return Status::Ok();
  }
  void SetFont(const PrinterFont& font) override {
    font_ = font;
    PrintOp op = Op(PrintOp::Kind::kFont);
    op.font = font;
    Add(op);
  }
  PrinterFont Font() const override { return font_; }
  void TextOut(int x, int y, std::string_view cp852) override {
    PrintOp op = Op(PrintOp::Kind::kText, x, y, cp852);
    op.font = font_;
    Add(op);
  }
  int TextWidth(std::string_view cp852) const override {
    return static_cast<int>(cp852.size()) * font_.width;
  }
  bool CanStretchBitmaps() const override { return owner_.stretch_bitmaps; }
  void DrawBitmap(std::string_view bmp, int x, int y, int width,
                  int height) override {
    PrintOp op = Op(PrintOp::Kind::kBitmap, x, y);
    op.width = width;
    op.height = height;
    op.bmp_size = bmp.size();
    Add(op);
  }

 private:
  void Add(PrintOp op) { owner_.ops.push_back(std::move(op)); }

  FakePrinters& owner_;
  PrinterFont font_;
};

class FakeRawSink : public RawSink {
 public:
  FakeRawSink(FakePrinters& owner, std::string destination)
      : owner_(owner), destination_(std::move(destination)) {
    owner_.raw[destination_];
  }
  Status Write(std::string_view bytes) override {
    owner_.raw[destination_].append(bytes);
    return Status::Ok();
  }
  Status Close() override {
    ++owner_.raw_jobs;
    return Status::Ok();
  }

 private:
  FakePrinters& owner_;
  std::string destination_;
};

}  // namespace

std::ostream& operator<<(std::ostream& os, const PrintOp& op) {
  switch (op.kind) {
    case PrintOp::Kind::kStartDoc:
      return os << "StartDoc(" << op.text << ")";
    case PrintOp::Kind::kFont:
      return os << "Font(" << op.font.face << " " << op.font.height << "x"
                << op.font.width << " w" << op.font.weight
                << (op.font.italic ? " i" : "")
                << (op.font.underline ? " u" : "") << ")";
    case PrintOp::Kind::kText:
      return os << "Text(" << op.x << "," << op.y << " \"" << op.text << "\")";
    case PrintOp::Kind::kBitmap:
      return os << "Bitmap(" << op.x << "," << op.y << " " << op.width << "x"
                << op.height << ")";
    case PrintOp::Kind::kNewPage:
      return os << "NewPage";
    case PrintOp::Kind::kEndDoc:
      return os << "EndDoc";
  }
  return os;
}

std::unique_ptr<GraphicalPrinter> FakePrinters::Create(const std::string& name,
                                                       std::string* why) {
  created.push_back(name);
  if (!can_create) {
    if (why != nullptr) *why = "no such printer";
    return nullptr;
  }
  return std::make_unique<FakeGraphicalPrinter>(*this);
}

bool FakePrinters::Ready(const std::string& name, std::string* why) {
  auto it = not_ready.find(name);
  if (it == not_ready.end()) return true;
  if (why != nullptr) *why = it->second;
  return false;
}

std::unique_ptr<RawSink> FakePrinters::OpenRaw(const std::string& destination,
                                               std::string* why) {
  auto it = raw_refused.find(destination);
  if (it != raw_refused.end()) {
    if (why != nullptr) *why = it->second;
    return nullptr;
  }
  return std::make_unique<FakeRawSink>(*this, destination);
}

bool FakePrinters::RawReady(const std::string& destination, std::string* why) {
  auto it = raw_refused.find(destination);
  if (it == raw_refused.end()) return true;
  if (why != nullptr) *why = it->second;
  return false;
}

std::vector<PrintOp> FakePrinters::Texts() const {
  std::vector<PrintOp> out;
  for (const PrintOp& op : ops) {
    if (op.kind == PrintOp::Kind::kText) out.push_back(op);
  }
  return out;
}

int FakePrinters::PageCount() const {
  int pages = 0;
  for (const PrintOp& op : ops) {
    if (op.kind == PrintOp::Kind::kStartDoc ||
        op.kind == PrintOp::Kind::kNewPage)
      ++pages;
  }
  return pages;
}

}  // namespace stacja
