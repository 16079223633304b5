// Runs a program as a separate process and collects what it printed.
#ifndef VEXOLAN_TEST_PROGRAM_H
#define VEXOLAN_TEST_PROGRAM_H

#include <string>
#include <vector>

struct ProgramRun {
  int status;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs program with args in the directory dir (stdout and stderr go to
// files there, which are removed afterwards).
ProgramRun runprogram(const std::string& program, const std::vector<std::string>& args, const std::string& dir);

#endif
