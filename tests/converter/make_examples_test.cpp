// make_examples' command line: options are told from the folder's name.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runprogram.h"
#include "tempfile.h"

namespace {

// Runs make_examples once for each command line, all in one temporary directory, and compares the
// exit status, the start of stdout and the whole of stderr. Folders called --help and -h exist
// before the first run, so a run that took an option for a folder would leave a recording there,
// and both are searched after every run.
TEST(MakeExamplesCommandLine, OptionsAreNoFolderNames) {
  TempDir dir;
  const char usagehint[] = "Try 'make_examples --help' for more information.\n";
  struct {
    std::vector<std::string> args;
    int status;
    const char* outstart;
    std::string err;
    const char* made;  // the folder that holds the recordings, or null
  } cases[] = {
      {{"--help"}, 0, "Usage: make_examples [--] DIR\n", "", nullptr},
      {{"-h"}, 0, "Usage: make_examples [--] DIR\n", "", nullptr},
      {{"--version"}, 2, "", std::string("make_examples: unknown option --version\n") + usagehint, nullptr},
      {{}, 2, "", std::string("make_examples: a folder is needed\n") + usagehint, nullptr},
      {{"a", "b"}, 2, "", std::string("make_examples: one folder only: b\n") + usagehint, nullptr},
      {{"--", "--help"}, 0, "--help/tune-22k-mono8.wav: ", "", "--help"},
  };
  // Folders of those names, which only "--" makes folder names.
  for (const char* folder : {"--help", "-h"}) ASSERT_EQ(mkdir(dir.path(folder).c_str(), 0755), 0);
  for (const auto& c : cases) {
    Outcome r = runprogram(MAKE_EXAMPLES_PATH, c.args, dir.dir());
    std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.status, c.status) << shown;
    // rfind from position 0 can match only at the very start, so this is a prefix test; an empty
    // outstart accepts whatever was printed.
    EXPECT_EQ(r.out.rfind(c.outstart, 0), 0u) << shown << ": " << r.out;
    EXPECT_EQ(r.err, c.err) << shown;
    for (const char* folder : {"--help", "-h"}) {
      std::string made = dir.path(std::string(folder) + "/tune-22k-mono8.wav");
      EXPECT_EQ(fileexists(made), c.made != nullptr && c.made == std::string(folder)) << shown << " in " << folder;
      // Cleared so that the next case cannot find this one's recording.
      std::remove(made.c_str());
    }
  }
}

}  // namespace
