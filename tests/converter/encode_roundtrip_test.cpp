// Round trips vexolan-encode F x.wav, vexolan x.wav G.mid, as a user runs
// them: every note of F that a recording can carry is in G with its
// channel, key and velocity, starting and ending within one tick of the
// recording (651.04 µs; 1302.08 µs at 22050 Hz) of its time in F by the
// tempo map; programs, controllers and pitch bends likewise; and the
// summary counts exactly what was left out. Over generated files, each
// made to show one thing, the converted examples and the corpus's valid
// files.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "roundtrip.h"
#include "runprogram.h"
#include "sampling.h"
#include "tempfile.h"
#include "writercapture.h"

namespace {

// An empty problems list proves nothing by itself: roundtrip returns early when either program
// fails, before anything is compared. The tests therefore assert that both statuses are 0 before
// they look at summary or problems.
struct Trip {
  Outcome encoded;
  Outcome decoded;
  Summary summary;
  std::vector<std::string> problems;
};

// Gives the rate the encoder was asked for, to set the time tolerance. Without --rate, or with
// --rate as the last word, it is 44100, so this has to stay in step with the encoder's own
// default.
uint32_t rateof(const std::vector<std::string>& options) {
  auto it = std::find(options.begin(), options.end(), "--rate");
  return it != options.end() && it + 1 != options.end() ? static_cast<uint32_t>(std::stoul(*(it + 1))) : 44100;
}

// Looks for exactly "1" after --channels; with no such option the recording is taken as stereo.
bool monoof(const std::vector<std::string>& options) {
  auto it = std::find(options.begin(), options.end(), "--channels");
  return it != options.end() && it + 1 != options.end() && *(it + 1) == "1";
}

// Encodes, decodes and compares. The recording and g.mid go by bare names into the test's own
// directory, and options come before the two file names on the encoder's command line.
Trip roundtrip(const std::string& input, const std::vector<std::string>& options, const TempDir& dir) {
  Trip t;
  std::vector<std::string> args = options;
  args.push_back(input);
  args.push_back("x.wav");
  t.encoded = runprogram(VEXOLAN_ENCODE_PATH, args, dir.dir());
  if (t.encoded.status != 0) return t;
  t.decoded = runprogram(VEXOLAN_PATH, {"x.wav", "g.mid"}, dir.dir());
  if (t.decoded.status != 0) return t;
  t.summary = parsesummary(t.encoded.err);
  // 63 and 79 match the set-up events the decoder puts before the music, as the examples test
  // walks through them: 15 programs (channel 9 has none) plus 16 channels of 3 controllers is 63,
  // and a fourth controller, pan, in stereo makes 79. A change to that block has to be made here
  // too.
  t.problems = compareroundtrip(viewfile(input), viewfile(dir.path("g.mid")), t.summary, monoof(options) ? 63 : 79,
                                tickmicros(rateof(options)));
  return t;
}

using Body = std::function<void(SmfWriter&)>;

// A note of length ticks at the current time, then the time moves on by rest.
void note(SmfWriter& w, int16_t channel, int16_t key, int16_t velocity, uint32_t length, uint32_t rest = 0) {
  // The note ends with a note-on of velocity 0 rather than a note-off, so it has no release
  // velocity that could turn up in the summary's counts. With a rest of 0 the next event falls on
  // the same tick as the end.
  w.noteon(channel, key, velocity);
  w.time(length);
  w.noteon(channel, key, 0);
  w.time(rest);
}

// One input file and what must be said of it. The body writes the whole file, header included;
// leftout is compared as a whole map, so a kind that is not listed must not appear in the summary
// at all.
struct GeneratedCase {
  const char* name;
  Body body;
  std::vector<std::string> options;
  std::map<std::string, uint32_t> leftout;  // exactly; when it fills up, what else is left out
  bool full;                                // the recording fills up
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GeneratedCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const GeneratedCase& c, std::ostream* os) { *os << c.name; }

class Generated : public ::testing::TestWithParam<GeneratedCase> {};

TEST_P(Generated, ComesBackAsTheSummarySays) {
  const GeneratedCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> log;
  // The body takes the plain writer, while the capturing one hands back the bytes. The log is
  // filled on the way but not looked at here.
  writefilebytes(dir.path("f.mid"), written([&](CapturingWriter& w) { c.body(w); }, &log));
  Trip t = roundtrip(dir.path("f.mid"), c.options, dir);
  ASSERT_EQ(t.encoded.status, 0) << t.encoded.err;
  ASSERT_EQ(t.decoded.status, 0) << t.decoded.err;
  // A copy, since the lookup below inserts a zero for a missing name and the erasing would
  // otherwise change the summary the trip holds.
  std::map<std::string, uint32_t> leftout = t.summary.leftout;
  if (c.full) {
    // how far it gets is the length's to say; the round trip checks that
    // what it leaves out is what the summary counts
    EXPECT_GT(leftout["notes after the recording is full"], 0u);
    // Once these three are gone, what remains must still equal the case's own list. In a case that
    // is not full they stay in, so a recording that filled up unexpectedly fails the comparison.
    for (const char* name : {"notes after the recording is full", "notes cut short when it is full",
                             "other events after it is full"})
      leftout.erase(name);
  }
  EXPECT_EQ(leftout, c.leftout) << t.encoded.err;
  EXPECT_EQ(t.summary.full, c.full) << t.encoded.err;
  // Compared with an empty list rather than asked whether it is empty, so that a failure prints
  // each problem.
  EXPECT_EQ(t.problems, std::vector<std::string>()) << t.encoded.err;
}

// No options at all: rateof and monoof then read it as 44100 Hz stereo.
const std::vector<std::string> defaults;
const std::vector<std::string> mono8 = {"--bits", "8", "--channels", "1"};
const std::vector<std::string> at22050 = {"--rate", "22050", "--bits", "8", "--channels", "1"};
const std::vector<std::string> mono16at8000 = {"--rate", "8000", "--channels", "1"};

INSTANTIATE_TEST_SUITE_P(
    Files, Generated,
    ::testing::Values(
        GeneratedCase{"a_fourth_note_on_a_full_channel",
                      [](SmfWriter& w) {
                        w.header(0, 0, 96);
                        w.track();
                        for (int16_t key : {60, 64, 67, 72}) w.noteon(0, key, 100);  // 72 finds three held
                        w.noteon(1, 48, 80);                                       // another channel has room
                        w.time(96);
                        // Four ends for three carried notes. The end of the dropped 72 is not
                        // counted as a note-off of no sounding note, since the expected map has
                        // the fourth note alone.
                        for (int16_t key : {60, 64, 67, 72}) w.noteon(0, key, 0);
                        w.time(96);
                        w.noteon(1, 48, 0);
                        w.noteon(0, 72, 90);  // room again
                        w.time(48);
                        w.noteon(0, 72, 0);
                      },
                      mono8, {{"fourth held notes", 1}}, false},
        GeneratedCase{"a_key_another_track_holds",
                      [](SmfWriter& w) {
                        w.header(1, 0, 96);
                        w.track();
                        note(w, 0, 60, 90, 192);
                        w.endtrack();
                        w.track();
                        // Track 1 holds key 60 from tick 0 to 192. This track's first note runs
                        // from 96 to 288 and so starts inside it; the second starts at 288, when
                        // the key is free.
                        w.time(96);
                        note(w, 0, 60, 70, 192);  // starts while track 1's sounds
                        note(w, 0, 60, 71, 10);   // after it: carried
                        w.endtrack();
                      },
                      defaults, {{"notes on a key held by another track", 1}}, false},
        GeneratedCase{"a_key_struck_again_in_its_track",
                      [](SmfWriter& w) {
                        w.header(0, 0, 96);
                        w.track();
                        w.noteon(0, 60, 90);
                        w.time(96);
                        w.noteon(0, 60, 91);  // ends the note before
                        w.time(96);
                        // At tick 192 this ends the second note, the first having run from 0 to
                        // 96. Its release velocity of 0 is not counted as a loss; only the
                        // note-off at 288 is.
                        w.noteoff(0, 60, 0);
                        w.time(96);
                        w.noteoff(0, 60, 0);  // no note left to end
                      },
                      defaults, {{"note-offs of no sounding note", 1}}, false},
        GeneratedCase{"note_off_velocities",
                      [](SmfWriter& w) {
                        w.header(0, 0, 96);
                        w.track();
                        w.noteon(0, 60, 90);
                        w.time(10);
                        w.noteoff(0, 60, 40);  // a release velocity the frame has no place for
                        w.noteon(0, 61, 90);
                        w.time(10);
                        w.noteoff(0, 61, 64);  // the velocity of no velocity
                        w.noteon(0, 62, 90);
                        w.time(10);
                        w.noteon(0, 62, 0);
                      },
                      mono16at8000, {{"note-off velocities", 1}}, false},
        GeneratedCase{"events_without_a_frame",
                      [](SmfWriter& w) {
                        const uint8_t vendor[] = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
                        w.header(0, 0, 96);
                        w.track();
                        // The four meta events counted below are this text, the time signature,
                        // the key signature and the text near the end. Tempo is not among them,
                        // because its effect survives in the times.
                        w.text(3, 4, "name");
                        w.timesig(3, 4, 24, 8);
                        w.keysig(-2, 1);
                        w.tempo(400000);  // goes into the timing
                        w.gmon();
                        w.sysex(sizeof vendor, vendor);
                        note(w, 0, 60, 90, 48);
                        w.aftertouch(0, 50);
                        w.polyaftertouch(1, 60, 40);
                        w.songposition(10);
                        w.tunerequest();
                        w.text(6, 3, "end");
                        note(w, 1, 62, 90, 48);
                      },
                      defaults,
                      {{"sysex", 2},
                       {"meta events", 4},
                       {"aftertouch", 1},
                       {"polyphonic aftertouch", 1},
                       {"system messages", 2}},
                      false},
        GeneratedCase{"values_beyond_seven_bits",
                      [](SmfWriter& w) {
                        // raw events: the writer's own keep data bytes below 128
                        const uint8_t on[] = {0xC8, 100}, off[] = {0xC8, 0}, program[] = {150}, volume[] = {7, 200};
                        w.header(0, 0, 96);
                        w.track();
                        // Key 200 is past 127, as are program 150 and volume 200 further down.
                        // Four raw events go in but three are counted: the note-off belongs to a
                        // note already left out and adds nothing. The ordinary note at the end
                        // shows that reading goes on after them.
                        w.event(0x90, 2, on);
                        w.time(10);
                        w.event(0x80, 2, off);
                        w.event(0xC1, 1, program);
                        w.event(0xB2, 2, volume);
                        note(w, 0, 60, 100, 10);
                      },
                      mono8, {{"events with values beyond 7 bits", 3}}, false},
        GeneratedCase{"tempo_changes_in_a_later_track",
                      [](SmfWriter& w) {
                        w.header(1, 0, 96);
                        w.track();
                        // Each note takes 40 + 56 = 96 ticks, a quarter note. The tempo changes at
                        // ticks 300 and 701 fall inside the notes at 288 to 328 and 672 to 712, so
                        // start and end are timed by different tempos. The first of these starts
                        // at 0.75 s and ends at 0.78125 + 28/96 = 1.0729 s.
                        for (int16_t i = 0; i < 12; i++) note(w, 0, static_cast<int16_t>(60 + i), 100, 40, 56);
                        w.endtrack();
                        w.track();
                        w.tempo(250000);
                        w.time(300);
                        w.tempo(1000000);
                        w.time(401);
                        w.tempo(612345);
                        w.endtrack();
                      },
                      at22050, {}, false},
        GeneratedCase{"smpte_25_frames_40_ticks",
                      [](SmfWriter& w) {
                        // 25 × 40 makes 1000 ticks a second, so the first note lasts 40 ms, the
                        // second starts at exactly 1 s and lasts 1 ms. The cast is needed because
                        // 0xE728 does not fit a signed 16-bit number as it stands.
                        w.header(0, 0, static_cast<int16_t>(0xE728));  // -25 frames a second, 40 ticks a frame
                        w.track();
                        w.tempo(250000);  // no say under a frame rate
                        note(w, 0, 60, 100, 40, 960);
                        note(w, 1, 61, 100, 1);
                      },
                      defaults, {}, false},
        GeneratedCase{"smpte_29_97_frames",
                      [](SmfWriter& w) {
                        w.header(0, 0, static_cast<int16_t>(0xE350));  // -29: 30 drop-frame, 80 ticks a frame
                        w.track();
                        // The notes are 77 + 2401 = 2478 ticks apart, so the tenth starts at tick
                        // 22302. At 30000/1001 frames of 80 ticks that is 9.3018 s, at a flat 30
                        // frames 9.2925 s: the gap between the two readings grows with every note.
                        for (int16_t i = 0; i < 10; i++) note(w, 0, static_cast<int16_t>(60 + i), 100, 77, 2401);
                      },
                      mono16at8000, {}, false},
        GeneratedCase{"format_2_sequences_one_after_another",
                      [](SmfWriter& w) {
                        w.header(2, 0, 96);
                        w.track();
                        w.tempo(1000000);
                        // 96 + 288 ticks are four quarter notes of one second. The closing rest
                        // counts as part of the sequence, so the next track starts at 4 s, not at
                        // the end of this note.
                        note(w, 0, 60, 100, 96, 288);  // four seconds
                        w.endtrack();
                        w.track();  // at 500000 µs a quarter note, from where the first ends
                        note(w, 0, 60, 101, 96);
                        // At 4.5 s, on the tick where key 60 ends and key 62 starts: the
                        // controller's time shows the same shift as the notes around it.
                        w.control(0, 1, 20);
                        note(w, 0, 62, 101, 96);
                        w.endtrack();
                      },
                      defaults, {}, false},
        GeneratedCase{"a_pause_the_reader_calls_unrealistic",
                      [](SmfWriter& w) {
                        w.header(0, 0, 30000);
                        w.track();
                        w.tempo(1000);  // 1 ms a quarter note: 2^24 ticks are 559 ms
                        // A tick is a thirtieth of a microsecond here, so this note lasts a third
                        // of a microsecond and the last one 100 µs. Both are far shorter than a
                        // tick of the recording and must still come back as notes.
                        note(w, 0, 60, 100, 10);
                        w.time(0x1000000);
                        note(w, 0, 61, 100, 3000);
                      },
                      defaults, {}, false},
        GeneratedCase{"an_hours_rest",
                      [](SmfWriter& w) {
                        w.header(0, 0, 96);
                        w.track();
                        note(w, 9, 36, 100, 10, 96 * 2 * 3600);  // 21772 frames of 254 ticks carry the rest
                        note(w, 9, 38, 100, 10);
                      },
                      defaults, {}, false},
        GeneratedCase{"a_burst_at_one_tick",
                      [](SmfWriter& w) {
                        w.header(0, 0, 96);
                        w.track();
                        // 48 notes start together, three on each channel, which is as many as a
                        // channel can hold. Channel 0 gets keys 40, 52 and 64; a fourth would be
                        // left out and break the empty list expected below.
                        for (int16_t ch = 0; ch < 16; ch++)
                          for (int16_t k = 0; k < 3; k++) w.noteon(ch, static_cast<int16_t>(40 + 12 * k + ch), 100);
                        w.time(96);
                        // All 3000 share tick 96 with the 48 note ends that follow, and none may
                        // be lost. The bend a quarter note later shows whether the timing has
                        // recovered after the crowd.
                        for (int i = 0; i < 3000; i++) w.control(static_cast<int16_t>(i % 16), 1, static_cast<int16_t>(i % 128));
                        for (int16_t ch = 0; ch < 16; ch++)
                          for (int16_t k = 0; k < 3; k++) w.noteon(ch, static_cast<int16_t>(40 + 12 * k + ch), 0);
                        w.time(96);
                        w.pitchbend(3, 100);
                      },
                      mono8, {}, false},
        GeneratedCase{"every_program_controller_and_bend",
                      [](SmfWriter& w) {
                        w.header(0, 0, 96);
                        w.track();
                        for (int16_t p = 0; p < 128; p++) w.program(3, p);
                        // The value runs against the number, so a controller and value that were
                        // swapped would show: controller 0 has 127, controller 127 has 0.
                        for (int16_t c = 0; c < 128; c++) w.control(4, c, static_cast<int16_t>(127 - c));
                        // pitch-bend range as three controllers, kept as three
                        w.control(5, 101, 0);
                        w.control(5, 100, 0);
                        w.control(5, 6, 12);
                        w.time(5);
                        // Both ends of the 14-bit range, the centre, and 1, which would turn into
                        // 0 if the low seven bits were lost. The ticks between keep the four apart
                        // in time.
                        for (int16_t b : {0, 1, 8192, 16383}) {
                          w.pitchbend(5, b);
                          w.time(1);
                        }
                        // Channel 9 gets no program in the decoder's set-up block, so a program
                        // there can only come from the file.
                        w.program(9, 25);
                      },
                      defaults, {}, false},
        GeneratedCase{"notes_sounding_at_the_end_of_their_track",
                      [](SmfWriter& w) {
                        w.header(1, 0, 96);
                        w.track();
                        w.noteon(0, 60, 100);
                        w.time(96);
                        w.noteon(1, 62, 100);
                        // The notes start at ticks 0 and 96 and must both end at 480. The second
                        // track goes on to 1056, so an end taken from the length of the file would
                        // be far too late.
                        w.time(384);  // both end with the track
                        w.endtrack();
                        w.track();
                        w.time(960);
                        note(w, 2, 70, 100, 96);
                        w.endtrack();
                      },
                      at22050, {}, false},
        GeneratedCase{"no_tracks", [](SmfWriter& w) { w.header(1, 0, 96); }, defaults, {}, false},
        GeneratedCase{"more_events_than_a_recording_holds",
                      [](SmfWriter& w) {
                        w.header(0, 0, 480);
                        w.track();
                        // The notes follow one another every 4 ticks and never overlap, so no
                        // channel holds more than one and filling up is the only reason for a
                        // loss.
                        for (int i = 0; i < 40000; i++)
                          note(w, static_cast<int16_t>(i % 16), static_cast<int16_t>(30 + i % 80), 90, 3, 1);
                      },
                      mono8, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The examples as vexolan converts them, encoded again.
TEST(ConvertedExamples, ComeBackWithNothingButTheTimeSignatureLeftOut) {
  for (const char* name : {"tune-22k-mono8.wav", "tune-44k-stereo16.wav"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    Outcome converted = runprogram(VEXOLAN_PATH, {std::string(VEXOLAN_EXAMPLES_DIR) + "/" + name, "e.mid"}, dir.dir());
    ASSERT_EQ(converted.status, 0);
    // Both are encoded in the default format, whatever the format of the recording they came from.
    Trip t = roundtrip(dir.path("e.mid"), defaults, dir);
    ASSERT_EQ(t.encoded.status, 0) << t.encoded.err;
    EXPECT_EQ(t.summary.leftout, (std::map<std::string, uint32_t>{{"meta events", 1}}));
    // The same count of notes the examples test finds in the tune, so neither pass may add or drop
    // one.
    EXPECT_EQ(t.summary.notes, 107u);
    EXPECT_EQ(t.problems, std::vector<std::string>());
  }
}

std::vector<std::string> validcorpus() {
  std::vector<std::string> files;
  // A std::function rather than auto, because the lambda has to call itself by name.
  std::function<void(const std::string&)> scan = [&](const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    // Opening fails for a plain file with another extension as well as for a missing directory, so
    // both are passed over quietly. A missing corpus thus gives an empty list, on which the test
    // skips.
    if (!d) return;
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = dir + "/" + name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".mid") files.push_back(path);
      else scan(path);
    }
    closedir(d);
  };
  scan(std::string(NOTAFLUX_CORPUS_DIR) + "/drywetmidi/Valid");
  // readdir gives no fixed order, and a file's place decides its recording format. Sorting makes
  // every run pair them alike.
  std::sort(files.begin(), files.end());
  return files;
}

// Each file in one of four recording formats in turn, so that all of them
// meet large files, format 2 and recordings that fill up.
TEST(ValidCorpus, ComesBackAsTheSummarySays) {
  const std::vector<std::string> files = validcorpus();
  if (files.empty()) GTEST_SKIP() << "the corpus is not there";
  const std::vector<std::string> formats[] = {defaults, mono8, {"--rate", "22050", "--bits", "8"}, mono16at8000};
  for (size_t i = 0; i < files.size(); i += corpusstride) {
    SCOPED_TRACE(files[i]);
    TempDir dir;
    // The division counts the files actually visited. With a stride of 4, i % 4 would be 0 each
    // time and only the first format would be used; i / 4 % 4 goes 0, 1, 2, 3.
    Trip t = roundtrip(files[i], formats[i / corpusstride % 4], dir);
    ASSERT_EQ(t.encoded.status, 0) << t.encoded.err;
    ASSERT_EQ(t.decoded.status, 0);
    EXPECT_EQ(t.problems, std::vector<std::string>()) << t.encoded.err;
  }
}

}  // namespace
