// smfcopy's input and output beyond plain files: standard input, pipes and
// FIFOs, which cannot be sought and are read through a temporary copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"

namespace {

// Runs a shell script in dir, with smfcopy as $1 and args as $2, $3...
Outcome shell(const TempDir& dir, const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-c", script, "sh", smfcopy};
  all.insert(all.end(), args.begin(), args.end());
  return runprogram("/bin/sh", all, dir.dir());
}

// A format 1 file of a tempo track and a note track of about size bytes,
// notes and controllers on every channel.
std::string largefile(const TempDir& dir, const std::string& name, int32_t size) {
  return midifile(dir, name, [size](CapturingWriter& w) {
    w.header(1, 0, 96);
    w.track();
    w.tempo(400000);
    w.track();
    for (int32_t i = 0; w.getpos() < size; ++i) {
      w.time(static_cast<uint32_t>(i % 7));
      w.noteon(static_cast<int16_t>(i % 16), static_cast<int16_t>(30 + i % 60), static_cast<int16_t>(1 + i % 100));
      if (i % 5 == 0) w.control(static_cast<int16_t>(i % 16), 7, static_cast<int16_t>(i % 128));
    }
  });
}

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
  std::string joined = dir.file("joined.mid", small + readfilebytes(in));
  std::string reference = dir.path("reference.mid");
  ASSERT_EQ(copy(dir, {in, reference}).status, 0);
  std::string out = dir.path("out.mid");
  Outcome run = shell(dir, GetParam().script, {in, out, joined, std::to_string(small.size())});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(readfilebytes(out) == readfilebytes(reference));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmfcopyInput,
    ::testing::Values(InputCase{"pipe", "cat \"$2\" | \"$1\" - \"$3\""},
                      InputCase{"redirected", "\"$1\" - \"$3\" < \"$2\""},
                      InputCase{"devstdin", "cat \"$2\" | \"$1\" /dev/stdin \"$3\""},
                      InputCase{"fifo", "mkfifo fifo && { cat \"$2\" > fifo & } && \"$1\" fifo \"$3\"; s=$?; wait; exit $s"},
                      // standard input read in part by another program: the rest is copied
                      InputCase{"partread", "{ dd bs=\"$5\" count=1 of=/dev/null 2>/dev/null; \"$1\" - \"$3\"; } < \"$4\""}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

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

}  // namespace
