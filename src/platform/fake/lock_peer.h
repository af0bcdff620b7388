#ifndef STACJA_PLATFORM_FAKE_LOCK_PEER_H_
#define STACJA_PLATFORM_FAKE_LOCK_PEER_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace stacja {

// A granted lock as the kernel lists it in /proc/locks.
struct HeldLock {
  std::string owner;  // "OFDLCK" (open-file-description lock) or "POSIX"
  std::string type;   // "READ" or "WRITE"
  int64_t first = 0;  // first and last byte
  int64_t last = 0;   // -1: to the end of the file and beyond
  bool operator==(const HeldLock&) const = default;
};

// Every granted lock on the file at path, in the kernel's order.
std::vector<HeldLock> LocksOnFile(const std::string& path);

// Another program of the station, for tests: a separate process (Debian's
// /usr/bin/python3) that opens a file and places classic POSIX record locks
// on it (fcntl.lockf), the kind the other programs use. They conflict with
// our locks as a second program's would.
//
// Classic locks belong to the process and all of them go when it closes any
// descriptor of the file; the peer keeps one descriptor open for its life.
// Every command waits for the peer's answer, so what a test sees after a
// call is what the peer has done.
class LockPeer {
 public:
  // Starts the process and opens path for reading and writing. Throws
  // std::runtime_error when the process cannot start or open the file.
  explicit LockPeer(const std::string& path);
  ~LockPeer();
  LockPeer(const LockPeer&) = delete;
  LockPeer& operator=(const LockPeer&) = delete;

  // One attempt at a write lock over length bytes from offset: true when
  // granted, false when someone else holds a conflicting lock.
  bool Lock(int64_t offset, int64_t length);
  // The same with a read (shared) lock.
  bool LockShared(int64_t offset, int64_t length);
  void Unlock(int64_t offset, int64_t length);
  pid_t pid() const { return pid_; }

 private:
  // Sends one command line; returns the answer line ("ok", "busy"). Any
  // other answer throws.
  std::string Send(const std::string& command);
  // Ends the input and waits for the process to end.
  void Stop();

  pid_t pid_ = -1;
  int to_peer_ = -1;
  int from_peer_ = -1;
};

}  // namespace stacja

#endif  // STACJA_PLATFORM_FAKE_LOCK_PEER_H_
