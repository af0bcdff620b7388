#include "platform/fake/lock_peer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace stacja {

namespace {

// Reads "open PATH", "lock START LEN", "share START LEN", "unlock START LEN"
// from its input, one a line, and answers each with "ok", "busy" (another
// holder is in the way) or "error ...".
constexpr char kScript[] = R"(
import errno, fcntl, os, sys
fd = None
while True:
    line = sys.stdin.readline()
    if not line:
        break
    cmd, _, arg = line.strip().partition(' ')
    try:
        if cmd == 'open':
            fd = os.open(arg, os.O_RDWR)
        else:
            start, length = (int(w) for w in arg.split())
            op = {'lock': fcntl.LOCK_EX | fcntl.LOCK_NB,
                  'share': fcntl.LOCK_SH | fcntl.LOCK_NB,
                  'unlock': fcntl.LOCK_UN}[cmd]
            fcntl.lockf(fd, op, length, start, os.SEEK_SET)
        reply = 'ok'
    except OSError as e:
        reply = 'busy' if e.errno in (errno.EACCES, errno.EAGAIN) else 'error ' + str(e)
    except Exception as e:
        reply = 'error ' + repr(e)
    sys.stdout.write(reply + '\n')
    sys.stdout.flush()
)";

std::runtime_error Failure(const std::string& what) {
  return std::runtime_error("lock peer: " + what);
}

}  // namespace

std::vector<HeldLock> LocksOnFile(const std::string& path) {
  std::vector<HeldLock> locks;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return locks;
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev),
                minor(st.st_dev), static_cast<unsigned long long>(st.st_ino));
  std::ifstream in("/proc/locks");
  std::string line;
  while (std::getline(in, line)) {
    // "1: OFDLCK ADVISORY  WRITE -1 fe:00:1234 1000000005 1000000005"; a
    // waiter's line has "->" after the number and is not a granted lock.
    std::istringstream words(line);
    std::string number, owner, mode, type, pid, file, first, last;
    words >> number >> owner;
    if (owner == "->") continue;
    words >> mode >> type >> pid >> file >> first >> last;
    if (file != id) continue;
    locks.push_back({owner, type, std::stoll(first),
                     last == "EOF" ? -1 : std::stoll(last)});
  }
  return locks;
}

LockPeer::LockPeer(const std::string& path) {
  // A peer that died must fail the test, not end the test program.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) throw Failure(std::strerror(errno));
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    throw Failure(std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // Debian's interpreter with its own modules (-E: whatever the
  // environment points other interpreters at).
  const char* argv[] = {"/usr/bin/python3", "-E", "-c", kScript, nullptr};
  int err = posix_spawn(&pid_, argv[0], &actions, nullptr,
                        const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  to_peer_ = in[1];
  from_peer_ = out[0];
  if (err != 0) {
    pid_ = -1;
    close(to_peer_);
    close(from_peer_);
    throw Failure(std::string("cannot start /usr/bin/python3: ") +
                  std::strerror(err));
  }
  try {
    Send("open " + path);
  } catch (...) {
    Stop();
    throw;
  }
}

LockPeer::~LockPeer() { Stop(); }

void LockPeer::Stop() {
  if (to_peer_ >= 0) close(to_peer_);  // end of input: the script ends
  if (from_peer_ >= 0) close(from_peer_);
  to_peer_ = from_peer_ = -1;
  if (pid_ > 0) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
}

std::string LockPeer::Send(const std::string& command) {
  std::string line = command + "\n";
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = write(to_peer_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Failure("cannot send '" + command + "'");
    p += n;
    left -= static_cast<size_t>(n);
  }
  std::string reply;
  for (;;) {
    char ch;
    ssize_t n = read(from_peer_, &ch, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Failure("no answer to '" + command + "'");
    if (ch == '\n') break;
    reply += ch;
  }
  if (reply != "ok" && reply != "busy") throw Failure(command + ": " + reply);
  return reply;
}

bool LockPeer::Lock(int64_t offset, int64_t length) {
  return Send("lock " + std::to_string(offset) + " " +
              std::to_string(length)) == "ok";
}

bool LockPeer::LockShared(int64_t offset, int64_t length) {
  return Send("share " + std::to_string(offset) + " " +
              std::to_string(length)) == "ok";
}

void LockPeer::Unlock(int64_t offset, int64_t length) {
  Send("unlock " + std::to_string(offset) + " " + std::to_string(length));
}

}  // namespace stacja
