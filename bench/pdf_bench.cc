// A report of 100 pages to PDF: the program's own writer (both styles)
// against enscript | ps2pdf on the same report, in the same run. Prints the
// median of each and the ratio. Run through bench/run_pdf_bench.sh.
//
//   stacja_pdf_bench [--pages N] [--runs N] [--peer-runs N] [--dir DIR]
//                    [--report grid|pangram]

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/cp852.h"
#include "screens/pdf/pdf_cairo.h"
#include "screens/pdf/pdf_writer.h"

namespace {

using stacja::Cp852;

// A report like the tank table's: the printer set-up, a title, then a grid
// of 109-character lines (a label of 40 characters, five probe columns);
// half the labels hold Polish letters. With pangram, every line also ends
// in "Zażółć gęślą jaźń" (three accent rows a line: the worst case).
std::string MakeReport(int pages, bool pangram) {
  const int lines = pages * stacja::kPdfLinesPerPage - 4;
  const char* labels[] = {"Poziom paliwa", "Objętość paliwa", "Temperatura",
                          "Poziom wody",   "Objętość wody",   "Wolna pojemność"};
  std::string r = "\r\n\x1b&l0O\x1b(10U\x1b(s0P\x1b(s20H\x1b(s10V\x1b(s0S\x1b(s0B\x1b(s4101T\x1b(s2Q";
  r += "\r\nODCZYT ZBIORNIKOW\r\n\r\nDATA: 13.12.2026   godz. 06:00:00";
  for (int i = 1; i < lines; ++i) {
    std::string label = Cp852(labels[i % 6]);
    label.resize(40, ' ');
    char lp[8];
    std::snprintf(lp, sizeof lp, "%2d. ", i % 100);
    std::string row = lp + label;
    for (int probe = 1; probe <= 5; ++probe) {
      char cell[32];
      std::snprintf(cell, sizeof cell, "|%9.2f l  ", 1000.0 + i * 13.37 + probe);
      row += cell;
    }
    if (pangram) row += Cp852(" Zażółć gęślą jaźń");
    r += "\r\n" + row;
  }
  r += "\r\n\f";
  return r;
}

double MedianMs(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename F>
std::vector<double> Time(int runs, F f) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return ms;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteOwn(const std::string& report_path, const std::string& pdf_path, bool searchable) {
  const std::string report = ReadFile(report_path);
  const auto pages = stacja::LayOutReport(report);
  const stacja::LocalTime when{2026, 12, 13, 6, 0, 0, 0};
  stacja::Status s = stacja::WriteFileReplacing(pdf_path, [&](int fd) {
    if (searchable) return stacja::WriteSearchablePdf(fd, pages, when);
    return stacja::WriteClassicPdf(
        pages, when, [fd](std::string_view piece) { return stacja::WriteAll(fd, piece); });
  });
  return s.ok();
}

}  // namespace

int main(int argc, char** argv) {
  int pages = 100;
  int runs = 21;
  int peer_runs = 5;
  std::string dir = "/tmp/stacja-pdf-bench";
  bool pangram = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--pages")) pages = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--peer-runs")) peer_runs = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--dir")) dir = argv[i + 1];
    if (!std::strcmp(argv[i], "--report")) pangram = !std::strcmp(argv[i + 1], "pangram");
  }
  mkdir(dir.c_str(), 0777);
  const std::string report_path = dir + "/report.prn";
  {
    std::ofstream out(report_path, std::ios::binary);
    out << MakeReport(pages, pangram);
  }
  // The peer gets the same lines in its own code page (Latin-2), without the
  // printer set-up it cannot read; converted once, outside the timing.
  const std::string latin2_path = dir + "/report.latin2";
  const std::string convert = "iconv -f CP852 -t ISO-8859-2//TRANSLIT " + report_path +
                              " | tr -d '\\033\\r\\f' > " + latin2_path;
  if (std::system(convert.c_str()) != 0) {
    std::fprintf(stderr, "iconv failed\n");
    return 1;
  }

  bool ok = true;
  auto classic = Time(runs, [&] { ok &= WriteOwn(report_path, dir + "/classic.pdf", false); });
  auto modern = Time(runs, [&] { ok &= WriteOwn(report_path, dir + "/modern.pdf", true); });
  const std::string peer_cmd = "enscript -q -B -X latin2 -f Courier8 -L 60 -p - " + latin2_path +
                               " | ps2pdf - " + dir + "/enscript.pdf";
  auto peer = Time(peer_runs, [&] { ok &= std::system(peer_cmd.c_str()) == 0; });
  if (!ok) {
    std::fprintf(stderr, "a conversion failed\n");
    return 1;
  }

  const double c = MedianMs(classic), m = MedianMs(modern), p = MedianMs(peer);
  std::printf("report: %s, %d pages, %zu bytes\n", pangram ? "pangram" : "grid", pages,
              ReadFile(report_path).size());
  std::printf("classic writer      median %9.2f ms  (%d runs)\n", c, runs);
  std::printf("searchable (cairo)  median %9.2f ms  (%d runs)\n", m, runs);
  std::printf("enscript | ps2pdf   median %9.2f ms  (%d runs)\n", p, peer_runs);
  std::printf("classic is %.1fx faster than enscript | ps2pdf (goal 20x: %s); searchable %.1fx\n",
              p / c, p / c >= 20 ? "met" : "NOT met", p / m);
  return 0;
}
