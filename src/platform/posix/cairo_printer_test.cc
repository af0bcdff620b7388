#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/cp852.h"
#include "platform/fake/oracle.h"
#include "platform/fake/temp_dir.h"
#include "platform/posix/cups_printers.h"

namespace stacja {
namespace {

// The PDF printer as the graphical path uses it, read back with poppler.
class PdfPrinterTest : public ::testing::Test {
 protected:
  PdfPrinterTest() {
    printer_ = NewPdfPrinter(600, 100, 100,
                             [this](const std::string& title, const std::string& pdf) {
                               title_ = title;
                               std::ofstream("job.pdf", std::ios::binary) << pdf;
                               return Status::Ok();
                             });
  }

  ScopedStationDir dir_;
  std::unique_ptr<GraphicalPrinter> printer_;
  std::string title_;
};

TEST_F(PdfPrinterTest, A4AtTheResolutionWithCourierMetrics) {
  PageMetrics m = printer_->Metrics();
  EXPECT_EQ(m.dpi_x, 600);
  EXPECT_EQ(m.height, 7016);
  EXPECT_NEAR(m.width, 4960, 1);
  // The default font: 10 characters an inch, 12 points.
  EXPECT_EQ(printer_->Font().face, "Courier New");
  EXPECT_EQ(printer_->Font().height, 100);
  EXPECT_EQ(printer_->TextWidth("0123456789"), 600);
  // Every character, Polish ones and bold too, takes one pitch.
  PrinterFont f = printer_->Font();
  f.width = 30;  // 20 per inch
  f.weight = 700;
  printer_->SetFont(f);
  EXPECT_EQ(printer_->TextWidth(Cp852("Zażółć gęślą")), 12 * 30);
}

TEST_F(PdfPrinterTest, PagesHoldTheTextWithPolishLetters) {
  ASSERT_TRUE(printer_->StartDoc("Raport").ok());
  printer_->TextOut(100, 200, Cp852("Zażółć gęślą jaźń"));
  PrinterFont f = printer_->Font();
  f.underline = true;
  f.italic = true;
  printer_->SetFont(f);
  printer_->TextOut(100, 300, "Suma");
  printer_->NewPage();
  printer_->TextOut(100, 200, Cp852("Strona druga ŻÓŁW"));
  ASSERT_TRUE(printer_->EndDoc().ok());
  EXPECT_EQ(title_, "Raport");
  int code = 0;
  std::string info = RunCommand("pdfinfo job.pdf", &code);
  ASSERT_EQ(code, 0) << info;
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
  std::string text = RunCommand("pdftotext -layout job.pdf -");
  EXPECT_NE(text.find("Zażółć gęślą jaźń"), std::string::npos) << text;
  EXPECT_NE(text.find("Suma"), std::string::npos) << text;
  EXPECT_NE(text.find("Strona druga ŻÓŁW"), std::string::npos) << text;
  std::string fonts = RunCommand("pdffonts job.pdf");
  EXPECT_NE(fonts.find("LiberationMono"), std::string::npos) << fonts;
}

}  // namespace
}  // namespace stacja
