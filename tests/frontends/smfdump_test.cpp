// smfdump: the listing, the merged listing, JSON Lines, the summary, the
// raw and plain delivery classes, messages, exit statuses and output
// failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

using Lines = std::vector<std::string>;

TEST(SmfdumpListing, ShowsHeaderTracksAndEveryEventInColumns) {
  TempDir dir;
  std::string song = songfile(dir);
  // Without options the tracks are listed one after the other, with channels counted from 1. The
  // times follow from the two tempos: 96 ticks at 500000 are 500 ms, and the 48 ticks from there
  // to 144 at 250000 add 125 ms, hence 625.000.
  Outcome run = dump(dir, {song});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Track 2 is timed by the tempo map of track 1: 500000 up to tick 96,
  // 250000 from there.
  Lines expected = {
      song + ": format 1, 2 tracks, division 96",
      "track 1: length 35, no channel",
      "         0        0.000  text               type 3 trackname \"Tempo\"",
      "         0        0.000  tempo              tempo 500000 (120.00 bpm)",
      "         0        0.000  timesig            numerator 3 denominator 4 clocks 24 notated32nds 8",
      "        96      500.000  tempo              tempo 250000 (240.00 bpm)",
      "       192      750.000  endoftrack",
      "track 2: length 34, several channels",
      "         0        0.000  program         1  program 0 (Piano)",
      "         0        0.000  noteon          1  note 60 (c4) velocity 100",
      "         0        0.000  program        10  program 0 (Dr1)",
      "         0        0.000  noteon         10  note 36 (Bass Drum 1) velocity 90",
      "        96      500.000  noteoff         1  note 60 (c4) velocity 0",
      "       144      625.000  noteoff        10  note 36 (Bass Drum 1) velocity 0",
      "       144      625.000  pitchbend       1  value 8192",
      "       144      625.000  volume          1  value 100",
      "       144      625.000  endoftrack",
  };
  // The whole listing is compared as text, so a change of a column's width or of the wording fails
  // here as well as a wrong value.
  EXPECT_EQ(run.lines(), expected);
}

TEST(SmfdumpListing, MergedStreamIsTimeOrderedWithTrackNumbers) {
  TempDir dir;
  std::string song = songfile(dir);
  // The merged form first lists all the tracks, without their channels, and then the events, each
  // with its track number in front. At equal ticks track 1 comes before track 2, as at tick 96,
  // and track 1's own end at tick 192 comes last, after that of track 2.
  Outcome run = dump(dir, {"--merged", song});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // One clock for the whole file: the tempo change at tick 96 in track 1
  // governs track 2 from there on.
  Lines expected = {
      song + ": format 1, 2 tracks, division 96",
      "track 1: length 35",
      "track 2: length 34",
      "  1          0        0.000  text               type 3 trackname \"Tempo\"",
      "  1          0        0.000  tempo              tempo 500000 (120.00 bpm)",
      "  1          0        0.000  timesig            numerator 3 denominator 4 clocks 24 notated32nds 8",
      "  2          0        0.000  program         1  program 0 (Piano)",
      "  2          0        0.000  noteon          1  note 60 (c4) velocity 100",
      "  2          0        0.000  program        10  program 0 (Dr1)",
      "  2          0        0.000  noteon         10  note 36 (Bass Drum 1) velocity 90",
      "  1         96      500.000  tempo              tempo 250000 (240.00 bpm)",
      "  2         96      500.000  noteoff         1  note 60 (c4) velocity 0",
      "  2        144      625.000  noteoff        10  note 36 (Bass Drum 1) velocity 0",
      "  2        144      625.000  pitchbend       1  value 8192",
      "  2        144      625.000  volume          1  value 100",
      "  2        144      625.000  endoftrack",
      "  1        192      750.000  endoftrack",
  };
  EXPECT_EQ(run.lines(), expected);
}

TEST(SmfdumpListing, PayloadsShowTheirLengthAndLeadingBytes) {
  TempDir dir;
  std::string big(40, 'x');
  std::string file = midifile(dir, "payloads.mid", [&](CapturingWriter& w) {
    w.header(0, 0, 96);
    w.track();
    // The array holds what follows the F0 status byte, with the closing F7, and the listing's
    // length 5 counts exactly these bytes.
    const uint8_t sysex[] = {0x43, 0x10, 0x4C, 0x00, 0xF7};
    w.sysex(sizeof sysex, sysex);
    w.meta(0x7F, static_cast<uint16_t>(big.size()), reinterpret_cast<const uint8_t*>(big.data()));
    // One plain letter, the two characters that need a backslash inside quotes, a control byte and
    // a byte above 7F: the listing escapes the last two as \x01 and \xE9.
    const uint8_t odd[] = {'a', '"', '\\', 0x01, 0xE9};
    w.meta(0x01, sizeof odd, odd);
    w.noteon(3, 60, 100);
  });
  Outcome run = dump(dir, {file});
  // Seven lines: the header, the track, the four events written above and an end of track that the
  // body does not write itself.
  ASSERT_EQ(run.lines().size(), 7u) << run.out;
  EXPECT_EQ(run.lines()[2], "         0        0.000  sysex              length 5 data 43 10 4C 00 F7");
  // Of the 40 bytes the first 32 are shown, and the dots stand for the rest. The length still
  // tells the full 40.
  EXPECT_EQ(run.lines()[3],
            "         0        0.000  meta               type 7F length 40 data "
            "78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 ...");
  EXPECT_EQ(run.lines()[4], "         0        0.000  text               type 1 text \"a\\\"\\\\\\x01\\xE9\"");
  // raw events show their status byte and data in hex, without a channel
  Outcome raw = dump(dir, {"--raw", "note,system", file});
  ASSERT_EQ(raw.lines().size(), 7u) << raw.out;
  // Status 93 is a noteon (90) with channel 3 in its low digit, which is why no channel column is
  // needed; 3C 64 are note 60 and velocity 100.
  EXPECT_EQ(raw.lines()[5], "         0        0.000  event              status 93 length 2 data 3C 64");
  EXPECT_EQ(raw.lines()[6], "         0        0.000  event              status FF length 2 data 2F 00");
}

TEST(SmfdumpJson, EveryLineIsAnObjectWithTheCallbackArguments) {
  TempDir dir;
  std::string song = songfile(dir);
  Outcome run = dump(dir, {"--json", song});
  EXPECT_EQ(run.status, 0);
  std::vector<JsonObject> objects = jsonlines(run);
  // Two more than the 17 lines of the plain listing, since in JSON each track also closes with an
  // endtrack object after its endoftrack event.
  ASSERT_EQ(objects.size(), 19u);
  EXPECT_EQ(run.lines()[0], "{\"event\":\"header\",\"file\":\"" + song + "\",\"format\":1,\"ntracks\":2,\"division\":96}");
  // JSON carries the callback's numbers as they are: -1 for a track without a channel, and
  // channels from 0, so that the listing's channel 1 is "channel":0 below.
  EXPECT_EQ(run.lines()[1], "{\"track\":1,\"event\":\"track\",\"length\":35,\"channel\":-1}");
  EXPECT_EQ(run.lines()[2],
            "{\"track\":1,\"tick\":0,\"ms\":0.000,\"event\":\"text\",\"type\":3,\"length\":5,\"name\":\"trackname\","
            "\"text\":\"Tempo\",\"encoding\":\"utf-8\"}");
  EXPECT_EQ(run.lines()[5], "{\"track\":1,\"tick\":96,\"ms\":500.000,\"event\":\"tempo\",\"tempo\":250000}");
  EXPECT_EQ(run.lines()[7], "{\"track\":1,\"tick\":192,\"ms\":750.000,\"event\":\"endtrack\"}");
  EXPECT_EQ(run.lines()[10],
            "{\"track\":2,\"tick\":0,\"ms\":0.000,\"event\":\"noteon\",\"channel\":0,\"note\":60,\"velocity\":100}");
  EXPECT_EQ(run.lines()[4],
            "{\"track\":1,\"tick\":0,\"ms\":0.000,\"event\":\"timesig\",\"numerator\":3,\"denominator\":4,"
            "\"clocks\":24,\"notated32nds\":8}");
  // every event object carries the four common keys
  for (const JsonObject& o : objects) {
    // The header belongs to no track and a track object has no time yet, so the loop leaves each
    // at the point where its common keys end.
    if (jtext(o, "event") == "header") continue;
    EXPECT_NE(jnum(o, "track"), -999999);
    if (jtext(o, "event") == "track") continue;
    EXPECT_NE(jnum(o, "tick"), -999999);
    EXPECT_EQ(o.count("ms"), 1u);
  }
}

TEST(SmfdumpJson, MergedObjectsCarryTheirTrack) {
  TempDir dir;
  Outcome run = dump(dir, {"--json", "--merged", songfile(dir)});
  EXPECT_EQ(run.status, 0);
  std::vector<JsonObject> objects = jsonlines(run);
  // The header, two track objects and 14 events; the endtrack objects of the unmerged form do not
  // occur here.
  ASSERT_EQ(objects.size(), 17u);
  std::vector<std::string> order;
  // The first three objects are the header and the two tracks, which have no tick or time to
  // compare.
  for (size_t i = 3; i < objects.size(); ++i)
    order.push_back(std::to_string(jnum(objects[i], "track")) + " " + std::to_string(jnum(objects[i], "tick")) + " " +
                    jtext(objects[i], "event") + " " + objects[i]["ms"].text);
  Lines expected = {"1 0 text 0.000",          "1 0 tempo 0.000",         "1 0 timesig 0.000",
                    "2 0 program 0.000",       "2 0 noteon 0.000",        "2 0 program 0.000",
                    "2 0 noteon 0.000",        "1 96 tempo 500.000",      "2 96 noteoff 500.000",
                    "2 144 noteoff 625.000",   "2 144 pitchbend 625.000", "2 144 volume 625.000",
                    "2 144 endoftrack 625.000", "1 192 endoftrack 750.000"};
  EXPECT_EQ(order, expected);
}

// Events larger than the reader's window are left in the file; their data
// are read from there, whole for JSON, the first bytes for the listing, and
// they look as events of any other size do.
TEST(SmfdumpJson, DataLeftInTheFileAreReadFromIt) {
  TempDir dir;
  // Both sizes have to fit the 16-bit length that the writer takes, hence the casts below. 33000
  // is also above 32767, so a signed 16-bit length anywhere on the way would show.
  Bytes meta(33000, 'm');
  Bytes sysex(2999, 0x11);
  // The closing F7 belongs to the data, which makes the length 3000.
  sysex.push_back(0xF7);
  std::string file = midifile(dir, "large.mid", [&](CapturingWriter& w) {
    w.header(0, 0, 96);
    w.track();
    w.meta(0x7F, static_cast<uint16_t>(meta.size()), meta.data());
    w.time(5);
    w.sysex(static_cast<uint16_t>(sysex.size()), sysex.data());
  });
  Outcome run = dump(dir, {"--json", file});
  EXPECT_EQ(run.status, 0);
  std::vector<JsonObject> objects = jsonlines(run);
  // The header, the track, the two large events, endoftrack and endtrack; the listing further down
  // has one line fewer, as it has no endtrack.
  ASSERT_EQ(objects.size(), 6u);
  EXPECT_EQ(jtext(objects[2], "event"), "meta");
  EXPECT_EQ(jnum(objects[2], "type"), 0x7F);
  // A pos member would tell a reader of the stream that the data were left in the file; the object
  // has to look like that of a small event and hold the data themselves.
  EXPECT_EQ(objects[2].count("pos"), 0u);
  EXPECT_EQ(jtext(objects[2], "data"), hex(meta));
  EXPECT_EQ(jtext(objects[3], "event"), "sysex");
  EXPECT_EQ(jnum(objects[3], "tick"), 5);
  EXPECT_EQ(jnum(objects[3], "length"), 3000);
  EXPECT_EQ(jtext(objects[3], "data"), hex(sysex));
  Outcome listing = dump(dir, {file});
  ASSERT_EQ(listing.lines().size(), 5u);
  // With no tempo event the default of 500000 holds, so tick 5 is at 5 * 500 / 96 = 26.0416 ms,
  // which is cut to 26.041 and not rounded up.
  EXPECT_EQ(listing.lines()[3], "         5       26.041  sysex              length 3000 data " +
                                    hex(Bytes(sysex.begin(), sysex.begin() + 32)) + " ...");
}

TEST(SmfdumpJson, AnyBytesInTextsGiveValidJson) {
  TempDir dir;
  Bytes odd;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never reach 256.
  for (int b = 0; b < 256; ++b) odd.push_back(static_cast<uint8_t>(b));
  std::string file = midifile(dir, "bytes.mid", [&](CapturingWriter& w) {
    w.header(0, 0, 96);
    w.track();
    w.meta(0x05, static_cast<uint16_t>(odd.size()), odd.data());
    // The quote and the backslash have to be escaped in JSON while the slash may stand as it is;
    // the check at the end wants the three bytes back either way.
    w.meta(0x0A, 3, reinterpret_cast<const uint8_t*>("\"\\/"));
  });
  Outcome run = dump(dir, {"--json", file});
  EXPECT_EQ(run.status, 0);
  std::vector<JsonObject> objects = jsonlines(run);
  ASSERT_EQ(objects.size(), 6u);
  // Every byte of the output has to be printable ASCII or a line end. Where char is signed, bytes
  // from 80 up are negative and fail the lower bound; where it is unsigned they fail the upper
  // one. DEL, 7F, is refused too.
  for (char c : run.out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "raw byte " << int(c);
  EXPECT_EQ(jtext(objects[2], "name"), "lyric");
  // The expected string is built from iterators, not from a C string, because the text's first
  // byte is zero and would end it.
  EXPECT_EQ(jtext(objects[2], "text"), std::string(odd.begin(), odd.end()));
  EXPECT_EQ(jnum(objects[2], "length"), 256);
  // a text type without a library name has no name member
  EXPECT_EQ(objects[3].count("name"), 0u);
  EXPECT_EQ(jtext(objects[3], "text"), "\"\\/");
}

// Numbers at every length the writers treat apart (a digit, two, three,
// groups of three, ten digits and more), in both columns of time, in the
// channel and in a value, checked against printf's. One tick lasts 1 ms.
TEST(SmfdumpNumbers, EveryLengthIsWrittenAsPrintfWritesIt) {
  // The ticks have to rise from case to case, since each delta below is the unsigned difference to
  // the tick before.
  struct Case {
    uint32_t tick;
    int16_t bend;
  };
  const Case cases[] = {{0, 0},           {9, 9},           {10, 10},        {99, 99},         {100, 100},
                        {999, 999},       {1000, 1000},     {9999, 8191},    {999999, 8192},   {1000000, 16383},
                        {99999999, 12},   {100000000, 123}, {300000000, 34}, {999999999, 345}, {1000000000, 5},
                        {1200000000, 67}, {4294967295u, 6}};
  TempDir dir;
  std::string file = midifile(dir, "numbers.mid", [&](CapturingWriter& w) {
    // One tick a quarter and 1000 microseconds a quarter, set below, make ms equal to the tick, so
    // one number serves to check both columns.
    w.header(0, 0, 1);
    w.track();
    w.tempo(1000);
    uint32_t at = 0;
    int channel = 0;
    for (const Case& c : cases) {
      // deltas of at most 2^28 - 1, the longest a delta can be, each
      // with an event of its own
      while (c.tick - at > 200000000) {
        w.time(200000000);
        // The empty texts only carry time; the searches for pitchbend lines below pass over them.
        w.text(1, 0, "");
        at += 200000000;
      }
      w.time(c.tick - at);
      at = c.tick;
      // The 17 cases use all 16 channels, and the last comes back to channel 0. This gives the
      // channel one and two digits in both forms.
      w.pitchbend(static_cast<int16_t>(channel++ % 16), c.bend);
    }
    // Also puts a negative number through the writer, at the highest tick that 32 bits hold.
    w.keysig(-7, 1);
  });
  Outcome json = dump(dir, {"--json", file});
  Outcome listing = dump(dir, {file});
  ASSERT_EQ(json.status, 0);
  ASSERT_EQ(listing.status, 0);
  std::vector<std::string> jsonbends;
  for (const std::string& line : json.lines()) {
    // The quotes are part of the search, so only the name of an event can match.
    if (line.find("\"pitchbend\"") != std::string::npos) jsonbends.push_back(line);
  }
  std::vector<std::string> listedbends;
  for (const std::string& line : listing.lines()) {
    if (line.find(" pitchbend ") != std::string::npos) listedbends.push_back(line);
  }
  // Checked before the loop, which uses one index for the cases and both lists.
  ASSERT_EQ(jsonbends.size(), sizeof cases / sizeof cases[0]);
  ASSERT_EQ(listedbends.size(), jsonbends.size());
  for (size_t i = 0; i < jsonbends.size(); ++i) {
    const Case& c = cases[i];
    char ms[32];
    std::snprintf(ms, sizeof ms, "%u.000", c.tick);
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "{\"track\":1,\"tick\":%u,\"ms\":%s,\"event\":\"pitchbend\",\"channel\":%d,\"value\":%d}", c.tick, ms,
                  static_cast<int>(i % 16), c.bend);
    EXPECT_EQ(jsonbends[i], expected);
    // The widths are minimums: 4294967295 just fills the ten places of the tick, but
    // 4294967295.000 has 14 characters and pushes the rest of its line two places to the right.
    // The channel is one higher than in JSON.
    std::snprintf(expected, sizeof expected, "%10u %12s  pitchbend      %2d  value %d", c.tick, ms,
                  static_cast<int>(i % 16) + 1, c.bend);
    EXPECT_EQ(listedbends[i], expected);
  }
  // The keysig is third from the end, before the endoftrack and endtrack objects.
  EXPECT_EQ(json.lines()[json.lines().size() - 3],
            "{\"track\":1,\"tick\":4294967295,\"ms\":4294967295.000,\"event\":\"keysig\",\"sharps\":-7,\"minor\":1}");
}

// A file whose duration is known only with the tempo map: track 1 changes
// the tempo from 500000 to 1000000 at tick 192 (1 s); track 2's notes run
// to tick 480, 288 ticks = 3 beats = 3 s later: 4 s in all.
TEST(SmfdumpInfo, SummarisesWithTheDurationAcrossTempoChanges) {
  TempDir dir;
  std::string file = midifile(dir, "map.mid", [](CapturingWriter& w) {
    w.header(1, 0, 96);
    w.track();
    w.tempo(500000);
    w.time(192);
    w.tempo(1000000);
    w.endtrack();
    w.track();
    w.program(0, 40);
    w.program(9, 25);
    // Each round writes four note events, two of them with velocity 0, and moves on by a quarter.
    // Five rounds are 20 events and 10 notes; with two programs and the end of track that makes
    // track 2's 23 events, and with track 1's three the 26 of the file.
    for (int i = 0; i < 5; ++i) {
      w.noteon(0, 60 + i, 100);
      w.noteon(9, 36, 100);
      w.time(96);
      w.noteon(0, 60 + i, 0);
      w.noteon(9, 36, 0);
    }
    w.endtrack();
  });
  // Per channel the summary counts only that channel's own events, 10 of notes and one program, so
  // 11 each. Channels are counted from 1 here, and program 25 has a drum kit's name because it is
  // on channel 10.
  Outcome run = dump(dir, {"--info", file});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  Lines expected = {
      "file: " + file,
      "format: 1",
      "tracks: 2",
      "division: 96",
      "duration: 4.000 s",
      "events: 26",
      "notes: 10",
      "track 1: 3 events, 0 notes",
      "track 2: 23 events, 10 notes",
      "channel 1: 11 events, 5 notes",
      "channel 10: 11 events, 5 notes",
      "tempo changes: 2",
      "tempo: 500000 (120.00 bpm) at tick 0 (0.000 s), track 1",
      "tempo: 1000000 (60.00 bpm) at tick 192 (1.000 s), track 1",
      "program: channel 1, 40 Violin",
      "program: channel 10, 25 Dr3",
  };
  EXPECT_EQ(run.lines(), expected);
}

// One event of each class, delivered raw with --raw and decoded without.
struct ClassCase {
  // Used only in what gtest prints for the case, to tell apart cases with similar options.
  const char* name;
  const char* option;  // the option and its value
  const char* value;
  // Writes the one event of the case; the test itself writes the header and opens the track.
  std::function<void(CapturingWriter&)> body;
  const char* decoded;  // event name without the option
  const char* delivered;  // event name with it
  // A value below 0 means that neither status nor data are compared, for deliveries that have no
  // such members to check.
  long status;            // raw status (or meta type for "meta")
  const char* data;       // raw data in hex, "" for none
};

// Found by gtest through the type's namespace when it prints a parameter; without it a failure
// would show the bytes of the struct.
void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.option << " " << c.value << " (" << c.name << ")"; }

class SmfdumpClasses : public ::testing::TestWithParam<ClassCase> {};

TEST_P(SmfdumpClasses, OptionChangesTheDelivery) {
  const ClassCase& c = GetParam();
  TempDir dir;
  std::string file = midifile(dir, "one.mid", [&](CapturingWriter& w) {
    w.header(0, 0, 96);
    w.track();
    c.body(w);
  });
  // The same file is dumped twice, so that a difference between the two can come only from the
  // option.
  Outcome plain = dump(dir, {"--json", file});
  Outcome changed = dump(dir, {"--json", c.option, c.value, file});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(changed.status, 0);
  std::vector<JsonObject> before = jsonlines(plain);
  std::vector<JsonObject> after = jsonlines(changed);
  // Objects 0 and 1 are the header and the track, so the case's event is object 2, which has to
  // exist before it is looked at.
  ASSERT_GE(before.size(), 3u);
  ASSERT_GE(after.size(), 3u);
  EXPECT_EQ(jtext(before[2], "event"), c.decoded);
  EXPECT_EQ(jtext(after[2], "event"), c.delivered);
  if (c.status >= 0) {
    // A plain meta event is told by its type, for instance 0x51 for a tempo, while a raw event has
    // its status byte.
    const char* key = std::string(c.delivered) == "meta" ? "type" : "status";
    EXPECT_EQ(jnum(after[2], key), c.status);
    EXPECT_EQ(jtext(after[2], "data"), c.data);
  }
}

// The library reports this message as gmon unless sysex are asked for plain. It stands at
// namespace scope so that the lambda in the table can use it without a capture.
const uint8_t gm[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};

// A raw status holds the channel in its low digit, so polyaftertouch on channel 1 is A1. A
// pitchbend of 8192 is 64 * 128 + 0, low seven bits first: 00 40. A raw tempo has the type 51 and
// the length 03 in its data, whereas a plain meta has the type apart and only the three bytes 07
// A1 20. The last case uses the --raw=LIST form, which takes no separate value, so a second --json
// fills that place.
INSTANTIATE_TEST_SUITE_P(
    Classes, SmfdumpClasses,
    ::testing::Values(
        ClassCase{"note", "--raw", "note", [](CapturingWriter& w) { w.noteon(0, 60, 100); }, "noteon", "event", 0x90,
                  "3C 64"},
        ClassCase{"polyaftertouch", "--raw", "polyaftertouch",
                  [](CapturingWriter& w) { w.polyaftertouch(1, 60, 64); }, "polyaftertouch", "event", 0xA1, "3C 40"},
        ClassCase{"control", "--raw", "control", [](CapturingWriter& w) { w.control(2, 7, 100); }, "volume", "event",
                  0xB2, "07 64"},
        ClassCase{"program", "--raw", "program", [](CapturingWriter& w) { w.program(3, 5); }, "program", "event", 0xC3,
                  "05"},
        ClassCase{"aftertouch", "--raw", "aftertouch", [](CapturingWriter& w) { w.aftertouch(4, 64); }, "aftertouch",
                  "event", 0xD4, "40"},
        ClassCase{"pitchbend", "--raw", "pitchbend", [](CapturingWriter& w) { w.pitchbend(5, 8192); }, "pitchbend",
                  "event", 0xE5, "00 40"},
        ClassCase{"system", "--raw", "system", [](CapturingWriter& w) { w.tempo(500000); }, "tempo", "event", 0xFF,
                  "51 03 07 A1 20"},
        ClassCase{"all", "--raw", "program,all", [](CapturingWriter& w) { w.songselect(3); }, "songselect", "event",
                  0xF3, "03"},
        ClassCase{"plaincontrol", "--plain", "control", [](CapturingWriter& w) { w.control(0, 7, 100); }, "volume",
                  "control", -1, ""},
        ClassCase{"plainmeta", "--plain", "meta", [](CapturingWriter& w) { w.tempo(500000); }, "tempo", "meta", 0x51,
                  "07 A1 20"},
        ClassCase{"plainsysex", "--plain", "sysex", [](CapturingWriter& w) { w.sysex(sizeof gm, gm); }, "gmon",
                  "sysex", -1, ""},
        ClassCase{"equalsform", "--raw=note,control", "--json", [](CapturingWriter& w) { w.control(0, 10, 64); },
                  "pan", "event", 0xB0, "0A 40"}));

TEST(SmfdumpStatus, ReportsLibraryMessagesWithTheFileName) {
  TempDir dir;
  std::string good = songfile(dir);
  std::string missing = dir.path("missing.mid");
  // The bytes do not begin with MThd, so the file fails at its header, before there is a track or
  // tick to name.
  std::string notmidi = dir.file("text.mid", unhex("68 65 6C 6C 6F"));
  // format 0 with two tracks: a warning, and both tracks are read
  std::string twotracks = dir.file("two.mid", unhex("4D 54 68 64 00 00 00 06 00 00 00 02 00 60"
                                                    "4D 54 72 6B 00 00 00 04 00 FF 2F 00"
                                                    "4D 54 72 6B 00 00 00 04 00 FF 2F 00"));
  // the data end inside a note
  std::string truncated = dir.file("cut.mid", unhex("4D 54 68 64 00 00 00 06 00 00 00 01 00 60"
                                                    "4D 54 72 6B 00 00 00 08 00 90 3C"));
  // The status tells errors from warnings: a warning goes to standard error, but the file is still
  // listed and the status stays 0.
  struct {
    std::string file;
    int status;
    std::string err;
  } cases[] = {
      {good, 0, ""},
      {missing, 1, missing + ": error: cannot open: No such file or directory\n"},
      {notmidi, 1, notmidi + ": error: missing midi header MThd\n"},
      {twotracks, 0, twotracks + ": warning: wrong midi type\n"},
      {truncated, 1, truncated + ": track 1, tick 0: error: unexpected end of file\n"},
  };
  for (const auto& c : cases) {
    Outcome run = dump(dir, {c.file});
    EXPECT_EQ(run.status, c.status) << c.file;
    EXPECT_EQ(run.err, c.err) << c.file;
  }
  // several files: each is listed, and one failure decides the status
  Outcome both = dump(dir, {good, notmidi, twotracks});
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.lines()[0], good + ": format 1, 2 tracks, division 96");
  // The last file takes exactly five lines: its header and, for each of its two tracks, the track
  // line and the endoftrack. That it is listed shows that the failure of the file before it did
  // not end the run.
  EXPECT_EQ(both.lines()[both.lines().size() - 5], twotracks + ": format 0, 2 tracks, division 96");
}

// JSON Lines end a listing that an error stopped with a line that says
// so, with its place when it came inside a track, so that a program that
// reads the stream sees that it is not whole; with --warnings each warning
// has a line of its own where it came. A file read without a word lists as
// it did.
struct ProblemCase {
  // Becomes the name of the test as well, so it has to be unique and made of letters, digits and
  // underscores only.
  const char* name;
  std::vector<std::string> options;
  // Hex bytes with a bar between the events, from the delta on; text that starts with "MTh", which
  // cannot be hex, is taken as the bytes of a whole file.
  const char* track;  // the events of a format 0 track at 96 ticks per quarter, or a whole file
  int status;
  // Only these last lines are compared, so a case need not repeat the header, the track and the
  // first events.
  Lines tail;  // the last lines of the listing
};

// The delta 60 is 96 ticks, one quarter at the default tempo, hence 500.000 ms. The sysex
// announces five bytes and two follow. A velocity of FF is out of range, yet it is delivered as
// 255, with its warning on the line before it. Lines of errors and warnings have a track and a
// tick but no ms.
const ProblemCase problemcases[] = {
    {"ErrorEndsTheListing", {"--json"}, "00 90 3C 64 | 60 80 3C 40 | 00 F0 05 01 02", 1,  // a sysex cut short
     {"{\"track\":1,\"tick\":96,\"ms\":500.000,\"event\":\"noteoff\",\"channel\":0,\"note\":60,\"velocity\":64}",
      "{\"track\":1,\"tick\":96,\"event\":\"error\",\"text\":\"end of sysex not found\"}"}},
    {"ErrorEndsTheMergedListing", {"--json", "--merged"}, "00 90 3C 64 | 60 80 3C 40 | 00 F0 05 01 02", 1,
     {"{\"track\":1,\"tick\":96,\"ms\":500.000,\"event\":\"noteoff\",\"channel\":0,\"note\":60,\"velocity\":64}",
      "{\"track\":1,\"tick\":96,\"event\":\"error\",\"text\":\"end of sysex not found\"}"}},
    {"ErrorOutsideTheTracksHasNoPlace", {"--json"}, "MThe", 1,
     {"{\"event\":\"error\",\"text\":\"missing midi header MThd\"}"}},
    {"WarningWhereItComes", {"--json", "--warnings"}, "00 90 3C 64 | 60 90 3C FF | 00 FF 2F 00", 0,
     {"{\"track\":1,\"tick\":96,\"event\":\"warning\",\"text\":\"invalid note velocity used\"}",
      "{\"track\":1,\"tick\":96,\"ms\":500.000,\"event\":\"noteon\",\"channel\":0,\"note\":60,\"velocity\":255}",
      "{\"track\":1,\"tick\":96,\"ms\":500.000,\"event\":\"endoftrack\"}",
      "{\"track\":1,\"tick\":96,\"ms\":500.000,\"event\":\"endtrack\"}"}},
    {"WarningsOnlyWhenAsked", {"--json"}, "00 90 3C 64 | 60 90 3C FF | 00 FF 2F 00", 0,
     {"{\"track\":1,\"tick\":0,\"ms\":0.000,\"event\":\"noteon\",\"channel\":0,\"note\":60,\"velocity\":100}",
      "{\"track\":1,\"tick\":96,\"ms\":500.000,\"event\":\"noteon\",\"channel\":0,\"note\":60,\"velocity\":255}",
      "{\"track\":1,\"tick\":96,\"ms\":500.000,\"event\":\"endoftrack\"}",
      "{\"track\":1,\"tick\":96,\"ms\":500.000,\"event\":\"endtrack\"}"}},
    {"ListingOfAnErrorUnchanged", {}, "00 90 3C 64 | 60 80 3C 40 | 00 F0 05 01 02", 1,
     {"         0        0.000  noteon          1  note 60 (c4) velocity 100",
      "        96      500.000  noteoff         1  note 60 (c4) velocity 64"}},
};

// Gives gtest the case's name to print in place of the bytes of the struct.
void PrintTo(const ProblemCase& c, std::ostream* os) { *os << c.name; }

class SmfdumpProblems : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(SmfdumpProblems, HaveTheirLinesInTheStream) {
  const ProblemCase& c = GetParam();
  TempDir dir;
  std::string events = c.track;
  Bytes file;
  // True when the string starts with "MTh": a search from the end that may start only at position
  // 0.
  if (events.rfind("MTh", 0) == 0) {
    file = Bytes(events.begin(), events.end());
  } else {
    Bytes body = unhex(events);
    // The fixed bytes are a header for format 0, one track and division 96, then MTrk and the
    // upper three bytes of its length. The body's size is the fourth, so a case's events may take
    // 255 bytes at most.
    file = unhex("4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 00") +
           Bytes{static_cast<uint8_t>(body.size())} + body;
  }
  std::vector<std::string> args = c.options;
  // The file comes after the options, which may be none at all.
  args.push_back(dir.file("in.mid", file));
  Outcome run = dump(dir, args);
  EXPECT_EQ(run.status, c.status);
  Lines lines = run.lines();
  // Has to stop the test when it fails: with fewer lines than the tail has, the iterator below
  // would point before the first line.
  ASSERT_GE(lines.size(), c.tail.size()) << run.out;
  EXPECT_EQ(Lines(lines.end() - static_cast<long>(c.tail.size()), lines.end()), c.tail);
  // standard error tells them as it did, with the problem's place
  EXPECT_NE(run.err, "");
  for (const std::string& line : lines) {
    // The case without options is the plain listing, whose lines are not JSON.
    if (c.options.empty()) break;
    JsonObject o;
    std::string why;
    EXPECT_TRUE(parsejsonobject(line, &o, &why)) << line << ": " << why;
  }
}

// Names the tests after the cases, so that a single one can be picked with a filter instead of by
// its index.
INSTANTIATE_TEST_SUITE_P(Json, SmfdumpProblems, ::testing::ValuesIn(problemcases),
                         [](const auto& info) { return std::string(info.param.name); });

// Status 2 is for a command line that makes no sense, as against 1 for a file that cannot be read.
// Nothing may have been listed by then, even where the line also names a good file. "note," has an
// empty class after the comma, note is a class of --raw but not of --plain, and in the last case
// the value of --raw is missing.
TEST(SmfdumpStatus, UsageErrorsGiveStatusTwo) {
  TempDir dir;
  std::string song = songfile(dir);
  std::vector<std::vector<std::string>> cases = {
      {},
      {"--bogus", song},
      {"--raw", "bogus", song},
      {"--raw", "note,", song},
      {"--plain", "note", song},
      {"--json", "--csv", song},
      {"--info", "--csv", song},
      {"--warnings", song},  // the lines of warnings are JSON's
      {"--info", "--json", "--warnings", song},
      {song, "--raw"},
  };
  for (const auto& args : cases) {
    Outcome run = dump(dir, args);
    EXPECT_EQ(run.status, 2) << (args.empty() ? "(none)" : args[0]);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("smfdump: "), std::string::npos);
  }
  // Help that was asked for is no error: it goes to standard output with status 0.
  Outcome help = dump(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: smfdump [OPTION]... FILE...\n", 0), 0u);
  EXPECT_NE(help.out.find("--raw CLASS"), std::string::npos);
}

TEST(SmfdumpStatus, DivisionsOfZeroAndBelowAreListed) {
  TempDir dir;
  // A negative division counts frames: -6104 is E8 28 in hex, where E8 is -24 and 28 is 40. That
  // makes 24 * 40 = 960 ticks a second, so tick 1000 is at 1041.666 ms, cut off and not rounded.
  for (int16_t division : {0, -6104}) {
    std::string file = midifile(dir, "d.mid", [&](CapturingWriter& w) {
      w.header(0, 0, division);
      w.track();
      w.noteon(0, 60, 100);
      w.time(1000);
      w.noteon(0, 60, 0);
    });
    Outcome run = dump(dir, {"--json", file});
    EXPECT_EQ(run.status, 0) << division;
    std::vector<JsonObject> objects = jsonlines(run);
    ASSERT_EQ(objects.size(), 6u);
    EXPECT_EQ(jnum(objects[0], "division"), division);
    // Object 3 is the second note event, after the header, the track and the first; the tick is
    // right even where the division gives no time.
    EXPECT_EQ(jnum(objects[3], "tick"), 1000);
    // no time at all, or 24 frames of 40 ticks a second
    EXPECT_EQ(jtext(objects[3], "ms"), division == 0 ? "0.000" : "1041.666");
    // Division 0 costs a warning, not the status, and the division in frames is read without a
    // word.
    EXPECT_EQ(run.err, division == 0 ? file + ": warning: division 0: every event is at time 0\n" : "");
  }
}

// Makes a file whose JSON listing is over a megabyte, far more than output buffers and a pipe
// usually hold, so that writing fails while the listing is still under way and not only at its
// end.
std::string bigfile(const TempDir& dir) {
  return midifile(dir, "big.mid", [](CapturingWriter& w) {
    w.header(0, 0, 96);
    w.track();
    for (int i = 0; i < 20000; ++i) {
      w.time(1);
      // The remainder keeps the note within 0 to 127.
      w.noteon(0, static_cast<int16_t>(i % 128), 100);
    }
  });
}

// The reader's going away is no error to report, yet the output was cut short: the status has to
// be other than 0, with nothing on standard error.
TEST(SmfdumpOutput, ClosedPipeEndsQuietly) {
  TempDir dir;
  std::string big = bigfile(dir);
  for (const char* format : {"--json", "--merged"}) {
    // The big file is given twice, so the run also has to stay quiet when there is another file to
    // list after the pipe has closed.
    Outcome run = runclosedpipe(smfdump, {format, big, big}, dir.dir());
    EXPECT_NE(run.status, 0) << format;
    // With -1 for an end by signal, this asks that smfdump gets the failed write back and exits by
    // itself, instead of being killed by SIGPIPE.
    EXPECT_NE(run.status, -1) << "killed by a signal";
    EXPECT_EQ(run.err, "") << format;
  }
}

TEST(SmfdumpOutput, FullDiskIsAnError) {
  TempDir dir;
  // On Linux each write to /dev/full fails as on a disk without space. In contrast to a closed
  // pipe this has to be told, once and without a file name, since the output failed and not the
  // input.
  Outcome run = runprogram(smfdump, {bigfile(dir)}, dir.dir(), "/dev/full");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "smfdump: write error: No space left on device\n");
}

}  // namespace
