// smfdump reads standard input, pipes and FIFOs of any size as it reads
// the file, and answers --version and -h.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"

namespace {

const std::string smfdumpprogram = SMFDUMP_PATH;

// $1 smfcopy, $2 a file over 1 MB, $3 smfdump: every form lists what the
// file lists.
TEST(SmfdumpInput, PipesAndFifosListAsTheFile) {
  TempDir dir;
  std::string in = largefile(dir, "in.mid", 1200000);
  Outcome reference = dump(dir, {"--json", in});
  ASSERT_EQ(reference.status, 0);
  const char* scripts[] = {
      "\"$3\" --json - < \"$2\"",
      "cat \"$2\" | \"$3\" --json -",
      "cat \"$2\" | \"$1\" - - | \"$3\" --json -",
      "mkfifo fifo && { cat \"$2\" > fifo & } && \"$3\" --json fifo; s=$?; wait; exit $s",
  };
  for (const char* script : scripts) {
    Outcome run = shell(dir, script, {in, smfdumpprogram});
    EXPECT_EQ(run.status, 0) << script << ": " << run.err;
    // the header line names the input as given
    std::vector<std::string> got = run.lines(), expected = reference.lines();
    ASSERT_EQ(got.size(), expected.size()) << script;
    for (size_t i = 1; i < got.size(); ++i) {
      if (got[i] != expected[i]) {
        ADD_FAILURE() << script << ": line " << i + 1 << ": " << got[i] << " for " << expected[i];
        break;
      }
    }
  }
}

TEST(SmfdumpInput, VersionAndShortHelp) {
  TempDir dir;
  Outcome version = dump(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("smfdump (notaflux) ", 0), 0u) << version.out;
  Outcome help = dump(dir, {"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, dump(dir, {"--help"}).out);
}

}  // namespace
