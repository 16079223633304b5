// The lateclock option: the same callbacks, and the same clock wherever it
// is brought up to date (each tempo change and track end), over the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "recording.h"
#include "sampling.h"

namespace fs = std::filesystem;

namespace {

// Notes curmillis_ and millirest_ on entry to each tempo and endtrack callback, before the base
// class logs it. The two vectors grow together, so equal indexes belong to the same callback.
class ClockAtEnds : public RecordingReader {
public:
  using RecordingReader::RecordingReader;
  void tempo(int32_t msperbeat) override {
    clocks.push_back(curmillis_);
    rests.push_back(millirest_);
    RecordingReader::tempo(msperbeat);
  }
  void endtrack(int16_t n) override {
    clocks.push_back(curmillis_);
    rests.push_back(millirest_);
    RecordingReader::endtrack(n);
  }
  std::vector<uint32_t> clocks, rests;
};

TEST(LateClock, SameCallbacksAndClockAtTempoChangesAndTrackEnds) {
  std::vector<fs::path> files;
  std::error_code failed;
  for (fs::recursive_directory_iterator it(NOTAFLUX_CORPUS_DIR, failed), end; !failed && it != end;
       it.increment(failed))
    if (it->is_regular_file() && it->path().filename() != "README.md") files.push_back(it->path());
  // A walk that fails at its start leaves the list empty and skips the test; one that fails midway
  // still tests the paths found so far.
  if (files.empty()) GTEST_SKIP() << "no corpus at " << NOTAFLUX_CORPUS_DIR;
  // Directory iteration has no fixed order, so sorting gives sampled the same sequence on each
  // run.
  std::sort(files.begin(), files.end());
  for (const fs::path& path : sampled(files)) {
    for (uint16_t extra : {uint16_t{0}, uint16_t{SmfReader::keeppauses}}) {
      ClockAtEnds plain(path.c_str()), late(path.c_str());
      plain.options_ = extra;
      // Within a pair the options differ in the lateclock bit alone, so a mismatch points to it.
      late.options_ = extra | SmfReader::lateclock;
      EXPECT_EQ(plain.readfile(), late.readfile()) << path;
      EXPECT_EQ(plain.log, late.log) << path;
      EXPECT_EQ(plain.clocks, late.clocks) << path;
      EXPECT_EQ(plain.rests, late.rests) << path;
    }
  }
}

}  // namespace
