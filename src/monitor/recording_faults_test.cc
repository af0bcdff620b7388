#include "tests/support/recording_faults.h"

#include <gtest/gtest.h>

#include <set>

namespace stacja {
namespace {

// Each write, fsync and rename of the step that records a fuelling fails in
// turn (or the program stops there); after the program goes on, and after
// a restart, the fuelling is in the transaction table exactly once.
TEST(RecordingFaultsTest, AFailureAtAnyWriteOfTheRecordingNeitherLosesNorDoublesTheFuelling) {
  for (FaultMode mode : {FaultMode::kNoSpace, FaultMode::kIoError, FaultMode::kStop}) {
    SCOPED_TRACE(FaultModeName(mode));
    std::vector<FaultRun> runs;
    const Status s = RunEveryFault(mode, &runs);
    ASSERT_TRUE(s.ok()) << s.ToString();
    // The step writes the journal, the transaction row and the dispenser
    // row: each of them was met by a fault.
    std::set<std::string> files;
    for (const FaultRun& run : runs) files.insert(run.at.substr(run.at.find(' ') + 1));
    EXPECT_TRUE(files.count("cdow.dbf") && files.count("dystrybu.dbf") &&
                files.count("zapis.jrn.new") && files.count("zapis.jrn"))
        << runs.size() << " faults";
    for (const FaultRun& run : runs) {
      EXPECT_EQ(run.rows, 1) << "at " << run.at;
      EXPECT_FALSE(run.pending) << "at " << run.at;
    }
  }
}

}  // namespace
}  // namespace stacja
