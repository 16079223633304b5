// smfdump --info --json: the summary as one JSON object, the same summary
// that --info prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "fixtures.h"

namespace {

namespace fs = std::filesystem;

// Two tracks, a tempo change, signatures, programs and a track name that
// is not UTF-8: every part of the object.
TEST(SmfdumpInfoJson, HoldsTheWholeSummary) {
  TempDir dir;
  std::string file = midifile(dir, "map.mid", [](CapturingWriter& w) {
    // Division 96 makes a quarter 96 ticks, so track 1's 192 ticks at tempo 500000 last 1000 ms.
    // Track 2 runs on to tick 480, and those 288 ticks at tempo 1000000 are three quarters of a
    // second each, which gives the 4000.000 of the whole file.
    w.header(1, 0, 96);
    w.track();
    w.tempo(500000);
    w.timesig(3, 4, 24, 8);
    w.keysig(-3, 1);
    w.time(192);
    w.tempo(1000000);
    w.endtrack();
    w.track();
    const char name[] = {'C', '\xE9', 'l', 'l', 'o'};
    w.text(3, sizeof name, name);
    w.program(0, 40);
    w.program(9, 25);
    // A noteon with velocity 0 ends a note: it counts as an event but not as a note. The ten
    // events here are thus 5 notes; with the program they make channel 0's 11 events, and with the
    // name, both programs and the end of track the 14 of track 2.
    for (int i = 0; i < 5; ++i) {
      w.noteon(0, 60 + i, 100);
      w.time(96);
      w.noteon(0, 60 + i, 0);
    }
    w.endtrack();
  });
  for (const char* first : {"--info", "--json"}) {
    // The third character tells the two options apart, so each order of them is run once and has
    // to give the same object.
    Outcome run = dump(dir, {first, first[2] == 'i' ? "--json" : "--info", file});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.lines().size(), 1u);
    EXPECT_EQ(jsonlines(run).size(), 1u);  // strict JSON
    EXPECT_EQ(run.lines()[0],
              "{\"file\":\"" + file +
                  "\",\"format\":1,\"ntracks\":2,\"division\":96,\"ms\":4000.000,\"events\":19,\"notes\":5,"
                  "\"tracks\":[{\"track\":1,\"events\":5,\"notes\":0},"
                  "{\"track\":2,\"events\":14,\"notes\":5,\"name\":\"C\\u00E9llo\",\"encoding\":\"latin-1\"}],"
                  "\"channels\":[{\"channel\":0,\"events\":11,\"notes\":5},{\"channel\":9,\"events\":1,\"notes\":0}],"
                  "\"listed\":20,\"tempocount\":2,"
                  "\"tempos\":[{\"tempo\":500000,\"tick\":0,\"ms\":0.000,\"track\":1},"
                  "{\"tempo\":1000000,\"tick\":192,\"ms\":1000.000,\"track\":1}],"
                  "\"timesigcount\":1,\"timesigs\":[{\"numerator\":3,\"denominator\":4,\"tick\":0,\"ms\":0.000,\"track\":1}],"
                  "\"keysigcount\":1,\"keysigs\":[{\"sharps\":-3,\"minor\":1,\"name\":\"C minor\",\"tick\":0,"
                  "\"ms\":0.000,\"track\":1}],"
                  "\"programs\":[{\"channel\":0,\"program\":40,\"name\":\"Violin\"},"
                  "{\"channel\":9,\"program\":25,\"name\":\"Dr3\"}]}");
  }
}

// Over the corpus's valid files: one valid object a file, whose totals are
// the text summary's.
TEST(SmfdumpInfoJson, AgreesWithTheTextSummaryOverTheCorpus) {
  const fs::path valid = fs::path(NOTAFLUX_CORPUS_DIR) / "drywetmidi" / "Valid";
  if (!fs::is_directory(valid)) GTEST_SKIP() << "no MIDI corpus at " << NOTAFLUX_CORPUS_DIR;
  TempDir dir;
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(valid)) {
    if (entry.path().extension() != ".mid") continue;
    const std::string file = entry.path().string();
    SCOPED_TRACE(file);
    Outcome text = dump(dir, {"--info", file});
    Outcome json = dump(dir, {"--info", "--json", file});
    // The statuses are compared with each other, not with 0, so a file that smfdump refuses passes
    // if both forms refuse it alike.
    EXPECT_EQ(json.status, text.status);
    EXPECT_EQ(json.err, text.err);
    std::vector<JsonObject> objects = jsonlines(json);
    ASSERT_EQ(objects.size(), 1u);
    const JsonObject& o = objects[0];
    // The text's "duration: S.mmm s" is the object's whole milliseconds.
    const std::string ms = o.at("ms").text;
    // The fraction is cut off, not rounded: 4000.999 becomes 4000 and is looked for as "duration:
    // 4.000 s".
    const long wholems = std::stol(ms.substr(0, ms.find('.')));
    char duration[64];
    std::snprintf(duration, sizeof duration, "duration: %ld.%03ld s", wholems / 1000, wholems % 1000);
    for (const std::string& line : text.lines()) {
      if (line.rfind("duration: ", 0) == 0) {
        // Only the start of the line is compared, so text after the seconds does not matter here.
        EXPECT_EQ(line.substr(0, std::strlen(duration)), duration);
      } else if (line.rfind("events: ", 0) == 0) {
        EXPECT_EQ(line, "events: " + std::to_string(jnum(o, "events")));
      } else if (line.rfind("notes: ", 0) == 0) {
        EXPECT_EQ(line, "notes: " + std::to_string(jnum(o, "notes")));
      } else if (line.rfind("tracks: ", 0) == 0) {
        EXPECT_EQ(line, "tracks: " + std::to_string(jnum(o, "ntracks")));
      }
    }
    ++files;
  }
  // Without this the test would pass on a directory that holds no files to compare.
  EXPECT_GT(files, 50);
}

}  // namespace
