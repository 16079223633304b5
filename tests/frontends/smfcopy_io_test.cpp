// smfcopy's input and output beyond plain files: standard input, pipes and
// FIFOs, which cannot be sought and are read through a temporary copy; and
// an output that only ever holds the old file or a whole copy.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {


// The exit status of each script is the one the test checks, so smfcopy's own status has to come
// out last: a pipeline gives that of its last command, and a script that runs anything after
// smfcopy must save $? first.
struct InputCase {
  const char* name;
  // $1 smfcopy, $2 the input, $3 the output; $4 a file holding a small
  // MIDI file of $5 bytes followed by the input.
  const char* script;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class SmfcopyInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(SmfcopyInput, UnseekableInputIsCopiedLikeTheFile) {
  TempDir dir;
  std::string in = largefile(dir, "in.mid", 1500000);
  Bytes small = readfilebytes(songfile(dir));
  // The partread script has dd take exactly the small file's bytes. dd and smfcopy share one open
  // file, so smfcopy starts at the offset dd left, on the first byte of the large file. A copy
  // that went back to offset 0 would give the small file instead.
  std::string joined = dir.file("joined.mid", small + readfilebytes(in));
  // The reference is smfcopy's own copy of the plain file, so this test compares ways of reading,
  // not the content of a copy.
  std::string reference = dir.path("reference.mid");
  ASSERT_EQ(copy(dir, {in, reference}).status, 0);
  std::string out = dir.path("out.mid");
  Outcome run = shell(dir, GetParam().script, {in, out, joined, std::to_string(small.size())});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(readfilebytes(out) == readfilebytes(reference));
}

// In the fifo script the writer must run in the background, since opening a FIFO for writing waits
// for a reader. The status is kept in s because wait would overwrite $?.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmfcopyInput,
    ::testing::Values(InputCase{"pipe", "cat \"$2\" | \"$1\" - \"$3\""},
                      InputCase{"redirected", "\"$1\" - \"$3\" < \"$2\""},
                      InputCase{"devstdin", "cat \"$2\" | \"$1\" /dev/stdin \"$3\""},
                      InputCase{"fifo", "mkfifo fifo && { cat \"$2\" > fifo & } && \"$1\" fifo \"$3\"; s=$?; wait; exit $s"},
                      // standard input read in part by another program: the rest is copied
                      InputCase{"partread", "{ dd bs=\"$5\" count=1 of=/dev/null 2>/dev/null; \"$1\" - \"$3\"; } < \"$4\""}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

// The expected text is compared whole, so any further line on standard error fails too. Standard
// input appears as "stdin" in the messages, a path as the script spelled it. An empty pipe counts
// as a file without a header, not as one that cannot be opened.
TEST(SmfcopyInput, InputThatCannotBeHadIsNamedAndGivesNoOutput) {
  TempDir dir;
  std::string in = songfile(dir);
  struct {
    const char* script;  // $1 smfcopy, $2 a MIDI file, $3 the output
    std::string err;
  } cases[] = {
      {"\"$1\" . \"$3\"", ".: error: cannot open: Is a directory\n"},
      {"\"$1\" - \"$3\" < .", "stdin: error: cannot open: Is a directory\n"},
      {": | \"$1\" - \"$3\"", "stdin: error: missing midi header MThd\n"},
      {"\"$1\" - \"$3\" <&-", "stdin: error: cannot open: Bad file descriptor\n"},
      {"cat \"$2\" | TMPDIR=./none \"$1\" - \"$3\"",
       "stdin: error: cannot copy to a temporary file in ./none: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    std::string out = dir.path("out.mid");
    Outcome run = shell(dir, c.script, {in, out});
    EXPECT_EQ(run.status, 1) << c.script;
    EXPECT_EQ(run.err, c.err) << c.script;
    EXPECT_FALSE(fileexists(out)) << c.script;
  }
}


TEST(SmfcopyOutput, FailedCopyLeavesOutAsItWasAndNoTemporaryFile) {
  TempDir dir;
  Bytes whole = readfilebytes(songfile(dir));
  std::string out = dir.path("out.mid");
  Bytes old = unhex("6F 6C 64");  // "old"
  // The header chunk takes 14 bytes and the track's tag and length 8, so events start at byte 22
  // and the big-endian length is at 18 to 21. A length of 00 00 00 0B would give 22 + 11 = 33, the
  // first byte of the second track chunk.
  size_t firstend = 22 + (whole.at(18) << 24 | whole.at(19) << 16 | whole.at(20) << 8 | whole.at(21));
  // cut inside the first track, between the tracks (where the header
  // states a track more than the file holds), inside the last event
  struct Cut {
    size_t at;
    std::string first;  // the first line after "IN: "
  } cuts[] = {
      {30, "track 1, tick 0: error: unexpected end of file"},
      {firstend, "warning: the header's track count 2 does not match the file's 1 track chunk: track 2 is missing"},
      {whole.size() - 2, "track 2, tick 144: error: unexpected end of file"},
  };
  for (const Cut& c : cuts) {
    size_t cut = c.at;
    std::string in = dir.file("cut.mid", Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    for (bool exists : {false, true}) {
      if (exists) {
        writefilebytes(out, old);
      } else {
        // The previous cut's second pass left the old file here, so it must go before a pass that
        // starts without one.
        std::remove(out.c_str());
      }
      // Listed after the input and any old output are in place. An equal listing afterwards
      // therefore rules out a leftover temporary file and, where there was no output before, a new
      // one.
      std::set<std::string> before = names(dir.dir());
      Outcome run = copy(dir, {in, out});
      EXPECT_EQ(run.status, 1) << cut;
      EXPECT_EQ(run.errlines().at(0), in + ": " + c.first) << cut;
      EXPECT_EQ(names(dir.dir()), before) << cut;
      if (exists) {
        EXPECT_EQ(readfilebytes(out), old) << cut;
      }
    }
  }
}

TEST(SmfcopyOutput, NewOutGetsTheModeOfAPlainCreateAndAnOldOneKeepsItsOwn) {
  TempDir dir;
  std::string in = songfile(dir);
  std::string out = dir.path("out.mid");
  // A plain create asks for 0666, and 0666 without the bits of 027 is 0640. The umask is set in
  // the shell, so the test process keeps its own.
  ASSERT_EQ(shell(dir, "umask 027 && \"$1\" \"$2\" \"$3\"", {in, out}).status, 0);
  EXPECT_EQ(filemode(out), 0640u);
  Bytes copied = readfilebytes(out);
  ASSERT_EQ(chmod(out.c_str(), 0604), 0);
  // Other content goes in first, so the last check proves that the second copy was really written.
  writefilebytes(out, unhex("6F 6C 64"));
  ASSERT_EQ(copy(dir, {in, out}).status, 0);
  EXPECT_EQ(filemode(out), 0604u);
  EXPECT_EQ(readfilebytes(out), copied);
}

TEST(SmfcopyOutput, LinkAsOutReplacesTheFileItNames) {
  TempDir dir;
  std::string in = songfile(dir);
  std::string target = dir.file("target.mid", unhex("6F 6C 64"));
  std::string link = dir.path("link.mid");
  // A relative link is resolved from the directory that holds it, so this names the target.mid
  // beside it.
  ASSERT_EQ(symlink("target.mid", link.c_str()), 0);
  Outcome run = copy(dir, {in, link});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  struct stat st;
  // lstat looks at the link itself. stat would follow it and could not tell a kept link from a
  // regular file put in its place.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(readfilebytes(target), readfilebytes(in));
}

// Renaming a new file over out needs write permission only on the directory, so it could succeed
// here. The test demands that the file's own mode, 0444, is respected.
TEST(SmfcopyOutput, OutThatCannotBeWrittenIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  TempDir dir;
  std::string in = songfile(dir);
  Bytes old = unhex("6F 6C 64");
  std::string out = dir.file("out.mid", old);
  ASSERT_EQ(chmod(out.c_str(), 0444), 0);
  Outcome run = copy(dir, {in, out});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, out + ": error: cannot create: Permission denied\n");
  EXPECT_EQ(readfilebytes(out), old);
}

// Starts smfcopy with args in dir, sends it SIGKILL after delay
// microseconds and waits until it is gone.
void killedcopy(const TempDir& dir, const std::vector<std::string>& args, useconds_t delay) {
  // The pointers refer to the strings of smfcopy and args, which stay alive until execv. The list
  // must end in a null pointer.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(smfcopy.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    // _exit leaves at once, without running the exit handlers or flushing the stdio buffers the
    // child inherited from the test process.
    if (null < 0 || chdir(dir.dir().c_str()) != 0) _exit(126);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execv(smfcopy.c_str(), argv.data());
    _exit(127);
  }
  // This must come before the kill: after a failed fork pid is -1, and kill(-1, SIGKILL) would hit
  // every process the user may signal. The assertion returns from this helper only, not from the
  // calling test.
  ASSERT_GT(pid, 0);
  usleep(delay);
  kill(pid, SIGKILL);
  // Only after this wait is the state of out final. A child that had already finished keeps its
  // pid until here, so the signal cannot reach another process.
  waitpid(pid, nullptr, 0);
}

TEST(SmfcopyOutput, KilledCopyLeavesTheOldFileOrTheWholeCopy) {
  TempDir dir;
  std::string in = largefile(dir, "in.mid", 8000000);
  std::string reference = dir.path("reference.mid");
  ASSERT_EQ(copy(dir, {in, reference}).status, 0);
  Bytes whole = readfilebytes(reference);
  Bytes old = unhex("6F 6C 64");
  std::string out = dir.path("out.mid");
  // The delays run from 0 to 160 ms to stop the copy at different points; one that finishes
  // earlier simply leaves the whole copy. Leftover temporary files are not checked, as no process
  // can clean up after SIGKILL.
  for (useconds_t delay : {0u, 1000u, 2000u, 5000u, 10000u, 20000u, 40000u, 80000u, 160000u}) {
    for (bool exists : {false, true}) {
      if (exists) {
        writefilebytes(out, old);
      } else {
        std::remove(out.c_str());
      }
      killedcopy(dir, {in, out}, delay);
      if (!fileexists(out)) {
        // No file at all is a valid result only if there was none before.
        EXPECT_FALSE(exists) << delay;
        continue;
      }
      Bytes now = readfilebytes(out);
      EXPECT_TRUE(now == whole || (exists && now == old)) << delay << ": " << now.size() << " bytes";
    }
  }
}

TEST(SmfcopyOutput, InterruptedCopyRemovesItsTemporaryFile) {
  TempDir dir;
  std::string in = largefile(dir, "in.mid", 1500000);
  // The copy goes to a FIFO that is open but never read, so smfcopy waits
  // with its temporary file in tmp; it is ended once that file has data.
  Outcome run = shell(dir,
                      "mkdir tmp && mkfifo fifo && exec 3<>fifo || exit 9\n"
                      "TMPDIR=tmp \"$1\" \"$2\" fifo & pid=$!\n"
                      "i=0; until [ -s tmp/.smfcopy.* ] || [ $i -eq 2000 ]; do sleep 0.01; i=$((i+1)); done\n"
                      "[ $i -lt 2000 ] || echo 'no temporary file'\n"
                      "kill -TERM $pid; wait $pid; echo \"status $?\"; ls -A tmp\n",
                      {in});
  // 143 is 128 + 15, the shell's status for a process ended by SIGTERM. Nothing after it means
  // that tmp is empty.
  EXPECT_EQ(run.out, "status 143\n");
}

TEST(SmfcopyStdout, CopyToStandardOutputIsTheFileCopy) {
  TempDir dir;
  std::string in = largefile(dir, "in.mid", 1500000);
  std::string reference = dir.path("reference.mid");
  ASSERT_EQ(copy(dir, {in, reference}).status, 0);
  // Here $3 is the reference, not an output. cmp is silent on equal files, so any output is a
  // failure. Where cmp ends a pipeline its status hides smfcopy's, while the && scripts check
  // both. The /dev/null script checks only status and silence.
  for (const char* script : {"cat \"$2\" | \"$1\" - - | cmp - \"$3\"",
                             "\"$1\" - - < \"$2\" > out.mid && cmp out.mid \"$3\"",
                             "\"$1\" \"$2\" - > out.mid && cmp out.mid \"$3\"",
                             "\"$1\" \"$2\" /dev/stdout | cmp - \"$3\"", "\"$1\" \"$2\" /dev/null"}) {
    Outcome run = shell(dir, script, {in, reference});
    EXPECT_EQ(run.status, 0) << script;
    EXPECT_EQ(run.out + run.err, "") << script;
  }
}

TEST(SmfcopyStdout, ReaderThatGoesAwayFailsTheCopyQuietly) {
  TempDir dir;
  std::string in = largefile(dir, "in.mid", 1500000);
  Outcome run = runclosedpipe(smfcopy, {in, "-"}, dir.dir());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  // The reader did get the start of the file, so the copy had begun before its output went away.
  EXPECT_EQ(run.out.substr(0, 4), "MThd");
}

}  // namespace
