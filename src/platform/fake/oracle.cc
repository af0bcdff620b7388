#include "platform/fake/oracle.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>

namespace stacja {

std::string RunCommand(const std::string& command, int* exit_code) {
  std::string out;
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) {
    if (exit_code) *exit_code = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (exit_code) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::string RunPython(const std::string& program, int* exit_code) {
  const std::string file = "oracle_program.py";
  {
    std::ofstream f(file);
    f << program;
  }
  std::string out = RunCommand("/usr/bin/python3 " + file + " 2>&1", exit_code);
  std::remove(file.c_str());
  return out;
}

}  // namespace stacja
