// Spreading in process: a note struck while three sound on its channel goes
// onto the lowest channel the file leaves free (never the percussion
// channel), its note-off goes where it went, a channel taken for another
// takes that one's later overflow first and is in that one's state from its
// first note on; what finds no channel is counted. And the restatement of
// a channel's state: each level's last value, everything that acts on what
// came before it kept in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "channelspread.h"
#include "corpusfiles.h"
#include "encoder.h"
#include "sampling.h"
#include "tempfile.h"
#include "writercapture.h"

namespace {

using Body = std::function<void(SmfWriter&)>;

// Encodes the file that body writes, spreading; at 768 ticks a quarter note
// the file's ticks are the recording's.
void encode(const Body& body, MidiEncoder& encoder) {
  TempDir dir;
  const std::string path = dir.file("f.mid", written([&](CapturingWriter& w) { body(w); }));
  FILE* in = std::fopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  encoder.spread = true;
  encoder.report = [](const char* kind, const char* text) { ADD_FAILURE() << kind << " " << text; };
  ASSERT_TRUE(encoder.read(in, path.c_str()));
  std::fclose(in);
}

// The notes as a decoder reads the events: "CHANNEL KEY START-END" with
// channels 1..16, a note-off ending the held note its index names.
std::vector<std::string> notesof(const std::vector<MidiEncoder::Planned>& events) {
  HeldNotes held;
  uint32_t start[16][maxheld] = {};
  std::vector<std::string> notes;
  auto add = [&](int ch, int index, uint32_t end) {
    const uint32_t from = start[ch][index];
    for (int i = index + 1; i < held.count(ch); i++) start[ch][i - 1] = start[ch][i];
    const int key = held.release(ch, index);
    notes.push_back(std::to_string(ch + 1) + " " + std::to_string(key) + " " + std::to_string(from) + "-" +
                    std::to_string(end));
  };
  uint32_t last = 0;
  for (const MidiEncoder::Planned& p : events) {
    const FrameEvent& e = p.event;
    last = p.tick;
    if (e.kind == FrameEvent::Kind::noteon && !held.full(e.channel)) {
      start[e.channel][held.count(e.channel)] = p.tick;
      held.hold(e.channel, e.a);
    } else if (e.kind == FrameEvent::Kind::noteoff && held.count(e.channel) > 0) {
      add(e.channel, e.a % held.count(e.channel), p.tick);
    }
  }
  for (int ch = 0; ch < 16; ch++)
    while (held.count(ch) > 0) add(ch, 0, last);
  std::sort(notes.begin(), notes.end());
  return notes;
}

// "11 from 1" for each channel taken for another (channels 1..16).
std::vector<std::string> takenof(const ChannelSpread& spread) {
  std::vector<std::string> taken;
  for (int ch = 0; ch < 16; ch++)
    if (spread.source(ch) >= 0) taken.push_back(std::to_string(ch + 1) + " from " + std::to_string(spread.source(ch) + 1));
  return taken;
}

// A channel's state as a decoder's output leaves it: the set-up block's
// values, then each controller's, the program's and the bend's last value.
using State = std::map<int, int>;
constexpr int programkey = 128, bendkey = 129;
State setupstate(const ChannelSetup& s) { return {{programkey, s.program}, {7, s.volume}, {91, s.reverb}, {93, s.chorus}, {10, s.pan}}; }
void apply(State& state, const FrameEvent& e) {
  if (e.kind == FrameEvent::Kind::control) state[e.a] = e.b;
  if (e.kind == FrameEvent::Kind::program) state[programkey] = e.a;
  if (e.kind == FrameEvent::Kind::pitchbend) state[bendkey] = e.a << 7 | e.b;
}

// Where a channel taken for another is not in that one's state at the end
// of a tick, from the tick of its first note on.
std::vector<std::string> statedifferences(const MidiEncoder& m) {
  const ChannelSpread& spread = m.result().spread;
  State state[16];
  for (int ch = 0; ch < 16; ch++) state[ch] = setupstate(m.setup().channel[ch]);
  bool sounded[16] = {};
  std::vector<std::string> differences;
  const std::vector<MidiEncoder::Planned>& events = m.events();
  for (size_t i = 0; i < events.size(); i++) {
    const FrameEvent& e = events[i].event;
    apply(state[e.channel], e);
    if (e.kind == FrameEvent::Kind::noteon) sounded[e.channel] = true;
    if (i + 1 < events.size() && events[i + 1].tick == events[i].tick) continue;
    for (int ch = 0; ch < 16; ch++)
      if (sounded[ch] && spread.source(ch) >= 0 && state[ch] != state[spread.source(ch)])
        differences.push_back("channel " + std::to_string(ch + 1) + " at tick " + std::to_string(events[i].tick));
  }
  return differences;
}

void chord(SmfWriter& w, int16_t channel, std::vector<int16_t> keys, uint32_t length, uint32_t rest = 0) {
  for (int16_t key : keys) w.noteon(channel, key, 100);
  w.time(length);
  std::reverse(keys.begin(), keys.end());  // the latest first: the spread ones end before the rest
  for (int16_t key : keys) w.noteon(channel, key, 0);
  w.time(rest);
}

// A program on each channel of used: the file then uses them.
void programs(SmfWriter& w, std::vector<int16_t> used) {
  for (int16_t ch : used) w.program(ch, 1);
}

struct SpreadCase {
  const char* name;
  Body body;
  std::vector<std::string> notes;  // as notesof() gives them
  std::vector<std::string> taken;  // as takenof() gives them
  uint32_t spread, fourth, nofree;
};
void PrintTo(const SpreadCase& c, std::ostream* os) { *os << c.name; }

class Spread : public ::testing::TestWithParam<SpreadCase> {};

TEST_P(Spread, PutsFourthNotesOnFreeChannelsThatSoundAsTheirs) {
  const SpreadCase& c = GetParam();
  MidiEncoder m({44100, 2, 16});
  encode(c.body, m);
  const EncodeCounts& counts = m.result().counts;
  EXPECT_EQ(notesof(m.events()), c.notes);
  EXPECT_EQ(takenof(m.result().spread), c.taken);
  EXPECT_EQ(counts.spreadnotes, c.spread);
  EXPECT_EQ(counts.fourthnotes, c.fourth);
  EXPECT_EQ(counts.nofreechannel, c.nofree);
  EXPECT_EQ(counts.notes, c.notes.size());
  EXPECT_EQ(counts.leftout(), uint64_t{c.fourth} + c.nofree);  // what could not be carried still fails --strict
  for (int ch = 0; ch < 16; ch++) {
    const int source = m.result().spread.source(ch);
    if (source < 0) continue;
    EXPECT_EQ(setupstate(m.setup().channel[ch]), setupstate(m.setup().channel[source])) << "channel " << ch + 1;
  }
  EXPECT_EQ(statedifferences(m), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Chords, Spread,
    ::testing::Values(
        SpreadCase{"a_four_note_chord",
                   [](SmfWriter& w) {
                     w.header(0, 0, 768);
                     w.track();
                     chord(w, 0, {60, 64, 67, 72}, 768);
                   },
                   {"1 60 0-768", "1 64 0-768", "1 67 0-768", "2 72 0-768"},
                   {"2 from 1"}, 1, 0, 0},
        // three a channel: the fourth to sixth on the first channel taken, the seventh on a second
        SpreadCase{"a_seven_note_chord",
                   [](SmfWriter& w) {
                     w.header(0, 0, 768);
                     w.track();
                     chord(w, 0, {60, 62, 64, 65, 67, 69, 71}, 768);
                   },
                   {"1 60 0-768", "1 62 0-768", "1 64 0-768", "2 65 0-768", "2 67 0-768", "2 69 0-768",
                    "3 71 0-768"},
                   {"2 from 1", "3 from 1"}, 4, 0, 0},
        // each its own channel; the first one's later overflow goes back onto the one taken for it
        SpreadCase{"two_channels_overflowing",
                   [](SmfWriter& w) {
                     w.header(0, 0, 768);
                     w.track();
                     chord(w, 0, {60, 64, 67, 70}, 100);
                     chord(w, 1, {40, 44, 47, 50}, 100);
                     chord(w, 0, {61, 65, 68, 71, 74}, 100);
                   },
                   {"1 60 0-100", "1 61 200-300", "1 64 0-100", "1 65 200-300", "1 67 0-100", "1 68 200-300",
                    "2 40 100-200", "2 44 100-200", "2 47 100-200", "3 70 0-100", "3 71 200-300", "3 74 200-300",
                    "4 50 100-200"},
                   {"3 from 1", "4 from 2"}, 4, 0, 0},
        // channel 2 is used, if only at the end: it is not free
        SpreadCase{"a_channel_used_later",
                   [](SmfWriter& w) {
                     w.header(0, 0, 768);
                     w.track();
                     chord(w, 0, {60, 64, 67, 72}, 100, 100);
                     w.control(1, 7, 90);
                   },
                   {"1 60 0-100", "1 64 0-100", "1 67 0-100", "3 72 0-100"},
                   {"3 from 1"}, 1, 0, 0},
        // another track's key 72, struck while channel 1's own 72 sounds on
        // channel 2, cannot go there too: its note-off could not be told apart
        SpreadCase{"a_key_the_channel_taken_holds",
                   [](SmfWriter& w) {
                     w.header(1, 0, 768);
                     w.track();
                     chord(w, 0, {60, 64, 67, 72}, 768);
                     w.endtrack();
                     w.track();
                     w.time(100);
                     chord(w, 0, {72}, 100);
                     w.endtrack();
                   },
                   {"1 60 0-768", "1 64 0-768", "1 67 0-768", "2 72 0-768", "3 72 100-200"},
                   {"2 from 1", "3 from 1"}, 2, 0, 0},
        SpreadCase{"no_free_channel_left",
                   [](SmfWriter& w) {
                     w.header(0, 0, 768);
                     w.track();
                     programs(w, {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15});
                     w.control(9, 7, 100);
                     chord(w, 0, {60, 64, 67, 72}, 768);
                   },
                   {"1 60 0-768", "1 64 0-768", "1 67 0-768"}, {}, 0, 0, 1},
        // the percussion channel is free but never taken
        SpreadCase{"past_the_drum_channel",
                   [](SmfWriter& w) {
                     w.header(0, 0, 768);
                     w.track();
                     programs(w, {1, 2, 3, 4, 5, 6, 7, 8});
                     chord(w, 0, {60, 64, 67, 72}, 100);
                   },
                   {"1 60 0-100", "1 64 0-100", "1 67 0-100", "11 72 0-100"},
                   {"11 from 1"}, 1, 0, 0},
        // any other channel would play drum notes as pitched ones
        SpreadCase{"drum_notes_never_spread",
                   [](SmfWriter& w) {
                     w.header(0, 0, 768);
                     w.track();
                     chord(w, 9, {35, 38, 42, 49}, 100);
                   },
                   {"10 35 0-100", "10 38 0-100", "10 42 0-100"}, {}, 0, 1, 0},
        // set-up values, levels and a bend range before the spread note;
        // a bend and a controller while it sounds, and after
        SpreadCase{"controllers_following",
                   [](SmfWriter& w) {
                     w.header(0, 0, 768);
                     w.track();
                     w.program(0, 5);
                     w.volume(0, 90);
                     w.pan(0, 20);
                     w.time(10);
                     w.bank(0, 1);
                     w.program(0, 9);
                     w.control(0, 101, 0);
                     w.control(0, 100, 0);
                     w.control(0, 6, 12);
                     w.modulation(0, 30);
                     w.modulation(0, 40);
                     w.pitchbend(0, 10000);
                     for (int16_t key : {60, 64, 67}) w.noteon(0, key, 100);
                     w.time(90);
                     w.noteon(0, 72, 100);
                     w.time(100);
                     w.pitchbend(0, 8192);
                     w.expression(0, 70);
                     w.time(100);
                     w.noteon(0, 72, 0);
                     w.time(100);
                     w.sustain(0, 127);
                     for (int16_t key : {60, 64, 67}) w.noteon(0, key, 0);
                   },
                   {"1 60 10-400", "1 64 10-400", "1 67 10-400", "2 72 100-300"},
                   {"2 from 1"}, 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The copies are counted apart from the file's own controllers, programs and
// bends: restated when the channel is taken, followed after.
TEST(Spread, CountsTheCopiesApartFromTheFilesEvents) {
  MidiEncoder m({44100, 2, 16});
  encode(
      [](SmfWriter& w) {
        w.header(0, 0, 768);
        w.track();
        w.volume(0, 90);
        w.volume(0, 80);  // restated by its last value
        w.pitchbend(0, 9000);
        for (int16_t key : {60, 64, 67, 72}) w.noteon(0, key, 100);
        w.time(10);
        w.expression(0, 70);  // followed
        w.time(10);
        w.noteon(0, 72, 0);
      },
      m);
  const EncodeCounts& c = m.result().counts;
  EXPECT_EQ(c.controllers, 3u);
  EXPECT_EQ(c.pitchbends, 1u);
  EXPECT_EQ(c.copies, 3u);
  EXPECT_EQ(c.spreadnotes, 1u);
}

// Without spreading the fourth note is left out as it always was.
TEST(Spread, IsOffUnlessAskedFor) {
  TempDir dir;
  const std::string path = dir.file("f.mid", written([](CapturingWriter& w) {
    w.header(0, 0, 768);
    w.track();
    chord(w, 0, {60, 64, 67, 72}, 768);
  }));
  MidiEncoder m({44100, 2, 16});
  FILE* in = std::fopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  ASSERT_TRUE(m.read(in, path.c_str()));
  std::fclose(in);
  EXPECT_EQ(m.result().counts.fourthnotes, 1u);
  EXPECT_EQ(takenof(m.result().spread), std::vector<std::string>());
  EXPECT_EQ(notesof(m.events()), (std::vector<std::string>{"1 60 0-768", "1 64 0-768", "1 67 0-768"}));
}

// The note-offs that name no held note: the decoder would skip them, or
// end another note.
int strayoffs(const std::vector<MidiEncoder::Planned>& events) {
  HeldNotes held;
  int stray = 0;
  for (const MidiEncoder::Planned& p : events) {
    const FrameEvent& e = p.event;
    if (e.kind == FrameEvent::Kind::noteon && !held.full(e.channel)) held.hold(e.channel, e.a);
    if (e.kind != FrameEvent::Kind::noteoff) continue;
    if (e.a < held.count(e.channel)) held.release(e.channel, e.a);
    else stray++;
  }
  return stray;
}

// Every file, good or bad, spread: read to its end or to an error; when
// read, every note-off names a held note, the channels taken are in their
// sources' state (while all events fit), and the recording is written whole.
TEST(SpreadWholeCorpus, EncodesOrFailsCleanly) {
  const std::vector<std::string> files = corpusfiles();
  if (files.empty()) GTEST_SKIP() << "the corpus is not there";
  int spread = 0;
  for (size_t i = 0; i < files.size(); i += corpusstride) {
    const std::string& path = files[i];
    SCOPED_TRACE(path);
    MidiEncoder m({1000, 1, 8});  // small recordings
    m.spread = true;
    m.report = [](const char*, const char*) {};
    FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    const bool read = m.read(in, path.c_str());
    std::fclose(in);
    if (!read) continue;
    EXPECT_EQ(strayoffs(m.events()), 0);
    if (m.events().size() < 65536) {
      EXPECT_EQ(statedifferences(m), std::vector<std::string>());
    }
    if (m.result().counts.spreadnotes > 0) spread++;
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(m.write(out));
    EXPECT_EQ(std::ftell(out), m.result().length);
    std::fclose(out);
  }
  EXPECT_GT(spread, static_cast<int>(20 / corpusstride));
}

std::string text(const std::vector<FrameEvent>& events) {
  std::string s;
  for (const FrameEvent& e : events) {
    if (!s.empty()) s += ", ";
    switch (e.kind) {
      case FrameEvent::Kind::control: s += "c" + std::to_string(e.a) + "=" + std::to_string(e.b); break;
      case FrameEvent::Kind::program: s += "p" + std::to_string(e.a); break;
      case FrameEvent::Kind::pitchbend: s += "b" + std::to_string(e.a << 7 | e.b); break;
      default: s += "?"; break;
    }
  }
  return s;
}

struct RestateCase {
  const char* name;
  std::vector<FrameEvent> history;
  const char* restated;
};
void PrintTo(const RestateCase& c, std::ostream* os) { *os << c.name; }

class Restatement : public ::testing::TestWithParam<RestateCase> {};

TEST_P(Restatement, KeepsLastLevelsAndWhatActsOnWhatCameBefore) {
  EXPECT_EQ(text(restatement(GetParam().history)), GetParam().restated);
}

using E = FrameEvent;
INSTANTIATE_TEST_SUITE_P(
    Histories, Restatement,
    ::testing::Values(
        RestateCase{"nothing", {}, ""},
        RestateCase{"levels_by_their_last_values_in_their_order",
                    {E::control(0, 7, 90), E::control(0, 1, 5), E::control(0, 7, 80), E::pitchbend(0, 100),
                     E::pitchbend(0, 9000), E::program(0, 3), E::program(0, 4)},
                    "c1=5, c7=80, b9000, p4"},
        // the second bank select must not move before the program that took the first
        RestateCase{"a_bank_and_its_program",
                    {E::control(0, 0, 1), E::program(0, 5), E::control(0, 0, 2)},
                    "c0=1, p5, c0=2"},
        RestateCase{"a_parameter_set_then_deselected",
                    {E::control(0, 101, 0), E::control(0, 100, 0), E::control(0, 6, 12), E::control(0, 101, 127),
                     E::control(0, 100, 127)},
                    "c101=0, c100=0, c6=12, c101=127, c100=127"},
        RestateCase{"a_reset_of_all_controllers_after_a_level",
                    {E::control(0, 1, 50), E::control(0, 121, 0), E::control(0, 11, 90), E::control(0, 121, 0)},
                    "c1=50, c121=0, c11=90, c121=0"},
        RestateCase{"notes_and_rests_are_no_state",
                    {E::noteon(0, 60, 100), E::none(), E::control(0, 64, 127), E::noteoff(0, 0)},
                    "c64=127"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
