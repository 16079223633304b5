// How the encoder pairs a file's notes, track by track: a note-off ends
// the note of its own track, channel and key (another track's is a stray);
// a key struck again ends the note before; what still sounds when its
// track ends, ends there, in the order of the keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "encoder.h"
#include "smfbytes.h"
#include "tempfile.h"

namespace {

// At 768 ticks a quarter note the file's ticks are the recording's.
// "TICK on CHANNEL KEY" and "TICK off CHANNEL INDEX" (channels 1..16, the
// index of the held note it ends).
std::vector<std::string> paired(const Bytes& file, uint32_t* strayoffs) {
  TempDir dir;
  const std::string path = dir.file("f.mid", file);
  FILE* in = std::fopen(path.c_str(), "rb");
  EXPECT_NE(in, nullptr);
  if (in == nullptr) return {};
  MidiEncoder encoder{RecordingFormat()};
  encoder.report = [](const char* kind, const char* text) { ADD_FAILURE() << kind << " " << text; };
  EXPECT_TRUE(encoder.read(in, path.c_str()));
  std::fclose(in);
  std::vector<std::string> lines;
  for (const MidiEncoder::Planned& p : encoder.events()) {
    const FrameEvent& e = p.event;
    if (e.kind != FrameEvent::Kind::noteon && e.kind != FrameEvent::Kind::noteoff) continue;
    lines.push_back(std::to_string(p.tick) + (e.kind == FrameEvent::Kind::noteon ? " on " : " off ") +
                    std::to_string(e.channel + 1) + " " + std::to_string(e.a));
  }
  *strayoffs = encoder.result().counts.strayoffs;
  return lines;
}

TEST(EncodePairing, NotesPairPerTrackChannelAndKey) {
  struct Case {
    const char* name;
    Bytes file;
    std::vector<std::string> events;
    uint32_t strayoffs;
  };
  const Case cases[] = {
      {"struck again: the note before ends",
       smffile(0, 768, {"00 90 3C 40 64 90 3C 40 64 80 3C 00"}),
       {"0 on 1 60", "100 off 1 0", "100 on 1 60", "200 off 1 0"},
       0},
      {"the end of a track ends its notes in key order",
       smffile(0, 768, {"00 90 3E 40 00 90 3C 40 64 FF 2F 00"}, false),
       {"0 on 1 62", "0 on 1 60", "100 off 1 1", "100 off 1 0"},
       0},
      {"another track's note-off is a stray",
       smffile(1, 768, {"00 90 3C 40 81 48 FF 2F 00", "64 80 3C 00 00 FF 2F 00"}, false),
       {"0 on 1 60", "200 off 1 0"},
       1},
      {"a track's end leaves another's notes sounding",
       smffile(1, 768, {"00 90 3C 40 64 FF 2F 00", "00 90 3E 40 81 48 FF 2F 00"}, false),
       {"0 on 1 60", "0 on 1 62", "100 off 1 0", "200 off 1 0"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t strays = 0;
    EXPECT_EQ(paired(c.file, &strays), c.events);
    EXPECT_EQ(strays, c.strayoffs);
  }
}

}  // namespace
