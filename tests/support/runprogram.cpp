// Runs the build's programs as separate processes for command-line tests.
#include "runprogram.h"

#include "tempfile.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Forks a child, points its standard streams at files or a pipe, runs a program in it and turns
// its exit status and text into an Outcome. Both entry functions hand the child to exec, which
// never returns, so the code after that call runs in the parent alone. The error file is read only
// after waitstatus has reaped the child, when the program has finished writing. That file has a
// fixed name, so runs at the same time need different scratch directories.
std::vector<char*> argvector(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// In the child: working directory dir, stdin from /dev/null, stdout to
// outfd, stderr to errpath.
[[noreturn]] void exec(const std::string& program, const std::vector<std::string>& args, int outfd,
                       const std::string& errpath, const std::string& dir) {
  int in = open("/dev/null", O_RDONLY);
  int err = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The files are opened before chdir, so their relative paths count from the caller's directory,
  // while a relative program path counts from dir. Status 126 means this setup failed, 127 that
  // execv did.
  if (in < 0 || err < 0 || outfd < 0 || chdir(dir.c_str()) != 0) _exit(126);
  dup2(in, 0);
  dup2(outfd, 1);
  dup2(err, 2);
  std::vector<char*> argv = argvector(program, args);
  execv(program.c_str(), argv.data());
  _exit(127);
}

int waitstatus(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::vector<std::string> splitlines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // Steps over the newline: "a\n\nb\n" gives "a", "" and "b", with no empty line after the last
    // newline.
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> Outcome::lines() const { return splitlines(out); }
std::vector<std::string> Outcome::errlines() const { return splitlines(err); }

Outcome runprogram(const std::string& program, const std::vector<std::string>& args, const std::string& scratch,
               const std::string& stdoutpath) {
  std::string outpath = stdoutpath.empty() ? scratch + "/.stdout" : stdoutpath;
  std::string errpath = scratch + "/.stderr";
  Outcome run;
  // Empties the stdio buffers so that the child does not inherit a copy of pending output.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) exec(program, args, open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), errpath, scratch);
  if (pid < 0) return run;
  run.status = waitstatus(pid);
  if (stdoutpath.empty()) run.out = readfiletext(outpath);
  run.err = readfiletext(errpath);
  if (stdoutpath.empty()) std::remove(outpath.c_str());
  std::remove(errpath.c_str());
  return run;
}

Outcome runclosedpipe(const std::string& program, const std::vector<std::string>& args, const std::string& scratch) {
  std::string errpath = scratch + "/.stderr";
  Outcome run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    exec(program, args, fds[1], errpath, scratch);
  }
  // While the parent held this write end, read could not see the end of the output of a program
  // that prints nothing.
  close(fds[1]);
  char first[256];
  ssize_t n = read(fds[0], first, sizeof first);
  if (n > 0) run.out.assign(first, static_cast<size_t>(n));
  close(fds[0]);
  run.status = waitstatus(pid);
  run.err = readfiletext(errpath);
  return run;
}
