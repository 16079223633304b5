// Runs a program as a separate process and collects what it printed.
#include "program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tempfile.h"

// Any failure in the child before or at execv ends it with status 127, so a caller sees it as the
// program's own exit status.
ProgramRun runprogram(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
  // Both files are opened before chdir, so a relative dir still names the right place; a relative
  // program path is resolved after it, from inside dir.
  const std::string outpath = dir + "/.stdout", errpath = dir + "/.stderr";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(out, 1);
    dup2(err, 2);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  ProgramRun run{-1, "", ""};
  int wstatus = 0;
  // A failed fork, or a program ended by a signal, leaves status at -1.
  if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  Bytes out = readfilebytes(outpath), err = readfilebytes(errpath);
  run.out.assign(out.begin(), out.end());
  run.err.assign(err.begin(), err.end());
  std::remove(outpath.c_str());
  std::remove(errpath.c_str());
  return run;
}
