// The writer's events: delta times, channel voice messages, system common
// and real-time messages, controller shorthands, tempo and time signature.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <notaflux/smfwriter.h>

#include "hex.h"
#include "tempfile.h"
#include "writercapture.h"

namespace {

// Drives the writer with short bodies and compares the track bytes they produce with hex text. The
// Events cases go through trackevents, which sets up the header and track, so a body holds only
// the calls under test and the expected text starts at its first delta time. Separate tests follow
// the tick count and the warning for large pauses. The EventDeath cases pass bad arguments and
// expect the process to end with the matching assertion message.
const char* const assertline = ", file NOTAFLUX, line [0-9]+";

// The result is a regular expression for EXPECT_DEATH, so a condition with parentheses or other
// special characters must come already escaped.
std::string assertion(const char* condition) { return std::string("Assertion failed: ") + condition + assertline; }

struct EventCase {
  const char* name;
  std::function<void(SmfWriter&)> body;
  // Everything the body writes, delta times included. Bars only set events apart for the reader.
  const char* bytes;
};

// GoogleTest finds this by argument type and prints the name in place of a dump of the object's
// bytes.
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class Events : public ::testing::TestWithParam<EventCase> {};

TEST_P(Events, Bytes) {
  const EventCase& c = GetParam();
  std::vector<std::string> log;
  // The expected text goes through unhex and hex as well, so its spacing and bars do not matter in
  // the comparison.
  EXPECT_EQ(hex(trackevents([&](CapturingWriter& w) { c.body(w); }, &log)), hex(unhex(c.bytes)));
  // No case in these tables may cause a warning or error. The message is evaluated only on
  // failure, when the log has a first entry.
  EXPECT_TRUE(log.empty()) << log.front();
}

// The name becomes part of the test's name, so it must be unique within its instantiation and
// consist of letters, digits and underscores.
std::string casename(const ::testing::TestParamInfo<EventCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Time, Events,
    ::testing::Values(EventCase{"deltas_add_up",
                                [](SmfWriter& w) {
                                  // The deltas gather until an event is written: 5 + 7 + 0 = 12,
                                  // which is 0C in front of the note-on.
                                  w.time(5);
                                  w.time(7);
                                  w.time(0);
                                  w.noteon(0, 60, 100);
                                },
                                "0C 90 3C 64"},
                      EventCase{"largest_quiet_delta",
                                [](SmfWriter& w) {
                                  // The largest delta that brings no warning. Its 24 bits split
                                  // into groups of seven as 07 7F 7F 7F, and all but the last get
                                  // the top bit: 87 FF FF 7F.
                                  w.time(0xFFFFFF);
                                  w.timingclock();
                                },
                                "87 FF FF 7F F8"},
                      EventCase{"canceltime",
                                [](SmfWriter& w) {
                                  w.time(100);
                                  // Drops the 100 pending ticks, so the stop message comes out at
                                  // delta 0.
                                  w.canceltime();
                                  w.songstop();
                                },
                                "00 FC"}),
    casename);

// The velocity-0 note-off is a note-on only right behind a note-on.
INSTANTIATE_TEST_SUITE_P(
    NoteOff, Events,
    ::testing::Values(EventCase{"after_noteon_same_channel",
                                [](SmfWriter& w) {
                                  w.noteon(0, 60, 100);
                                  // Becomes a note-on of velocity 0 under running status: the 90
                                  // is left out and only delta, key and velocity follow.
                                  w.noteoff(0, 60, 0);
                                },
                                "00 90 3C 64 | 00 3C 00"},
                      EventCase{"after_noteon_other_channel",
                                [](SmfWriter& w) {
                                  w.noteon(1, 60, 100);
                                  // Still a note-on of velocity 0, but the channel differs from
                                  // that of the event before, so the status byte 90 has to be
                                  // written.
                                  w.noteoff(0, 60, 0);
                                },
                                "00 91 3C 64 | 00 90 3C 00"},
                      EventCase{"after_control",
                                [](SmfWriter& w) {
                                  w.control(0, 7, 100);
                                  w.noteoff(0, 60, 0);
                                },
                                "00 B0 07 64 | 00 80 3C 00"},
                      EventCase{"with_velocity",
                                [](SmfWriter& w) {
                                  w.noteon(0, 60, 100);
                                  // A note-on cannot carry a release velocity, so 64 forces a real
                                  // note-off with status 80.
                                  w.noteoff(0, 60, 64);
                                },
                                "00 90 3C 64 | 00 80 3C 40"},
                      EventCase{"first_in_track",
                                [](SmfWriter& w) { w.noteoff(2, 60, 0); },
                                "00 82 3C 00"}),
    casename);

// Values are cut to the width of their field. A pitch bend is sent as 14 bits, low seven first:
// 8192 is 40 hex times 128, giving 00 40, and -1 keeps its low 14 bits as 7F 7F.
INSTANTIATE_TEST_SUITE_P(
    Channel, Events,
    ::testing::Values(
        EventCase{"polyaftertouch", [](SmfWriter& w) { w.polyaftertouch(5, 60, 33); }, "00 A5 3C 21"},
        EventCase{"program", [](SmfWriter& w) { w.program(15, 0x150); }, "00 CF 50"},  // low 8 bits
        EventCase{"program_twice",
                  [](SmfWriter& w) {
                    w.program(0, 1);
                    // The status byte is repeated although it is the same as before: running
                    // status is not used for program changes.
                    w.program(0, 2);
                  },
                  "00 C0 01 00 C0 02"},
        EventCase{"aftertouch", [](SmfWriter& w) { w.aftertouch(3, 90); }, "00 D3 5A"},
        EventCase{"pitchbend_centre", [](SmfWriter& w) { w.pitchbend(0, 8192); }, "00 E0 00 40"},
        EventCase{"pitchbend_top", [](SmfWriter& w) { w.pitchbend(0, 16383); }, "00 E0 7F 7F"},
        EventCase{"pitchbend_bottom", [](SmfWriter& w) { w.pitchbend(0, 0); }, "00 E0 00 00"},
        EventCase{"pitchbend_low_14_bits", [](SmfWriter& w) { w.pitchbend(1, -1); }, "00 E1 7F 7F"}),
    casename);

// The song position is split like a pitch bend: 300 = 2 * 128 + 44, so 2C comes first and then 02.
INSTANTIATE_TEST_SUITE_P(
    System, Events,
    ::testing::Values(EventCase{"songposition", [](SmfWriter& w) { w.songposition(300); }, "00 F2 2C 02"},
                      EventCase{"songselect", [](SmfWriter& w) { w.songselect(5); }, "00 F3 05"},
                      EventCase{"tunerequest", [](SmfWriter& w) { w.tunerequest(); }, "00 F6"},
                      EventCase{"realtime",
                                [](SmfWriter& w) {
                                  // Each real-time message is a single status byte with its own
                                  // delta, and none has data bytes.
                                  w.timingclock();
                                  w.songstart();
                                  w.songcontinue();
                                  w.songstop();
                                  w.activesensing();
                                  w.timingclock();
                                },
                                "00 F8 00 FA 00 FB 00 FC 00 FE 00 F8"}),
    casename);

INSTANTIATE_TEST_SUITE_P(
    Shorthand, Events,
    ::testing::Values(EventCase{"volume", [](SmfWriter& w) { w.volume(0, 100); }, "00 B0 07 64"},
                      EventCase{"pan", [](SmfWriter& w) { w.pan(15, 64); }, "00 BF 0A 40"},
                      EventCase{"sustain_twice",
                                [](SmfWriter& w) {
                                  w.sustain(0, 127);
                                  // A repeated controller is neither dropped nor shortened by
                                  // running status.
                                  w.sustain(0, 127);
                                },
                                "00 B0 40 7F 00 B0 40 7F"},
                      EventCase{"bendrange",
                                [](SmfWriter& w) {
                                  // The 48 pending ticks (30 hex) go to the first of the three
                                  // controllers that bendrange writes, and the other two follow at
                                  // delta 0. Controllers 65 and 64 hex select registered parameter
                                  // 0, the bend range, before data entry sets it to 12 semitones.
                                  w.time(48);
                                  w.bendrange(1, 12);
                                },
                                "30 B1 65 00 | 00 B1 64 00 | 00 B1 06 0C"},
                      EventCase{"every_controller",
                                [](SmfWriter& w) {
                                  // The order here must follow the controller numbers in the
                                  // expected text, since the loop below writes one event per
                                  // entry. With channel 2 and value 1 each entry gives 00 B2, its
                                  // controller number and 01.
                                  const std::vector<void (SmfWriter::*)(int16_t, int16_t)> all = {
                                      &SmfWriter::bank,          &SmfWriter::modulation,    &SmfWriter::breath,
                                      &SmfWriter::foot,          &SmfWriter::portamentotime, &SmfWriter::dataentry,
                                      &SmfWriter::volume,        &SmfWriter::pan,           &SmfWriter::expression,
                                      &SmfWriter::banklsb,       &SmfWriter::sustain,       &SmfWriter::reverb,
                                      &SmfWriter::chorus,        &SmfWriter::dataincrement, &SmfWriter::datadecrement,
                                      &SmfWriter::rpnlsb,        &SmfWriter::rpnmsb};
                                  for (auto op : all) (w.*op)(2, 1);
                                },
                                "00 B2 00 01 00 B2 01 01 00 B2 02 01 00 B2 04 01 00 B2 05 01 00 B2 06 01 "
                                "00 B2 07 01 00 B2 0A 01 00 B2 0B 01 00 B2 20 01 00 B2 40 01 00 B2 5B 01 "
                                "00 B2 5D 01 00 B2 60 01 00 B2 61 01 00 B2 64 01 00 B2 65 01"}),
    casename);

// The tempo is written as three bytes, high one first: 500000 is 07 A1 20. A time signature stores
// the denominator as a power of two, so 8 becomes 03, 1 becomes 00 and 256 becomes 08; the clocks
// 24 and 36 appear as 18 and 24 hex.
INSTANTIATE_TEST_SUITE_P(
    Meter, Events,
    ::testing::Values(EventCase{"tempo", [](SmfWriter& w) { w.tempo(500000); }, "00 FF 51 03 07 A1 20"},
                      EventCase{"tempo_after_time",
                                [](SmfWriter& w) {
                                  w.time(96);
                                  w.tempo(500000);
                                },
                                "60 FF 51 03 07 A1 20"},
                      EventCase{"tempo_low_24_bits", [](SmfWriter& w) { w.tempo(0x1ABCDEF); },
                                "00 FF 51 03 AB CD EF"},
                      EventCase{"timesig_4_4", [](SmfWriter& w) { w.timesig(4, 4, 24, 8); },
                                "00 FF 58 04 04 02 18 08"},
                      EventCase{"timesig_6_8", [](SmfWriter& w) { w.timesig(6, 8, 36, 8); },
                                "00 FF 58 04 06 03 24 08"},
                      EventCase{"timesig_3_1", [](SmfWriter& w) { w.timesig(3, 1, 24, 8); },
                                "00 FF 58 04 03 00 18 08"},
                      EventCase{"timesig_3_256", [](SmfWriter& w) { w.timesig(3, 256, 24, 8); },
                                "00 FF 58 04 03 08 18 08"}),
    casename);

TEST(Time, TracktimeCountsPendingAndWrittenTicks) {
  trackevents([](CapturingWriter& w) {
    w.time(5);
    w.time(7);
    EXPECT_EQ(w.tracktime(), 12u);
    w.noteon(0, 60, 100);
    // Writing the note moves the 12 ticks from pending to written, so the sum stays the same.
    EXPECT_EQ(w.tracktime(), 12u);
    w.time(100);
    w.canceltime();
    // The cancelled 100 ticks no longer count, while the 12 already written remain.
    EXPECT_EQ(w.tracktime(), 12u);
    EXPECT_EQ(w.pendingdelta_, 0u);
    // The sum is taken modulo 2 to the 32nd: 12 + 0xFFFFFFFF comes to 11.
    w.time(0xFFFFFFFF);  // wraps
    EXPECT_EQ(w.tracktime(), 11u);
    w.canceltime();
  });
}

TEST(Time, LargePauseWarnsAndIsWritten) {
  std::vector<std::string> log;
  Bytes bytes = trackevents(
      [](CapturingWriter& w) {
        w.time(0xFFFFFF);
        // Checked between the two pauses, so that the one warning expected at the end must come
        // from the second.
        EXPECT_TRUE(w.log.empty());
        w.timingclock();
        // One tick above the quiet limit. The pause is still written in full: 8 * 128 * 128 * 128
        // = 0x1000000, hence 88 80 80 00.
        w.time(0x1000000);
        w.timingclock();
      },
      &log);
  EXPECT_EQ(hex(bytes), hex(unhex("87 FF FF 7F F8 | 88 80 80 00 F8")));
  EXPECT_EQ(log, std::vector<std::string>{"warning generating unrealistic large pause"});
}

// The test is on each call's delta, not on the sum pending.
TEST(Time, LargePauseLooksAtOneCall) {
  // Records the delta that the hook receives. The test builds its own writer because trackevents
  // creates a plain CapturingWriter and could not use this override.
  struct Counting : CapturingWriter {
    using CapturingWriter::CapturingWriter;
    void largepause(uint32_t delta) override { seen.push_back(delta); }
    std::vector<uint32_t> seen;
  };
  // Declared before the writer, so it is destroyed after it and the directory outlives the open
  // file.
  TempDir dir;
  std::string path = dir.path("out.mid");
  Counting w(path.c_str());
  w.header(0, 0, 384);
  w.track();
  w.time(0xFFFFFF);
  // Now 0x1FFFFFE ticks are pending, more than the limit, yet neither call exceeds it alone and
  // the hook stays silent.
  w.time(0xFFFFFF);
  w.time(0x2000000);
  EXPECT_EQ(w.seen, std::vector<uint32_t>{0x2000000});
  EXPECT_TRUE(w.log.empty());  // the override replaced the warning
  // Clears the huge pending sum before the file is completed.
  w.canceltime();
  w.finish();
}

struct DeathCase {
  const char* name;
  std::function<void(SmfWriter&)> body;
  // The text of the failing condition as a regular expression, which assertion() wraps in the rest
  // of the message.
  const char* condition;
};

void PrintTo(const DeathCase& c, std::ostream* os) { *os << c.name; }

class EventDeath : public ::testing::TestWithParam<DeathCase> {};

const char* const channelcheck = "channel >= 0 && channel < 16";
// The backslashes make the parentheses literal; unescaped they would form a group and not match
// those in the message.
const char* const denomcheck = "\\(1 << log2denom\\) == denom";

TEST_P(EventDeath, Asserts) {
  const DeathCase& c = GetParam();
  // Created outside the death statement, so it belongs to the parent, which removes it after the
  // child has died without running destructors.
  TempDir dir;
  std::string path = dir.path("out.mid");
  // The statement runs in a child process, so the writer is created inside it and the parent never
  // opens the file.
  EXPECT_DEATH(
      {
        SmfWriter w(path.c_str());
        w.header(0, 0, 384);
        w.track();
        c.body(w);
      },
      assertion(c.condition));
}

// The reverb case shows that a controller shorthand meets the same channel check as the basic
// events. 512 is refused although it is a power of two, while 256 is accepted in the Meter cases.
INSTANTIATE_TEST_SUITE_P(
    Writer, EventDeath,
    ::testing::Values(DeathCase{"program_channel_16", [](SmfWriter& w) { w.program(16, 0); }, channelcheck},
                      DeathCase{"noteon_channel_minus_1", [](SmfWriter& w) { w.noteon(-1, 60, 1); }, channelcheck},
                      DeathCase{"noteoff_channel_16", [](SmfWriter& w) { w.noteoff(16, 60, 0); }, channelcheck},
                      DeathCase{"pitchbend_channel_16", [](SmfWriter& w) { w.pitchbend(16, 0); }, channelcheck},
                      DeathCase{"reverb_channel_16", [](SmfWriter& w) { w.reverb(16, 40); }, channelcheck},
                      DeathCase{"timesig_3", [](SmfWriter& w) { w.timesig(3, 3, 24, 8); }, denomcheck},
                      DeathCase{"timesig_0", [](SmfWriter& w) { w.timesig(4, 0, 24, 8); }, denomcheck},
                      DeathCase{"timesig_512", [](SmfWriter& w) { w.timesig(4, 512, 24, 8); }, denomcheck},
                      DeathCase{"timesig_negative", [](SmfWriter& w) { w.timesig(4, -4, 24, 8); }, denomcheck}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
