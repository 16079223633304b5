// An independent reading of a written file: Debian's midicsv turns it into
// one CSV line per event.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <notaflux/smfwriter.h>

#include "tempfile.h"

namespace {

// Writes a two-track song, converts it with an external program and compares the complete CSV
// output, so the check does not rest on this project's own reading of the format. CSV times are
// absolute, and the expected ones are running sums of the deltas passed to time.
const char* const midicsv = "/usr/bin/midicsv";

// A trailing carriage return is removed, so both line endings compare equal.
std::vector<std::string> lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

TEST(Midicsv, ReadsWhatTheWriterWrote) {
  if (!fileexists(midicsv)) GTEST_SKIP() << midicsv << " is not installed";
  TempDir dir;
  const std::string mid = dir.path("song.mid");
  const std::string csv = dir.path("song.csv");
  {
    // The inner block matters: the writer's destructor completes the file before midicsv opens it.
    SmfWriter w(mid.c_str());
    ASSERT_NE(w.file(), nullptr);
    w.header(1, 0, 480);
    w.track();
    w.tempo(500000);
    // The denominator is stored as a power of two, so 8 appears as 3.
    w.timesig(3, 8, 24, 8);
    // No event follows in this track, so the 960 ticks become the time of its end.
    w.time(960);
    w.track();
    w.program(2, 5);
    w.volume(2, 100);
    w.noteon(2, 60, 90);
    w.time(240);
    w.noteon(2, 64, 80);       // running status
    w.time(240);
    w.noteoff(2, 60, 0);       // a note-on of velocity 0
    w.noteoff(2, 64, 0);
    w.time(100);
    w.pitchbend(2, 8192 + 100);
    // 0x20000 is 131072, and 580 + 131072 gives 131652.
    w.time(0x20000);           // a three-byte delta
    w.noteoff(2, 64, 40);      // a true note-off
    w.bendrange(2, 12);
    w.time(5);
  }
  const std::string command = std::string(midicsv) + " '" + mid + "' '" + csv + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<std::string> expected = {
      "0, 0, Header, 1, 2, 480",
      "1, 0, Start_track",
      "1, 0, Tempo, 500000",
      "1, 0, Time_signature, 3, 3, 24, 8",
      "1, 960, End_track",
      "2, 0, Start_track",
      "2, 0, Program_c, 2, 5",
      "2, 0, Control_c, 2, 7, 100",
      "2, 0, Note_on_c, 2, 60, 90",
      "2, 240, Note_on_c, 2, 64, 80",
      "2, 480, Note_on_c, 2, 60, 0",
      "2, 480, Note_on_c, 2, 64, 0",
      "2, 580, Pitch_bend_c, 2, 8292",
      "2, 131652, Note_off_c, 2, 64, 40",
      "2, 131652, Control_c, 2, 101, 0",
      "2, 131652, Control_c, 2, 100, 0",
      "2, 131652, Control_c, 2, 6, 12",
      "2, 131657, End_track",
      "0, 0, End_of_file",
  };
  EXPECT_EQ(lines(csv), expected);
}

}  // namespace
