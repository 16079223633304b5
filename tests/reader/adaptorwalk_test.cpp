// What the typed event adaptor delivers of a walk, over the plain and the
// merged reader alike: the header once and first, the tracks' events, no
// framing pass; long pauses kept; times from the file's own tempo map when
// asked; and with everycall() each callback as the reader makes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <notaflux/smfevent.h>
#include <notaflux/smfmergedreader.h>

#include "smfbytes.h"
#include "tempfile.h"

namespace {

// Records a walk as text, one line for each event that onevent() receives, so that a test can
// compare kinds, order and times as one list of strings. Base is the plain or the merged reader,
// and the inherited constructors let either be made with or without a file.
template <class Base>
class Kinds : public SmfEventAdaptor<Base> {
public:
  using SmfEventAdaptor<Base>::SmfEventAdaptor;
  std::vector<std::string> lines;
  // Both reports are swallowed, so they leave no line and cannot disturb the exact comparisons.
  void error(const char*) override {}
  void warning(const char*) override {}
  void onevent(const SmfEvent& e) override {
    std::string line = SmfEvent::name(e.kind);
    // Only notes and track starts carry their track and time, as in "noteon 1@250000"; for other
    // kinds a wrong time would go unnoticed here.
    if (e.kind == SmfEvent::Kind::noteon || e.kind == SmfEvent::Kind::track)
      line += " " + std::to_string(e.track) + "@" + std::to_string(e.micros);
    lines.push_back(line);
  }
};

// Two tracks at 96 ticks a quarter, the first with a tempo of 250000 µs a
// quarter: the notes at tick 96 sound at 250000 µs.
const Bytes twotracks = smffile(1, 96, {"00 FF 51 03 03 D0 90 60 90 3C 40", "60 91 3E 40"});

// Whether the file is opened before or after ignore() and timebyfile() are called; the lines must
// come out the same.
enum class Opening { afterconstruction, inconstructor };

// The expectations in here are EXPECT, not ASSERT, because a fatal assertion can only stand in a
// function that returns void.
template <class Base>
std::vector<std::string> walk(const std::string& path, Opening opening) {
  // Here the file is already open when the settings are made, so they must still take effect
  // between the opening and readfile().
  if (opening == Opening::inconstructor) {
    Kinds<Base> reader(path.c_str(), nullptr, SmfStream::readwindow);
    reader.ignore(SmfEvent::Kind::progress);
    reader.timebyfile();
    EXPECT_EQ(reader.readfile(), 1);
    return reader.lines;
  }
  Kinds<Base> reader;
  reader.ignore(SmfEvent::Kind::progress);
  reader.timebyfile();
  EXPECT_EQ(reader.openpath(path.c_str()), 1);
  EXPECT_EQ(reader.readfile(), 1);
  return reader.lines;
}

TEST(AdaptorWalk, HeaderOnceThenTheEventsOverEitherReader) {
  TempDir dir;
  const std::string path = dir.file("two.mid", twotracks);
  // Time starts again at 0 with track 2. That track has no tempo event of its own, so its note at
  // 250000 shows that track 1's tempo reaches it.
  const std::vector<std::string> plain = {"header",     "track 1@0", "tempo",       "noteon 1@250000",
                                          "endoftrack", "endtrack",  "track 2@0",   "noteon 2@250000",
                                          "endoftrack", "endtrack",  "endfile"};
  // Both notes lie at tick 96, where everything from track 1, its endoftrack included, comes
  // before track 2's note. No track or endtrack lines appear.
  const std::vector<std::string> merged = {"header",          "tempo",      "noteon 1@250000", "endoftrack",
                                           "noteon 2@250000", "endoftrack", "endfile"};
  struct Case {
    const char* name;
    std::vector<std::string> (*walk)(const std::string&, Opening);
    Opening opening;
    const std::vector<std::string>& expected;
  };
  const Case cases[] = {
      {"plain, opened after construction", walk<SmfReader>, Opening::afterconstruction, plain},
      {"plain, opened by the constructor", walk<SmfReader>, Opening::inconstructor, plain},
      {"merged, opened after construction", walk<SmfMergedReader>, Opening::afterconstruction, merged},
      {"merged, opened by the constructor", walk<SmfMergedReader>, Opening::inconstructor, merged},
  };
  for (const Case& c : cases) {
    // Also names the row for failures raised inside walk().
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.walk(path, c.opening), c.expected);
  }
}

// No track to walk: the merged reader reads the header in open() only,
// and the adaptor gives that one.
TEST(AdaptorWalk, AFileWithoutTracksStillGivesItsHeader) {
  TempDir dir;
  const std::string path = dir.file("none.mid", smffile(0, 96, {}));
  Kinds<SmfMergedReader> merged;
  merged.ignore(SmfEvent::Kind::progress);
  ASSERT_EQ(merged.openpath(path.c_str()), 1);
  // The result is not checked; only the recorded header matters.
  merged.readfile();
  Kinds<SmfReader> plain;
  plain.ignore(SmfEvent::Kind::progress);
  ASSERT_EQ(plain.openpath(path.c_str()), 1);
  plain.readfile();
  // Stops the test before lines[0] would index an empty list.
  ASSERT_FALSE(merged.lines.empty());
  EXPECT_EQ(merged.lines[0], "header");
  EXPECT_EQ(std::count(merged.lines.begin(), merged.lines.end(), "header"), 1);
  EXPECT_EQ(plain.lines[0], "header");
}

// Both track lines come ahead of the first event and no endtrack follows. As timebyfile() is not
// called, the notes at tick 96 are expected with time 0.
TEST(AdaptorWalk, MergedFramingTracksComeBeforeTheEventsWithoutTheirEnds) {
  TempDir dir;
  const std::string path = dir.file("two.mid", twotracks);
  Kinds<SmfMergedReader> reader;
  reader.ignore(SmfEvent::Kind::progress);
  reader.framingtracks();
  ASSERT_EQ(reader.openpath(path.c_str()), 1);
  ASSERT_EQ(reader.readfile(), 1);
  const std::vector<std::string> expected = {"header",     "track 1@0",  "track 2@0", "tempo", "noteon 1@0", "endoftrack", "noteon 2@0",
                                             "endoftrack", "endfile"};
  EXPECT_EQ(reader.lines, expected);
}

// A pause of 2^24 ticks before the note: the reader's own rule ends the
// track there, the adaptor's keeps it.
TEST(AdaptorWalk, LongPausesKeptUnlessEveryCallIsAsked) {
  TempDir dir;
  // The delta 88 80 80 00 gives 8 in its first byte, moved up by three times 7 bits: 8 * 2097152 =
  // 16777216 ticks.
  const std::string path = dir.file("pause.mid", smffile(0, 96, {"88 80 80 00 90 3C 40"}));
  struct Case {
    const char* name;
    bool everycall;
    bool noteseen;
  };
  const Case cases[] = {{"adaptor's defaults", false, true}, {"every call, the reader's defaults", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int merged = 0; merged < 2; ++merged) {
      // Filled inside the branches, because each reader ends with its own block.
      std::vector<std::string> lines;
      if (merged) {
        Kinds<SmfMergedReader> reader;
        if (c.everycall) reader.everycall();
        ASSERT_EQ(reader.openpath(path.c_str()), 1);
        reader.readfile();
        lines = reader.lines;
      } else {
        Kinds<SmfReader> reader;
        if (c.everycall) reader.everycall();
        ASSERT_EQ(reader.openpath(path.c_str()), 1);
        reader.readfile();
        lines = reader.lines;
      }
      bool seen = false;
      // Compares the beginning only, since a note's line goes on with its track and time.
      for (const std::string& l : lines) seen = seen || l.rfind("noteon", 0) == 0;
      EXPECT_EQ(seen, c.noteseen) << (merged ? "merged" : "plain");
    }
  }
}

// With everycall() the header appears twice, and a track and endtrack pair for each track comes
// before the merged events.
TEST(AdaptorWalk, EveryCallGivesTheMergedReadersOwnReadings) {
  TempDir dir;
  const std::string path = dir.file("two.mid", twotracks);
  Kinds<SmfMergedReader> reader;
  reader.everycall();
  reader.ignore(SmfEvent::Kind::progress);
  ASSERT_EQ(reader.openpath(path.c_str()), 1);
  ASSERT_EQ(reader.readfile(), 1);
  const std::vector<std::string> expected = {"header",     "header",     "track 1@0", "endtrack", "track 2@0",
                                             "endtrack",   "tempo",      "noteon 1@0", "endoftrack", "noteon 2@0",
                                             "endoftrack", "endfile"};
  EXPECT_EQ(reader.lines, expected);
}

}  // namespace
