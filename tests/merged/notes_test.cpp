// Notes with durations: pairing of note-ons and note-offs per track,
// channel and key, re-struck keys, notes left sounding, and their times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <notaflux/smfnotes.h>

#include "hex.h"
#include "smfbytes.h"
#include "tempfile.h"

namespace {

std::string text(const SmfNote& n) {
  return std::to_string(n.track) + " ch" + std::to_string(n.channel) + " k" + std::to_string(n.key) + " v" +
         std::to_string(n.velocity) + " " + std::to_string(n.starttick) + "-" + std::to_string(n.endtick) + " " +
         std::to_string(n.startmicros) + "-" + std::to_string(n.endmicros);
}

struct NotesCase {
  const char* name;
  Bytes file;
  std::vector<std::string> notes;  // in start order
};

// A case shows as its name, so that test names stay the same from build
// to build.
void PrintTo(const NotesCase& c, std::ostream* os) { *os << c.name; }

std::vector<NotesCase> cases() {
  return {
      // two keys overlapping; a note-off by velocity 0; 96 ticks = 500000 µs
      {"Overlapping",
       smffile(0, 96, {"00 90 3C 64 30 90 40 50 30 80 3C 00 30 90 40 00 00 FF 2F 00"}, false),
       {"1 ch0 k60 v100 0-96 0-500000", "1 ch0 k64 v80 48-144 250000-750000"}},
      // a key struck again while sounding ends the note before; zero length
      {"Restruck",
       smffile(0, 96, {"00 91 3C 64 60 91 3C 46 00 91 3C 20 60 81 3C 00 00 FF 2F 00"}, false),
       {"1 ch1 k60 v100 0-96 0-500000", "1 ch1 k60 v70 96-96 500000-500000", "1 ch1 k60 v32 96-192 500000-1000000"}},
      // a note-off without a note sounding is no note; an unended note ends
      // at its track's end of track
      {"Unended", smffile(0, 96, {"00 80 3C 00 00 92 3C 64 83 00 FF 2F 00"}, false), {"1 ch2 k60 v100 0-384 0-2000000"}},
      // same channel and key in two tracks are two notes; the tempo of
      // track 1 (250000 from tick 0) times both
      {"PerTrack",
       smffile(1, 96, {"00 FF 51 03 03 D0 90 00 90 3C 64 60 80 3C 00 00 FF 2F 00", "30 90 3C 64 60 80 3C 00 00 FF 2F 00"}, false),
       {"1 ch0 k60 v100 0-96 0-250000", "2 ch0 k60 v100 48-144 125000-375000"}},
      // format 2: each track by its own tempo, and a track without an end
      // of track ends at its last event
      {"Format2",
       smffile(2, 96, {"00 FF 51 03 0F 42 40 00 90 3C 64 60 80 3C 00 00 FF 2F 00", "00 90 3E 64 60 90 40 64"}, false),
       {"1 ch0 k60 v100 0-96 0-1000000", "2 ch0 k62 v100 0-96 0-500000", "2 ch0 k64 v100 96-96 500000-500000"}},
  };
}

class Notes : public ::testing::TestWithParam<NotesCase> {};

TEST_P(Notes, PairedInStartOrder) {
  const NotesCase& c = GetParam();
  TempDir dir;
  std::vector<SmfNote> notes;
  ASSERT_EQ(readnotes(dir.file("n.mid", c.file).c_str(), &notes), 1);
  std::vector<std::string> got;
  for (const SmfNote& n : notes) got.push_back(text(n));
  EXPECT_EQ(got, c.notes);
}

INSTANTIATE_TEST_SUITE_P(Files, Notes, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<NotesCase>& i) { return std::string(i.param.name); });

// The streaming form hands each note over as it ends, in order of ends.
TEST(NotesStreaming, InOrderOfTheirEnds) {
  class Ends : public SmfNoteReader {
  public:
    std::vector<uint32_t> ends;
    void note(const SmfNote& n) override { ends.push_back(n.endtick); }
  };
  TempDir dir;
  std::string path = dir.file("n.mid", smffile(1, 96, {"00 90 3C 64 83 00 80 3C 00 00 FF 2F 00", "30 91 40 64 30 81 40 00 00 FF 2F 00"}, false));
  Ends reader;
  reader.open(path.c_str(), nullptr, 0);
  ASSERT_EQ(reader.readfile(), 1);
  EXPECT_EQ(reader.ends, (std::vector<uint32_t>{96, 384}));
}

}  // namespace
