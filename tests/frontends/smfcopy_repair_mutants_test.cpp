// smfcopy --repair over mutants of the fuzz seeds, made from a fixed seed:
// whatever the bytes, a repair gives a well-formed file that the reader
// reads to its end without an error, or refuses with its reason and writes
// nothing; and a repaired file needs no second repair.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <notaflux/smfreader.h>

#include "fixtures.h"
#include "sampling.h"
#include "smfcheck.h"

namespace {

// The reader's errors and its warnings but for long pauses: a delta is
// kept as read, and the reader judges a long one in any file.
class ErrorCounter : public SmfReader {
public:
  ErrorCounter() { options_ = keeppauses; }
  int problems = 0;
  std::string first;
  void error(const char* text) override { note(text); }
  void warning(const char* text) override { note(text); }
  void largepause(int32_t) override {}

private:
  void note(const char* text) {
    if (problems++ == 0) first = text;
  }
};

std::vector<Bytes> seeds() {
  std::vector<Bytes> out;
  std::string dir = std::string(NOTAFLUX_SOURCE_DIR) + "/fuzz/seeds";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (name.size() < 4 || name.substr(name.size() - 4) != ".mid") continue;
    Bytes b = readfilebytes(dir + "/" + name);
    if (b.size() >= 14 && b.size() <= 4000) out.push_back(b);
  }
  return out;
}

// A few bytes changed, put in, taken out, or the file cut: the same list
// on every run (mt19937's sequence is fixed by the standard).
std::vector<Bytes> mutants() {
  std::vector<Bytes> out;
  std::mt19937 rng(20270105);
  for (const Bytes& base : seeds()) {
    for (int i = 0; i < 8; ++i) {
      Bytes b = base;
      int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits && !b.empty(); ++e) {
        size_t at = 14 + rng() % (b.size() > 14 ? b.size() - 14 : 1);
        if (at >= b.size()) at = b.size() - 1;
        switch (rng() % 4) {
          case 0: b[at] = static_cast<uint8_t>(rng()); break;
          case 1: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(rng())); break;
          case 2: b.erase(b.begin() + static_cast<std::ptrdiff_t>(at)); break;
          default: b.resize(at); break;
        }
      }
      out.push_back(b);
    }
  }
  return sampled(out);
}

TEST(SmfcopyRepairMutants, WellFormedOrRefusedAndRepairedOnce) {
  std::vector<Bytes> inputs = mutants();
  if (inputs.empty()) GTEST_SKIP() << "no fuzz seeds";
  TempDir dir;
  std::string out = dir.path("out.mid");
  std::string again = dir.path("again.mid");
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::string in = dir.file("in.mid", inputs[i]);
    std::remove(out.c_str());
    Outcome run = copy(dir, {"--repair", in, out});
    SCOPED_TRACE("mutant " + std::to_string(i) + ": " + hex(inputs[i]).substr(0, 600) + "\n" + run.err);
    if (run.status == 1) {
      EXPECT_NE(run.err.find(": error: not repaired: "), std::string::npos);
      EXPECT_FALSE(fileexists(out));
      continue;
    }
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(strictcheck(readfilebytes(out)), "");
    ErrorCounter reader;
    reader.open(out.c_str(), nullptr, 0);
    EXPECT_EQ(reader.readfile(), 1);
    EXPECT_EQ(reader.problems, 0) << reader.first;
    Outcome second = copy(dir, {"--repair", out, again});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err, "") << "a repaired file repaired again";
    EXPECT_EQ(readfilebytes(again), readfilebytes(out));
  }
}

}  // namespace
