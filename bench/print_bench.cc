// Printing benchmark: the graphical path's interpreter and drawing on a
// 100-page escape-dense report, and the time to hand the job to CUPS.
//
//   stacja_print_bench [--pages N] [--repetitions R] [--queue NAME] [--out
//   FILE]
//
// Reports medians of R runs:
//   interpret  PclStream alone, over a printer that only measures text
//   draw       PclStream + cairo pages into the PDF job (written to --out)
//   submit     the finished PDF handed to the CUPS queue --queue (the server
//              CUPS_SERVER names; bench/run_print_bench.sh starts a private
//              one)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "platform/posix/cups_printers.h"
#include "platform/printer.h"
#include "screens/print/w32_print.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// 66 lines a page, each with escape sequences (weight, underline, pitch),
// overstrikes and CP852 letters; a form feed between pages.
std::string EscapeDenseReport(int pages) {
  const std::string setup =
      "\x1b&l0O\x1b(10U\x1b(s0P\x1b(s20H\x1b(s10V\x1b(s0S\x1b(s0B\x1b("
      "s4101T\x1b(s2Q";
  std::string r = "\r\n" + setup + "\r\n";
  for (int p = 0; p < pages; ++p) {
    for (int l = 0; l < 64; ++l) {
      char num[32];
      std::snprintf(num, sizeof num, "%05d", p * 66 + l);
      r += num;
      r += " \x1b(s3BDystrybutor\x1b(s0B \x1b&d1DON\x1b&d@ Z\b.ó\xa2\x88\xa9 "
           "\x1b(s12H 1234.56 l\x1b(s20H  5.49 zl  \x1b(s1Sx\x1b(s0S"
           " a\b,c\b'e\b,l\b/n\b's\b'z\b. ............ 6778.53\r\n";
    }
    r += "\x0c\r\n";
  }
  return r;
}

class MeasuringPrinter : public stacja::GraphicalPrinter {
 public:
  stacja::PageMetrics Metrics() const override {
    return {4960, 7016, 100, 100, 600, 600};
  }
  stacja::Status StartDoc(std::string_view) override {
    return stacja::Status::Ok();
  }
  void NewPage() override { ++pages; }
  stacja::Status EndDoc() override { return stacja::Status::Ok(); }
  void SetFont(const stacja::PrinterFont& f) override { font_ = f; }
  stacja::PrinterFont Font() const override { return font_; }
  void TextOut(int, int, std::string_view t) override { bytes += t.size(); }
  int TextWidth(std::string_view t) const override {
    return static_cast<int>(t.size()) * font_.width;
  }
  bool CanStretchBitmaps() const override { return true; }
  void DrawBitmap(std::string_view, int, int, int, int) override {}
  int pages = 1;
  size_t bytes = 0;

 private:
  stacja::PrinterFont font_{"Courier New", 100, 60, 400, false, false};
};

// Runs the report through the interpreter in 20000-byte pieces.
void Interpret(stacja::GraphicalPrinter& printer, const std::string& report) {
  stacja::PclStream stream(printer, 0, 0, 999999);
  std::string data;
  for (size_t at = 0;;) {
    bool at_eof = at >= report.size();
    if (!at_eof) {
      data.append(report, at, 20000);
      at += 20000;
    }
    size_t used = 0;
    bool go_on = stream.PARSESTREAM(data, at_eof, &used);
    data.erase(0, used);
    if (!go_on || at_eof) break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int pages = 100, reps = 5;
  std::string queue, out = "/tmp/stacja_print_bench.pdf";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--pages"))
      pages = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--repetitions"))
      reps = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--queue"))
      queue = argv[i + 1];
    else if (!std::strcmp(argv[i], "--out"))
      out = argv[i + 1];
  }
  const std::string report = EscapeDenseReport(pages);
  std::printf(
      "report: %d pages, %zu bytes, %zu escape sequences\n", pages,
      report.size(),
      static_cast<size_t>(std::count(report.begin(), report.end(), '\x1b')));

  std::vector<double> interpret, draw, draw_cpu, submit;
  int counted_pages = 0;
  size_t pdf_size = 0;
  for (int r = 0; r < reps; ++r) {
    MeasuringPrinter m;
    auto t0 = Clock::now();
    Interpret(m, report);
    interpret.push_back(Seconds(t0, Clock::now()));
    counted_pages = m.pages;

    std::string pdf;
    auto printer = stacja::NewPdfPrinter(
        600, 100, 100, [&pdf](const std::string&, const std::string& p) {
          pdf = p;
          return stacja::Status::Ok();
        });
    t0 = Clock::now();
    std::clock_t c0 = std::clock();
    if (!printer->StartDoc("bench").ok()) return 1;
    Interpret(*printer, report);
    if (!printer->EndDoc().ok()) return 1;
    std::ofstream(out, std::ios::binary) << pdf;
    draw.push_back(Seconds(t0, Clock::now()));
    draw_cpu.push_back(static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC);
    pdf_size = pdf.size();

    if (!queue.empty()) {
      t0 = Clock::now();
      stacja::Status st = stacja::SubmitPdfToCups(queue, "bench", pdf);
      if (!st.ok()) {
        std::fprintf(stderr, "submit: %s\n", st.message().c_str());
        return 1;
      }
      submit.push_back(Seconds(t0, Clock::now()));
    }
  }
  std::printf("pages printed: %d, PDF job %zu bytes (%s)\n", counted_pages,
              pdf_size, out.c_str());
  std::printf("interpret: median %.4f s  %.0f pages/s\n", Median(interpret),
              counted_pages / Median(interpret));
  std::printf(
      "draw:      median %.4f s  %.1f pages/s (interpreter + cairo, PDF to the "
      "job file)\n",
      Median(draw), counted_pages / Median(draw));
  std::printf(
      "draw CPU:  median %.4f s  %.1f pages per CPU second (the machine is "
      "shared)\n",
      Median(draw_cpu), counted_pages / Median(draw_cpu));
  if (!submit.empty()) {
    std::printf("submit:    median %.4f s  (%zu-byte PDF to queue %s)\n",
                Median(submit), pdf_size, queue.c_str());
  }
  return 0;
}
