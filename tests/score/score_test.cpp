// SmfScore on small fixtures: how notes are paired and ended, the one note
// order, the kinds kept apart (F0 and F7 system exclusive, a time
// signature's bytes, the pitch-bend-range sequence as its three control
// changes), problems with their place, the ways in, and a written score
// of every kind that loads back the same.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <notaflux/smfnotes.h>
#include <notaflux/smfscore.h>
#include <notaflux/smfwriter.h>

#include "hex.h"
#include "scorediff.h"
#include "tempfile.h"

namespace {

Bytes be32(uint32_t v) {
  return Bytes{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
               static_cast<uint8_t>(v)};
}

// A format 1 file at 96 ticks per quarter note with one track per body.
Bytes smf(const std::vector<std::string>& bodies) {
  Bytes file = unhex("4D 54 68 64 00 00 00 06 00 01") +
               Bytes{0, static_cast<uint8_t>(bodies.size())} + unhex("00 60");
  for (const std::string& body : bodies) {
    Bytes events = unhex(body);
    file = file + unhex("4D 54 72 6B") + be32(static_cast<uint32_t>(events.size())) + events;
  }
  return file;
}

SmfScore loaded(const Bytes& file) {
  SmfScore score;
  score.load(file.data(), file.size());
  return score;
}

// "channel key velocity start-end off" per note; off is the note-off's
// velocity, or - when no note-off ended it.
std::vector<std::string> notes(const SmfTrack& t) {
  std::vector<std::string> out;
  const SmfNoteColumns& n = t.notes;
  for (size_t i = 0; i < n.size(); ++i)
    out.push_back(std::to_string(n.channel[i]) + " " + std::to_string(n.key[i]) + " " + std::to_string(n.velocity[i]) +
                  " " + std::to_string(n.starttick[i]) + "-" + std::to_string(n.endtick[i]) + " " +
                  (n.offvelocity[i] < 0 ? std::string("-") : std::to_string(n.offvelocity[i])));
  return out;
}

struct PairingCase {
  const char* name;
  const char* body;
  std::vector<std::string> notes;
  size_t strays;  // note-offs that ended nothing
};

void PrintTo(const PairingCase& c, std::ostream* os) { *os << c.name; }

class Pairing : public ::testing::TestWithParam<PairingCase> {};

TEST_P(Pairing, EndsEachNoteAsTheLibraryPairs) {
  const PairingCase& c = GetParam();
  SmfScore score = loaded(smf({c.body}));
  ASSERT_EQ(score.tracks().size(), 1u);
  EXPECT_EQ(notes(score.tracks()[0]), c.notes);
  EXPECT_EQ(score.tracks()[0].offs.size(), c.strays);
}

INSTANTIATE_TEST_SUITE_P(
    Score, Pairing,
    ::testing::Values(
        PairingCase{"off_ends_the_note", "00 90 3C 40  60 80 3C 20  00 FF 2F 00", {"0 60 64 0-96 32"}, 0},
        PairingCase{"velocity_0_under_running_status_is_an_off", "00 90 3C 40  10 3C 00  00 FF 2F 00",
                    {"0 60 64 0-16 0"}, 0},
        PairingCase{"struck_again_ends_the_note_before", "00 90 3C 40  10 90 3C 50  10 80 3C 00  00 FF 2F 00",
                    {"0 60 64 0-16 -", "0 60 80 16-32 0"}, 0},
        PairingCase{"off_then_on_at_one_tick", "00 90 3C 40  10 80 3C 00  00 90 3C 41  10 80 3C 00",
                    {"0 60 64 0-16 0", "0 60 65 16-32 0"}, 0},
        PairingCase{"on_then_off_at_one_tick", "00 90 3C 40  10 90 3C 41  00 80 3C 00",
                    {"0 60 64 0-16 -", "0 60 65 16-16 0"}, 0},
        PairingCase{"sounding_at_end_of_track_ends_there", "00 90 3C 40  30 FF 2F 00", {"0 60 64 0-48 -"}, 0},
        // without an end-of-track event: at the last note event, not at
        // the program change after it
        PairingCase{"no_end_of_track_ends_at_last_note_event", "00 90 3C 40  10 90 3E 40  20 C0 05",
                    {"0 60 64 0-16 -", "0 62 64 16-16 -"}, 0},
        PairingCase{"per_channel", "00 90 3C 40  00 91 3C 40  10 80 3C 00",
                    {"0 60 64 0-16 0", "1 60 64 0-16 -"}, 0},
        PairingCase{"off_of_a_silent_key_is_kept", "00 80 3C 40  00 90 3D 40  10 80 3D 00", {"0 61 64 0-16 0"}, 1},
        PairingCase{"end_of_track_before_garbage_ends_notes", "00 90 3C 40  10 FF 2F 00  10 80 3C 00",
                    {"0 60 64 0-16 -"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReadingCase {
  const char* name;
  std::vector<std::string> bodies;
};

void PrintTo(const ReadingCase& c, std::ostream* os) { *os << c.name; }

class ReadsAsTheReader : public ::testing::TestWithParam<ReadingCase> {};

// Each fixture read both ways: the walk of the callback reader and the
// score must log the same events, problems and places.
TEST_P(ReadsAsTheReader, EventsProblemsAndPlaces) {
  Bytes file = smf(GetParam().bodies);
  SmfScore score = loaded(file);
  EXPECT_EQ(scorediff::firstdifference(scorediff::walklog(file.data(), file.size()), scorediff::scorelog(score)), "");
}

// A text event longer than the reader's window, which the reader leaves in
// the file.
std::string longtext() {
  std::string body = "00 FF 01 88 4C";  // 1100 bytes
  for (int i = 0; i < 1100; ++i) body += " 41";
  return body + " 00 FF 2F 00";
}

INSTANTIATE_TEST_SUITE_P(
    Score, ReadsAsTheReader,
    ::testing::Values(
        ReadingCase{"song_position_of_high_bytes", {"00 F2 81 FF  00 F3 90  00 FF 2F 00"}},
        ReadingCase{"pause_of_a_large_delta", {"00 90 3C 40  88 80 80 00 80 3C 00  00 FF 2F 00"}},
        ReadingCase{"pause_of_an_hour_at_the_tempo", {"00 90 3C 40  C0 80 00 80 3C 00  00 FF 2F 00"}},
        ReadingCase{"running_status_across_meta_and_sysex", {"00 90 3C 40  00 FF 01 01 41  00 F0 01 F7  10 3C 00"}},
        ReadingCase{"garbage_after_end_of_track", {"00 FF 2F 00  00 90 3C 40"}},
        ReadingCase{"sysex_without_end", {"00 F0 05 01 02 03"}},
        ReadingCase{"undefined_status", {"00 F1 00"}},
        ReadingCase{"data_byte_first", {"00 3C 40"}},
        ReadingCase{"meta_past_the_end_of_the_file", {"00 FF 01 10 41"}},
        ReadingCase{"bend_range_sequence_past_the_chunk", {"00 B0 65 00", "00 B0 64 00 00 B0 06 0C"}},
        ReadingCase{"text_longer_than_the_window", {longtext()}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScorePairer, EndsWhatStillSoundsInChannelThenKeyOrder) {
  SmfNotePairer pairer;
  SmfNotePairer::Sounding ended;
  EXPECT_FALSE(pairer.noteon(3, 10, {0, 1, 64}, &ended));
  EXPECT_FALSE(pairer.noteon(0, 200, {0, 2, 64}, &ended));
  EXPECT_FALSE(pairer.noteon(0, 5, {0, 3, 64}, &ended));
  EXPECT_TRUE(pairer.noteon(3, 10, {4, 4, 65}, &ended));
  EXPECT_EQ(ended.id, 1u);
  std::vector<uint32_t> order;
  pairer.endall([&](int16_t, int16_t, const SmfNotePairer::Sounding& s) { order.push_back(s.id); });
  EXPECT_EQ(order, (std::vector<uint32_t>{3, 2, 4}));
  EXPECT_TRUE(pairer.empty());
  EXPECT_FALSE(pairer.noteoff(3, 10, &ended));
}

TEST(ScoreNoteOrder, BreaksTiesByEndTickThenVelocity) {
  // Notes that a key struck again at one tick begins: equal but for their
  // ends and velocities.
  SmfNote later{1, 0, 60, 64, 16, 32, 0, 0}, sooner{1, 0, 60, 64, 16, 16, 0, 0}, softer{1, 0, 60, 10, 16, 16, 0, 0};
  std::vector<SmfNote> notes{later, sooner, softer};
  std::sort(notes.begin(), notes.end(), notebefore);
  EXPECT_EQ(notes[0].velocity, 10);
  EXPECT_EQ(notes[1].velocity, 64);
  EXPECT_EQ(notes[1].endtick, 16u);
  EXPECT_EQ(notes[2].endtick, 32u);
}

TEST(ScoreKinds, KeepsSysexFormsApartWithTheirBytes) {
  SmfScore score = loaded(smf({"00 F0 04 7E 7F 09 F7  00 F7 02 01 F7  00 F0 01 02 F7"}));
  const SmfTrack& t = score.tracks()[0];
  ASSERT_EQ(t.sysex.size(), 3u);
  EXPECT_EQ(t.sysex.kind, (std::vector<uint8_t>{0xF0, 0xF7, 0xF0}));
  EXPECT_EQ(hex(t.data(t.sysex, 0), t.sysex.length[0]), "7E 7F 09 F7");
  EXPECT_EQ(hex(t.data(t.sysex, 1), t.sysex.length[1]), "01 F7");
  // no length field that checks out: the data run to the first F7
  EXPECT_EQ(hex(t.data(t.sysex, 2), t.sysex.length[2]), "01 02 F7");
}

TEST(ScoreKinds, KeepsTheTimeSignatureBytesAndTheRpnSequenceAsControls) {
  SmfScore score = loaded(smf({"00 FF 58 04 06 03 18 08  00 FF 58 04 04 11 18 08  05 B0 65 00 00 B0 64 00 00 B0 06 0C"}));
  const SmfTrack& t = score.tracks()[0];
  ASSERT_EQ(t.timesigs.size(), 2u);
  EXPECT_EQ(t.timesigs.numerator[0], 6);
  EXPECT_EQ(t.timesigs.denominator(0), 8);
  EXPECT_EQ(t.timesigs.exponent[1], 0x11);
  EXPECT_EQ(t.timesigs.denominator(1), 0);  // 1 << 17 leaves 16 bits
  ASSERT_EQ(t.controls.size(), 3u);
  EXPECT_EQ(t.controls.first, (std::vector<uint8_t>{101, 100, 6}));
  EXPECT_EQ(t.controls.second, (std::vector<uint8_t>{0, 0, 12}));
  EXPECT_EQ(t.controls.tick, (std::vector<uint32_t>{5, 5, 5}));
  EXPECT_EQ(t.controls.order, (std::vector<uint32_t>{2, 3, 4}));
}

TEST(ScoreProblems, KeepWhatWasReadBeforeAnErrorWithItsPlace) {
  // The second track is cut inside a note-on's data.
  Bytes file = smf({"00 90 3C 40  60 FF 2F 00", "00 C0 05  10 90 3C 40  20 90 3E"});
  file.resize(file.size() - 1);
  SmfScore score;
  EXPECT_EQ(score.load(file.data(), file.size()), 0);
  EXPECT_FALSE(score.complete());
  ASSERT_EQ(score.tracks().size(), 2u);
  EXPECT_TRUE(score.tracks()[0].complete);
  EXPECT_FALSE(score.tracks()[1].complete);
  EXPECT_EQ(notes(score.tracks()[1]), (std::vector<std::string>{"0 60 64 16-16 -"}));
  ASSERT_NE(score.firsterror(), nullptr);
  EXPECT_EQ(score.firsterror()->text, "unexpected end of file");
  EXPECT_EQ(score.firsterror()->track, 2);
  EXPECT_EQ(score.firsterror()->tick, 48u);
}

TEST(ScoreProblems, CannotOpenSaysWhy) {
  TempDir dir;
  SmfScore score;
  std::string missing = dir.path("missing.mid");
  EXPECT_EQ(score.load(missing.c_str()), 0);
  ASSERT_EQ(score.problems().size(), 1u);
  EXPECT_EQ(score.problems()[0].text, "cannot open " + missing + ": No such file or directory");
  EXPECT_EQ(score.load(dir.dir().c_str()), 0);
  EXPECT_EQ(score.problems()[0].text, "cannot open " + dir.dir() + ": Is a directory");
  EXPECT_FALSE(score.found());
}

TEST(ScoreLoad, ReadsAPathAsTheBytesInMemory) {
  TempDir dir;
  Bytes file = smf({"00 FF 51 03 07 A1 20  00 90 3C 40  60 80 3C 00  00 FF 2F 00"});
  std::string path = dir.file("one.mid", file);
  SmfScore frompath, frommemory;
  EXPECT_EQ(frompath.load(path.c_str()), 1);
  EXPECT_EQ(frommemory.load(file.data(), file.size()), 1);
  EXPECT_EQ(scorediff::scorelog(frompath), scorediff::scorelog(frommemory));
}

TEST(ScoreLoad, ReadsAPipeToItsEnd) {
  TempDir dir;
  // Larger than a pipe's buffer, so that the writer waits for the reading.
  std::string body;
  for (int i = 0; i < 30000; ++i) body += " 00 90 3C 40 10 80 3C 00";
  Bytes file = smf({body});
  std::string fifo = dir.path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { writefilebytes(fifo, file); });
  SmfScore frompipe;
  int ok = frompipe.load(fifo.c_str());
  writer.join();
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(scorediff::scorelog(frompipe), scorediff::scorelog(loaded(file)));
}

TEST(ScoreTimes, FollowTheTempoChangesOfEveryTrack) {
  // 96 ticks per quarter: 500000 µs for the first 96 ticks, then 250000.
  SmfScore score = loaded(smf({"00 FF 51 03 07 A1 20  60 FF 51 03 03 D0 90  00 FF 2F 00",
                               "00 90 3C 40  81 40 80 3C 00  00 B0 07 64"}));
  score.settimes();
  const SmfTrack& t = score.tracks()[1];
  EXPECT_EQ(t.notes.startmicros, (std::vector<uint64_t>{0}));
  EXPECT_EQ(t.notes.endmicros, (std::vector<uint64_t>{750000}));  // 96 ticks at 500000, 96 at 250000
  EXPECT_EQ(t.controls.micros, (std::vector<uint64_t>{750000}));
}

// A score large enough for settimes() to make its memory present from a
// second thread: the same times with the helper as without, each the
// tempo map's, and the same again when computed a second time.
TEST(ScoreTimes, AreTheTempoMapsWithAndWithoutThePageHelper) {
  std::string body = "00 FF 51 03 07 A1 20";
  for (int i = 0; i < 64; ++i) body += " 00 90 3C 40 07 80 3C 00 05 B0 07 64";
  body += " 00 FF 51 03 03 D0 90";
  Bytes events = unhex(body);
  Bytes many;
  for (int i = 0; i < 5000; ++i) many.insert(many.end(), events.begin(), events.end());  // 5.5 MB of times
  Bytes file =
      unhex("4D 54 68 64 00 00 00 06 00 01 00 01 00 60  4D 54 72 6B") + be32(static_cast<uint32_t>(many.size())) + many;
  std::vector<std::vector<uint64_t>> times[2];
  for (int helper = 0; helper < 2; ++helper) {
    SmfScore score = loaded(file);
    ASSERT_EQ(score.tracks().size(), 1u);
    score.setpagehelper(helper == 1);
    for (int twice = 0; twice < 2; ++twice) score.settimes();
    const SmfTrack& t = score.tracks()[0];
    ASSERT_EQ(t.notes.size(), 320000u);
    for (size_t i = 0; i < t.notes.size(); i += 997) {
      EXPECT_EQ(t.notes.startmicros[i], score.tempomap().micros(t.notes.starttick[i], 1));
      EXPECT_EQ(t.notes.endmicros[i], score.tempomap().micros(t.notes.endtick[i], 1));
    }
    times[helper] = {t.notes.startmicros, t.notes.endmicros, t.controls.micros, t.tempos.micros};
  }
  EXPECT_TRUE(times[0] == times[1]);
}

// Every kind, with data bytes above 127, a pitch bend above 14 bits, both
// system-exclusive forms and no end-of-track event at the end.
TEST(ScoreWrite, WritesEveryKindBackAsRead) {
  Bytes file = smf({"00 FF 03 04 6E 61 6D 65  00 FF 58 04 03 02 18 08  00 FF 59 02 FD 01  00 FF 51 03 07 A1 20"
                    "  00 FF 00 02 00 07  00 FF 7F 03 01 02 03  00 F0 03 7E 7F F7  00 F7 02 01 F7"
                    "  00 90 3C 90  10 80 3C 20  00 80 3D 05  00 A0 3C 10  00 B0 07 FF  00 C0 85  00 D0 22"
                    "  00 E0 7F FF  00 E0 00 40  00 F2 01 02  00 F3 04  00 F8  00 FF 2F 00  05 90 40 40"});
  SmfScore score = loaded(file);
  ASSERT_TRUE(score.complete());
  TempDir dir;
  std::string copy = dir.path("copy.mid");
  {
    SmfWriter w(copy.c_str());
    score.write(w);
  }
  SmfScore again;
  again.load(copy.c_str());
  std::vector<std::string> before = scorediff::scorelog(score), after = scorediff::scorelog(again);
  auto eventsonly = [](std::vector<std::string> log) {
    log.erase(std::remove_if(log.begin(), log.end(),
                             [](const std::string& l) { return l.compare(0, 6, "track ") == 0; }),
              log.end());
    return log;
  };
  EXPECT_EQ(eventsonly(before), eventsonly(after));
  EXPECT_EQ(again.tracks()[0].sysex.kind, (std::vector<uint8_t>{0xF0, 0xF7}));
}

}  // namespace
