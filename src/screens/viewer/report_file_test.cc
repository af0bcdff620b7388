#include "screens/viewer/report_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/headless_console.h"
#include "platform/atomic_file.h"
#include "platform/fake/temp_dir.h"

namespace stacja {
namespace {

std::string Slurp(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(path, &bytes).ok()) << path;
  return bytes;
}

// Every line start from the top, as the pager's forward moves find them.
std::vector<int64_t> ForwardStarts(ReportFile& f, std::vector<std::string>* lines = nullptr) {
  std::vector<int64_t> starts;
  f.Seek(0);
  while (f.position() < f.size()) {
    starts.push_back(f.position());
    std::string line = FREADLINE(f);
    if (lines) lines->push_back(line);
  }
  return starts;
}

// Files whose lines are cut at the window one way or another. Moving back
// one line at a time from the end must visit exactly the line starts that
// reading forward found, so the pager never stops and never disagrees with
// itself whichever way it goes.
TEST(ReportFileTest, BackwardMovesRetraceForwardLinesWhateverTheLineEnds) {
  const std::string l748(748, 'a'), l749(749, 'b'), l750(750, 'c'), l751(751, 'd'),
      l2000(2000, 'e'), l1500(1500, 'f');
  const struct {
    const char* name;
    std::string bytes;
    std::vector<size_t> lengths;  // of the lines read forward
  } cases[] = {
      {"short lines", "\r\nab\r\nc\r\n", {0, 2, 1}},
      {"last line without line end", "\r\nab\r\ncd", {0, 2, 2}},
      {"748 749 750", l748 + "\r\n" + l749 + "\r\n" + l750 + "\r\nx\r\n", {748, 749, 750, 1}},
      {"751 cut after 750", l751 + "\r\nx\r\n", {750, 1, 1}},
      {"2000 in three pieces", "\r\n" + l2000 + "\r\ny\r\n", {0, 750, 750, 500, 1}},
      {"1500 exactly two pieces", l1500 + "\r\n", {750, 750}},
      {"long last line without end", "z\r\n" + l2000, {1, 750, 750, 500}},
      {"CR LF straddling the window", std::string(749, 'g') + "\r\n" + std::string(751, 'h') +
                                          "\r\n",
       {749, 750, 1}},
      {"lone CR and LF kept in lines", "a\rb\nc\r\n\n\r\n", {5, 1}},
      {"empty lines only", "\r\n\r\n\r\n", {0, 0, 0}},
  };
  ScopedStationDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.WriteFile("r.prn", c.bytes);
    ReportFile f;
    ASSERT_TRUE(f.Open("r.prn").ok());
    std::vector<std::string> lines;
    std::vector<int64_t> starts = ForwardStarts(f, &lines);
    std::vector<size_t> lengths;
    for (const auto& l : lines) lengths.push_back(l.size());
    EXPECT_EQ(lengths, c.lengths);
    // Back from the end, one line at a time, and n lines at once.
    std::vector<int64_t> back;
    int64_t p = f.size();
    while (p > 0) {
      p = REWIND(f, 1, p);
      back.insert(back.begin(), p);
    }
    EXPECT_EQ(back, starts);
    for (int n = 1; n <= static_cast<int>(starts.size()) + 1; ++n) {
      const size_t want = n >= static_cast<int>(starts.size()) ? 0 : starts.size() - n;
      EXPECT_EQ(REWIND(f, n, f.size()), starts[want]) << "n=" << n;
      EXPECT_EQ(f.position(), starts[want]);
    }
  }
}

TEST(ReportFileTest, LinesAreFoundAcrossTheBackwardScansBlocks) {
  ScopedStationDir dir;
  // Many short lines so that the scan back crosses its block boundaries at
  // every offset of a CR LF pair.
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += std::string(i % 7, 'x') + "\r\n";
  dir.WriteFile("r.prn", bytes);
  ReportFile f;
  ASSERT_TRUE(f.Open("r.prn").ok());
  std::vector<int64_t> starts = ForwardStarts(f);
  for (size_t i = 1; i < starts.size(); ++i) {
    ASSERT_EQ(REWIND(f, 1, starts[i]), starts[i - 1]) << i;
  }
  EXPECT_EQ(REWIND(f, 24, f.size()), starts[starts.size() - 24]);
}

TEST(ReportFileTest, KopTxtCopiesTheLinesAsTheyAreRead) {
  ScopedStationDir dir;
  dir.WriteFile("r.prn", "\r\n\x1b&l0Oab\r\n" + std::string(800, 'q') + "\r\n\x0c");
  dir.WriteFile("old.txt", "something longer that must go away\r\n");
  ASSERT_TRUE(KOP_TXT("r.prn", "old.txt").ok());
  EXPECT_EQ(Slurp("old.txt"), "\r\n\x1b&l0Oab\r\n" + std::string(750, 'q') + "\r\n" +
                                  std::string(50, 'q') + "\r\n\x0c\r\n");
  EXPECT_FALSE(KOP_TXT("missing.prn", "x.txt").ok());
}

TEST(ReportFileTest, CopyTxtWritesSetUpBlankLinesTheReportAndALineEnd) {
  ScopedStationDir dir;
  HeadlessConsole h;
  dir.WriteFile("odczyt2.prn", "\r\nA\r\nB");
  ASSERT_TRUE(COPY_TXT(h.console, "odczyt2.prn", "odczyt2.pr", 2).ok());
  EXPECT_EQ(Slurp("odczyt2.pr"),
            "\x1b&l0O\x1b(10U\x1b(s0P\x1b(s20H\x1b(s10V\x1b(s0S\x1b(s0B\x1b(s4101T\x1b(s2Q"
            "\r\n\r\n"
            "\r\nA\r\nB\r\n\r\n");
  EXPECT_FALSE(h.console.channel().to_file());
}

TEST(ReportFileTest, CzytTxtFindsTheRangeByPrefixTrimmedInCapitals) {
  ScopedStationDir dir;
  dir.WriteFile("r.prn",
                "\r\nNaglowek\r\n  dystr 1 ON\r\nsuma\r\nDYSTR 2\r\nKONIEC\r\nstopka\r\n");
  const struct {
    const char* from;
    const char* to;
    const char* range;
  } cases[] = {
      {"DYSTR", "", "     3999999"},        // to the end of the file
      {"DYSTR", "KONIEC", "     3     6"},
      {"NIC TAKIEGO", "KONIEC", "     1999999"},  // not found: the whole file
      {"DYSTR", "DYSTR 1", "     3     3"},  // the start line ends it: nothing printed
      {"DYSTR", "BRAK", "     3999999"},
      {"", "SUMA", "     1     4"},  // every line matches an empty start
      {" suma ", "", "     4999999"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CZYT_TXT_("r.prn", c.from, c.to), c.range) << c.from << "|" << c.to;
  }
}

}  // namespace
}  // namespace stacja
