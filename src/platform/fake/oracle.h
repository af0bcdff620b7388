#ifndef STACJA_PLATFORM_FAKE_ORACLE_H_
#define STACJA_PLATFORM_FAKE_ORACLE_H_

#include <string>

namespace stacja {

// Runs a Python program with Debian's interpreter (the one with python3-dbf
// and python3-dbfread) in the working directory and returns what it printed
// on standard output; *exit_code gets its exit status.
std::string RunPython(const std::string& program, int* exit_code = nullptr);

// Runs a shell command and returns its standard output.
std::string RunCommand(const std::string& command, int* exit_code = nullptr);

}  // namespace stacja

#endif  // STACJA_PLATFORM_FAKE_ORACLE_H_
