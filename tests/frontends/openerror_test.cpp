// An input that cannot be opened, in every program that reads MIDI files or
// their listings: its name once, the system's reason, status 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"

namespace {

// Builds a table of reader programs, adds those whose path macro is defined, and runs each one on
// a missing name and on a directory. All runs share one temporary directory, where the relative
// names are looked up, and the whole of standard error must equal the expected line.
struct Reader {
  const char* name;
  std::string path;
  std::vector<std::string> before;  // arguments before IN
  std::vector<std::string> after;   // and after it
};

TEST(OpenError, NamesTheInputOnceWithTheReason) {
  std::vector<Reader> readers = {{"smfdump", smfdump, {}, {}},
                                 {"smfdump_info", smfdump, {"--info"}, {}},
                                 {"smfcopy", smfcopy, {}, {"out.mid"}}};
#ifdef SMFBUILD_PATH
  readers.push_back({"smfbuild", SMFBUILD_PATH, {}, {"out.mid"}});
#endif
#ifdef SMFROLL_PATH
  readers.push_back({"smfroll", SMFROLL_PATH, {}, {"-o", "out.svg"}});
#endif
#ifdef VEXOLAN_ENCODE_PATH
  readers.push_back({"vexolan-encode", VEXOLAN_ENCODE_PATH, {}, {"out.wav"}});
#endif
  TempDir dir;
  struct {
    const char* in;
    const char* err;
  } cases[] = {
      {"none.mid", "none.mid: error: cannot open: No such file or directory\n"},
      {".", ".: error: cannot open: Is a directory\n"},
  };
  for (const Reader& r : readers) {
    for (const auto& c : cases) {
      std::vector<std::string> args = r.before;
      args.push_back(c.in);
      args.insert(args.end(), r.after.begin(), r.after.end());
      Outcome run = runprogram(r.path, args, dir.dir());
      EXPECT_EQ(run.status, 1) << r.name << " " << c.in;
      EXPECT_EQ(run.err, c.err) << r.name << " " << c.in;
      // The last argument after IN is the output name, so {"-o", "out.svg"} checks out.svg. A
      // reader with nothing after IN checks "none", a name that no run is given.
      EXPECT_FALSE(fileexists(dir.path(r.after.empty() ? "none" : r.after.back()))) << r.name << " " << c.in;
    }
  }
}

}  // namespace
