// The file that smfcopy, smfbuild, smfroll and vexolan-encode write: never
// over their input, under any of its names; a replaced file without the
// set-ID bits of the old one; no file made through a symbolic link to
// nothing; a FIFO opened only once the output is complete, so that one
// with no reader does not stop a program before it has read its input.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

#ifdef SMFBUILD_PATH
const std::string smfbuildpath = SMFBUILD_PATH;
#else
const std::string smfbuildpath;
#endif
#ifdef SMFROLL_PATH
const std::string smfrollpath = SMFROLL_PATH;
#else
const std::string smfrollpath;
#endif
#ifdef VEXOLAN_ENCODE_PATH
const std::string encodepath = VEXOLAN_ENCODE_PATH;
#else
const std::string encodepath;
#endif

struct Program {
  const char* name;
  const std::string& path;
  bool readsjson;  // reads smfdump's JSON Lines, not a MIDI file
  // Before IN and OUT on the command line; smfroll's OUT follows -o.
  std::vector<std::string> options;
  bool outafter_o;
};

const Program programs[] = {
    {"smfcopy", smfcopy, false, {}, false},
    {"smfbuild", smfbuildpath, true, {}, false},
    // The kind given outright: whatever OUT is called, SVG is written.
    {"smfroll", smfrollpath, false, {"--format", "svg"}, true},
    {"vexolan_encode", encodepath, false, {}, false},
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

std::string shownname(const Program& p) { return p.name == std::string("vexolan_encode") ? "vexolan-encode" : p.name; }

std::vector<std::string> arguments(const Program& p, const std::string& in, const std::string& out) {
  std::vector<std::string> args = p.options;
  args.push_back(in);
  if (p.outafter_o) args.push_back("-o");
  args.push_back(out);
  return args;
}

// The program's input, as the file name in dir: a MIDI file, or its
// listing for smfbuild.
std::string inputfile(const TempDir& dir, const Program& p, const std::string& name) {
  std::string song = songfile(dir);
  std::string path = dir.path(name);
  if (p.readsjson) {
    EXPECT_EQ(runprogram(smfdump, {"--json", song}, dir.dir(), path).status, 0);
  } else {
    writefilebytes(path, readfilebytes(song));
  }
  return path;
}

// An input that the program refuses once it has begun to read it: a MIDI
// file cut inside its last track, a listing with a note out of range.
std::string badinputfile(const TempDir& dir, const Program& p, const std::string& name) {
  std::string path = inputfile(dir, p, name);
  Bytes bytes = readfilebytes(path);
  if (p.readsjson) {
    std::string bad = "{\"track\":2,\"tick\":0,\"event\":\"noteon\",\"channel\":0,\"note\":999,\"velocity\":1}\n";
    bytes.insert(bytes.end() - 1, bad.begin(), bad.end());
  } else {
    bytes.resize(bytes.size() - 3);
  }
  writefilebytes(path, bytes);
  return path;
}

// Runs a shell script in dir with the program's command line as "$@"
// after $1 = IN and $2 = OUT are taken off.
Outcome script(const TempDir& dir, const Program& p, const std::string& text, const std::string& in,
               const std::string& out) {
  std::vector<std::string> all = {"-c", "in=$1; out=$2; shift 2; " + text, "sh", in, out, p.path};
  std::vector<std::string> args = arguments(p, in, out);
  all.insert(all.end(), args.begin(), args.end());
  return runprogram("/bin/sh", all, dir.dir());
}

bool issymlink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class ProgramOutput : public ::testing::TestWithParam<Program> {
protected:
  void SetUp() override {
    if (GetParam().path.empty()) GTEST_SKIP() << GetParam().name << " is not built";
  }
};

struct Spelling {
  const char* name;
  const char* in;   // "-": standard input, which is the file input
  const char* out;  // "@": the absolute path of input
};

const Spelling spellings[] = {
    {"same_name", "input", "input"},   {"dot_slash", "input", "./input"},  {"absolute", "input", "@"},
    {"link_as_out", "input", "link"},  {"link_as_in", "link", "input"},    {"hard_link", "input", "hard"},
    {"standard_input", "-", "input"},
};

TEST_P(ProgramOutput, InputUnderAnyNameIsNeverOut) {
  const Program& p = GetParam();
  TempDir dir;
  std::string input = inputfile(dir, p, "input");
  Bytes before = readfilebytes(input);
  ASSERT_EQ(symlink("input", dir.path("link").c_str()), 0);
  ASSERT_EQ(link(input.c_str(), dir.path("hard").c_str()), 0);
  std::set<std::string> files = names(dir.dir());
  for (const Spelling& s : spellings) {
    std::string out = s.out == std::string("@") ? input : s.out;
    Outcome run = script(dir, p, "exec \"$@\" < input", s.in, out);
    EXPECT_EQ(run.status, 1) << s.name;
    std::string in = s.in == std::string("-") ? "stdin" : s.in;
    EXPECT_EQ(run.err, shownname(p) + ": " + in + " and " + out + " are the same file\n") << s.name;
    EXPECT_TRUE(readfilebytes(input) == before) << s.name;
    EXPECT_EQ(names(dir.dir()), files) << s.name;
  }
}

TEST_P(ProgramOutput, ReplacedOutKeepsItsModeButNotTheSetIdBits) {
  const Program& p = GetParam();
  TempDir dir;
  std::string in = inputfile(dir, p, "input");
  std::string out = dir.path("out");
  for (unsigned mode : {04755u, 02755u, 06750u, 0640u}) {
    writefilebytes(out, unhex("6F 6C 64"));  // "old"
    ASSERT_EQ(chmod(out.c_str(), mode), 0);
    Outcome run = runprogram(p.path, arguments(p, in, out), dir.dir());
    EXPECT_EQ(run.status, 0) << std::oct << mode << ": " << run.err;
    EXPECT_EQ(filemode(out), mode & ~06000u) << std::oct << mode;
    EXPECT_TRUE(readfilebytes(out) != unhex("6F 6C 64")) << std::oct << mode;
  }
}

TEST_P(ProgramOutput, LinkToNothingIsNotReplacedNorWrittenThrough) {
  const Program& p = GetParam();
  TempDir dir;
  std::string in = inputfile(dir, p, "input");
  struct {
    const char* target;
    std::string error;
  } cases[] = {
      {"missing", "link: error: cannot create: a symbolic link to missing, which does not exist"},
      {"none/missing", "link: error: cannot create: a symbolic link to none/missing, which does not exist"},
      {"link", "link: error: cannot create: Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    std::remove(dir.path("link").c_str());
    ASSERT_EQ(symlink(c.target, dir.path("link").c_str()), 0);
    std::set<std::string> files = names(dir.dir());
    Outcome run = runprogram(p.path, arguments(p, in, "link"), dir.dir());
    EXPECT_EQ(run.status, 1) << c.target;
    ASSERT_FALSE(run.errlines().empty()) << c.target;
    EXPECT_EQ(run.errlines().back(), c.error) << c.target;
    EXPECT_TRUE(issymlink(dir.path("link"))) << c.target;
    EXPECT_EQ(names(dir.dir()), files) << c.target;
  }
}

TEST_P(ProgramOutput, FifoWithAReaderGetsTheWholeFile) {
  const Program& p = GetParam();
  TempDir dir;
  std::string in = inputfile(dir, p, "input");
  ASSERT_EQ(runprogram(p.path, arguments(p, in, "reference"), dir.dir()).status, 0);
  Outcome run =
      script(dir, p, "mkfifo \"$out\" && { cat \"$out\" > got & } && \"$@\"; s=$?; wait; exit $s", in, "fifo");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(readfilebytes(dir.path("got")) == readfilebytes(dir.path("reference")));
}

// Status 124 from timeout: the program waited for a reader of the FIFO
// instead of reading its input.
TEST_P(ProgramOutput, FifoWithNoReaderDoesNotHoldUpTheInputsError) {
  const Program& p = GetParam();
  TempDir dir;
  std::string in = badinputfile(dir, p, "input");
  Outcome run = script(dir, p, "mkfifo \"$out\" && timeout 60 \"$@\"", in, "fifo");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find(p.readsjson ? "LINE " : in), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramOutput, ::testing::ValuesIn(programs),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

// smfcopy and smfbuild fail on a bad input once their output is begun: a
// program that waits to open the FIFO for reading sees the end of an
// empty stream instead of waiting on. The reader is started first and
// seen waiting (Linux names the wait wait_for_partner); one left waiting
// is ended after a minute (status 143).
TEST(ProgramOutputFifo, ReaderWaitingOnAFailedOutputIsLetGo) {
  for (const Program& p : programs) {
    if (p.name != std::string("smfcopy") && p.name != std::string("smfbuild")) continue;
    if (p.path.empty()) continue;
    TempDir dir;
    std::string in = badinputfile(dir, p, "input");
    Outcome run = script(dir, p,
                         "mkfifo \"$out\" || exit 9\n"
                         "cat \"$out\" > got & pid=$!\n"
                         "i=0; until grep -qs wait_for_partner /proc/$pid/wchan || [ $i -eq 500 ]; do\n"
                         "  sleep 0.01; i=$((i+1))\n"
                         "done\n"
                         "[ $i -lt 500 ] || { echo 'no waiting reader'; kill $pid; exit 0; }\n"
                         "\"$@\"; echo \"status $?\"\n"
                         "{ sleep 60; kill $pid; } & guard=$!\n"
                         "wait $pid; echo \"reader $?\"; kill $guard",
                         in, "fifo");
    if (run.out == "no waiting reader\n") GTEST_SKIP() << "a reader waiting on a FIFO cannot be seen here";
    EXPECT_EQ(run.out, "status 1\nreader 0\n") << p.name << ": " << run.err;
    EXPECT_TRUE(readfilebytes(dir.path("got")).empty()) << p.name;
  }
}

}  // namespace
