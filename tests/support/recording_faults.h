#ifndef STACJA_TESTS_SUPPORT_RECORDING_FAULTS_H_
#define STACJA_TESTS_SUPPORT_RECORDING_FAULTS_H_

#include <string>
#include <vector>

#include "platform/status.h"

namespace stacja {

// How the planted fault strikes.
enum class FaultMode {
  kNoSpace,  // the call fails with ENOSPC, the program goes on
  kIoError,  // the call fails with EIO, the program goes on
  kStop,     // the program stops at the call (its process ends there)
};
const char* FaultModeName(FaultMode mode);

// One run of a fuelling's recording (dispenser a, 12.50 l, finishing on
// the simulated forecourt) with the nth write, fsync or rename of the
// recording step made to fail, then recovery: a program that goes on polls
// the dispenser a few more times; every program is then restarted on the
// same files and polls a few times more.
struct FaultRun {
  bool fired = false;  // false: the step made fewer than nth such calls
  std::string at;      // the call that failed ("pwrite cdow.dbf")
  int rows = 0;        // transaction rows of the fuelling afterwards
  bool pending = false;  // its dispenser row still holds it afterwards
  bool lost() const { return rows == 0 && !pending; }
  bool twice() const { return rows > 1; }
};

// Runs it in a fresh station directory (made and removed here); the
// recording step runs in a child process.
Status RunRecordingWithFault(FaultMode mode, int nth, FaultRun* out);

// Every run of one mode: nth = 1, 2, ... until a run meets no fault.
Status RunEveryFault(FaultMode mode, std::vector<FaultRun>* runs);

}  // namespace stacja

#endif  // STACJA_TESTS_SUPPORT_RECORDING_FAULTS_H_
