// Runs a program of the build with arguments and collects what it printed.
#ifndef NOTAFLUX_TEST_RUNPROGRAM_H
#define NOTAFLUX_TEST_RUNPROGRAM_H

#include <string>
#include <vector>

struct Outcome {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
  std::vector<std::string> lines() const;     // out split at newlines
  std::vector<std::string> errlines() const;  // err split at newlines
};

// Runs in the directory scratch, which also takes the collected output.
// Standard input is /dev/null. Standard output goes to stdoutpath when one
// is given (then out stays empty), else it is collected.
Outcome runprogram(const std::string& program, const std::vector<std::string>& args, const std::string& scratch,
               const std::string& stdoutpath = "");

// Runs the program with its output into a pipe of which only the first
// bytes are read before the pipe is closed.
Outcome runclosedpipe(const std::string& program, const std::vector<std::string>& args, const std::string& scratch);

std::vector<std::string> splitlines(const std::string& text);

#endif
