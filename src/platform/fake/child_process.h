#ifndef STACJA_PLATFORM_FAKE_CHILD_PROCESS_H_
#define STACJA_PLATFORM_FAKE_CHILD_PROCESS_H_

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/status.h"

namespace stacja {

// A helper program a test runs beside it (socat, ser2net): started with its
// error output in a file, stopped by its own pid when the test is done.
class ChildProcess {
 public:
  // Starts argv (argv[0] looked for on PATH, then in /usr/sbin and /sbin).
  static Status Start(const std::vector<std::string>& argv,
                      const std::string& log_path,
                      std::unique_ptr<ChildProcess>* out);
  // Stops it: SIGTERM, and SIGKILL when it is still there after 2 s.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // False once it has ended.
  bool Running();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  bool reaped_ = false;
};

// The full path of a program on PATH, /usr/sbin or /sbin; "" when absent.
std::string FindProgram(const std::string& name);

// Polls ready() every 10 ms (real time) until it holds or limit_ms pass.
bool WaitUntil(const std::function<bool()>& ready, int limit_ms);

// A TCP port on 127.0.0.1 that nothing listens on at the moment.
int FreeLoopbackPort();

// True when something listens on 127.0.0.1:port.
bool ListeningOnLoopback(int port);

}  // namespace stacja

#endif  // STACJA_PLATFORM_FAKE_CHILD_PROCESS_H_
