#include "tests/support/recording_faults.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>

#include "console/headless_console.h"
#include "link/channel.h"
#include "monitor/poll_step.h"
#include "monitor/runtime.h"
#include "platform/fake/fake_link_factory.h"
#include "platform/fake/faulty_files.h"
#include "platform/fake/temp_dir.h"
#include "sim/forecourt.h"
#include "tables/init_dbf.h"
#include "tests/support/sim_link.h"

namespace stacja {

namespace {

constexpr int kRecoveryPolls = 3;
constexpr int kNoFaultExit = 0;
constexpr int kFaultExit = 1;
constexpr const char* kFiredAtFile = "fault.txt";

// Dispenser a with nozzle 1 on ON, its status from script.
sim::ForecourtConfig DispenserA(std::vector<sim::ScriptStep> script) {
  sim::ForecourtConfig config;
  config.dispensers = {{'a', {{"ON", 619, 0}}, std::move(script)}};
  return config;
}

// A program on the station directory, its link on port 1 to forecourt.
struct Program {
  Program(FakeClock& clock_source, sim::Forecourt& forecourt, Files& files)
      : rt(h.console, h.clock, files) {
    h.clock.SetLocalTime(clock_source.Now());
    link = std::make_shared<SimLink>(forecourt, h.clock);
    factory.AddSerial("/dev/ttyS0", link);
    rt.links = &factory;
    rt.exit_process = [](int code) { _exit(10 + code); };
  }
  bool Start() { return INIT_DBF(rt) && INIT_COM(rt, 1) == 0; }
  void Poll(int times) {
    for (int i = 0; i < times; ++i) {
      if (rt.areas.Select(kAreaDystr).Seek("a")) WIERSZ_W_PETLI(rt, 1, "a");
    }
  }

  HeadlessConsole h;
  Runtime rt;
  FakeLinkFactory factory;
  std::shared_ptr<SimLink> link;
};

// The child: starts the program, lets the fuelling run, plants the fault
// for the step that records it, and goes on polling when the program
// survives the fault.
[[noreturn]] void RecordInChild(FaultMode mode, int nth) {
  FakeClock clock;
  sim::Forecourt forecourt(DispenserA({{"02", '1', 1250, 7738}, {"01"}}), 0);
  FaultyFiles files;
  Program program(clock, forecourt, files);
  if (!program.Start()) _exit(2);
  program.Poll(1);  // the fuelling runs: the row holds its litres
  FileFault fault;
  fault.ops = kFileChanges;
  fault.nth = nth;
  fault.error = mode == FaultMode::kNoSpace ? ENOSPC : mode == FaultMode::kIoError ? EIO : 0;
  files.stop = [&files] {
    std::ofstream(kFiredAtFile) << files.fired_at();
    _exit(FaultyFiles::kStoppedExitCode);
  };
  files.Plant(fault);
  program.Poll(1);  // the fuelling ends and is recorded
  if (!files.fired()) _exit(kNoFaultExit);
  std::ofstream(kFiredAtFile) << files.fired_at();
  program.Poll(kRecoveryPolls);
  _exit(kFaultExit);
}

// Rows of cdow.dbf holding dispenser a's 12.50 l, and whether the
// dispenser row still holds litres.
Status Count(FaultRun* out) {
  FakeClock clock;
  HeadlessConsole h;
  Runtime rt(h.console, h.clock);
  WorkArea& cdow = rt.areas.Select(1);
  Status s = cdow.Use("cdow", "CDOW", /*exclusive=*/false);
  if (!s.ok()) return s;
  out->rows = 0;
  for (cdow.GoTop(); !cdow.Eof(); cdow.Skip(1)) {
    if (cdow.GetTrimmed("ADRES") == "a" && cdow.GetNumber("LITRY") == 12.5) ++out->rows;
  }
  WorkArea& dystr = rt.areas.Select(2);
  s = dystr.Use("dystrybu", "DYSTR", /*exclusive=*/false);
  if (!s.ok()) return s;
  out->pending = false;
  for (dystr.GoTop(); !dystr.Eof(); dystr.Skip(1)) {
    if (dystr.GetTrimmed("ADRES") == "a") out->pending = dystr.GetNumber("LITRY") > 0;
  }
  return Status::Ok();
}

}  // namespace

const char* FaultModeName(FaultMode mode) {
  switch (mode) {
    case FaultMode::kNoSpace:
      return "ENOSPC";
    case FaultMode::kIoError:
      return "EIO";
    case FaultMode::kStop:
      return "stop";
  }
  return "?";
}

Status RunRecordingWithFault(FaultMode mode, int nth, FaultRun* out) {
  *out = FaultRun{};
  ScopedStationDir dir;
  const pid_t pid = fork();
  if (pid < 0) return Status::FromErrno(errno, "fork");
  if (pid == 0) RecordInChild(mode, nth);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return Status::FromErrno(errno, "waitpid");
  if (!WIFEXITED(status)) return Status::IoError("the recording program died by a signal");
  const int code = WEXITSTATUS(status);
  if (code == kNoFaultExit) return Status::Ok();
  if (code != kFaultExit && code != FaultyFiles::kStoppedExitCode) {
    return Status::IoError("the recording program ended with code " + std::to_string(code));
  }
  out->fired = true;
  std::getline(std::ifstream(kFiredAtFile), out->at);
  {
    // Restarted: the dispenser stands idle, the fuelling paid.
    FakeClock clock;
    clock.SetLocalTime({2026, 6, 15, 10, 5, 0, 0});
    sim::Forecourt forecourt(DispenserA({{"01"}}), 0);
    Program program(clock, forecourt, PosixFiles());
    if (!program.Start()) return Status::IoError("the restarted program did not start");
    program.Poll(kRecoveryPolls);
  }
  return Count(out);
}

Status RunEveryFault(FaultMode mode, std::vector<FaultRun>* runs) {
  runs->clear();
  for (int nth = 1; nth < 1000; ++nth) {
    FaultRun run;
    Status s = RunRecordingWithFault(mode, nth, &run);
    if (!s.ok()) return Status::IoError("fault " + std::to_string(nth) + ": " + s.message());
    if (!run.fired) return Status::Ok();
    runs->push_back(run);
  }
  return Status::IoError("the recording step never ran out of calls");
}

}  // namespace stacja
