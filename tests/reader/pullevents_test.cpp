// The pull form of the typed events: the loop gets the header, each event
// in time order with its bytes and time, and endfile; a file that cannot be
// read gives what it has and says so; a loop may stop early.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <notaflux/smfevents.h>

#include "hex.h"
#include "smfbytes.h"
#include "tempfile.h"

namespace {

std::vector<std::string> pulled(const std::string& path, SmfEvents* keep = nullptr) {
  std::vector<std::string> lines;
  SmfEvents own(path.c_str());
  SmfEvents& events = keep ? *keep : own;
  for (const SmfEvent& e : events) {
    std::string l = std::string(SmfEvent::name(e.kind)) + " " + std::to_string(e.track) + "@" + std::to_string(e.micros);
    if (e.data != nullptr) l += " " + hex(e.data, static_cast<size_t>(e.length));
    lines.push_back(l);
  }
  return lines;
}

TEST(PullEvents, EveryEventInTimeOrderWithItsBytesAndTime) {
  TempDir dir;
  // 250000 µs a quarter, 96 ticks a quarter; a sysex in each track at the
  // same tick, whose bytes must each survive the other's copy.
  const std::string path = dir.file("two.mid", smffile(1, 96, {"00 FF 51 03 03 D0 90 60 F0 02 01 F7",
                                                               "60 F0 03 02 03 F7 00 91 3E 40"}));
  const std::vector<std::string> expected = {"header 0@0",          "tempo 1@0",  "sysex 1@250000 01 F7",
                                             "endoftrack 1@250000", "sysex 2@250000 02 03 F7",
                                             "noteon 2@250000",     "endoftrack 2@250000", "endfile 0@250000"};
  EXPECT_EQ(pulled(path), expected);
}

TEST(PullEvents, AFileWithoutTracksGivesItsHeader) {
  TempDir dir;
  EXPECT_EQ(pulled(dir.file("none.mid", smffile(0, 96, {}))), std::vector<std::string>{"header 0@0"});
}

TEST(PullEvents, UnreadableFilesSayWhy) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"no such file", dir.path("missing.mid"), {}},
      {"not a MIDI file", dir.file("text.mid", unhex("48 65 6C 6C 6F")), {}},
      // a track cut in the middle of a note-on: the events before it come
      {"cut short", dir.file("cut.mid", unhex("4D 54 68 64 00 00 00 06 00 00 00 01 00 60"
                                                  "4D 54 72 6B 00 00 00 08 00 90 3C 40 00 90")),
       {"header 0@0", "noteon 1@0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmfEvents events(c.path.c_str());
    EXPECT_EQ(pulled(c.path, &events), c.events);
    EXPECT_FALSE(events.ok());
    ASSERT_FALSE(events.problems().empty());
    EXPECT_EQ(events.problems()[0].rfind("error: ", 0), 0u) << events.problems()[0];
  }
}

TEST(PullEvents, ALoopMayStopAndGoOnLater) {
  TempDir dir;
  const std::string path = dir.file("notes.mid", smffile(0, 96, {"00 90 3C 40 60 80 3C 00 00 90 3E 40 60 80 3E 00"}));
  SmfEvents events(path.c_str());
  std::vector<std::string> kinds;
  for (const SmfEvent& e : events) {
    kinds.push_back(SmfEvent::name(e.kind));
    if (e.kind == SmfEvent::Kind::noteoff) break;
  }
  for (const SmfEvent& e : events) kinds.push_back(SmfEvent::name(e.kind));
  const std::vector<std::string> expected = {"header",  "noteon",     "noteoff", "noteoff", "noteon",
                                             "noteoff", "endoftrack", "endfile"};
  EXPECT_EQ(kinds, expected);
  EXPECT_TRUE(events.ok());
}

}  // namespace
