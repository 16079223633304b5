// The copier end to end: an input file read through SmfCopier into an
// SmfWriter, the output compared byte for byte and as the recording
// reader's log of it.
#include <gtest/gtest.h>
#include <notaflux/smfcopier.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hex.h"
#include "recording.h"
#include "sampling.h"
#include "smfcheck.h"
#include "tempfile.h"
#include "writercapture.h"

namespace {

using Log = std::vector<std::string>;

class QuietCopier : public SmfCopier {
public:
  QuietCopier(const char* name, int16_t mode) : SmfCopier(name, nullptr, mode) {}
  void error(const char* text) override { log.push_back(std::string("error ") + text); }
  void warning(const char* text) override { log.push_back(std::string("warning ") + text); }
  Log log;
};

struct Copy {
  Bytes out;
  int result = -1;
  Log log;  // the copier's errors and warnings, then the writer's
};

// Copies input through a fresh copier (set up by setup before setdest) into
// a fresh writer, and returns the completed output file.
Copy copy(const Bytes& input, const std::function<void(SmfCopier&)>& setup = nullptr,
          int16_t mode = SmfStream::readwindow) {
  TempDir dir;
  std::string in = dir.file("in.mid", input);
  std::string out = dir.path("out.mid");
  Copy result;
  {
    CapturingWriter writer(out.c_str());
    QuietCopier copier(in.c_str(), mode);
    if (setup) setup(copier);
    copier.setdest(&writer);
    result.result = copier.readfile();
    writer.finish();
    result.log = copier.log;
    result.log.insert(result.log.end(), writer.log.begin(), writer.log.end());
  }
  result.out = readfilebytes(out);
  return result;
}

// The recording reader's log of a file, without progress, ending with
// what readfile returned.
Log readlog(const Bytes& file, uint16_t options = 0) {
  TempDir dir;
  std::string path = dir.file("read.mid", file);
  RecordingReader reader(path.c_str());
  reader.logprogress = false;
  reader.options_ = options;
  int result = reader.readfile();
  reader.log.push_back("readfile " + std::to_string(result));
  return reader.log;
}

// What readfile returns for a file, read without callbacks.
int reads(const Bytes& file) {
  class Quiet : public SmfReader {
  public:
    explicit Quiet(const char* name) : SmfReader(name) {}
    void error(const char*) override {}
    void warning(const char*) override {}
  };
  TempDir dir;
  std::string path = dir.file("read.mid", file);
  Quiet reader(path.c_str());
  return reader.readfile();
}

Bytes be(uint32_t value, int n) {
  Bytes out;
  for (int i = n - 1; i >= 0; i--) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

Bytes mtrk(const Bytes& events) { return unhex("4D 54 72 6B") + be(static_cast<uint32_t>(events.size()), 4) + events; }

// A file of division 96 with one track per body (hex).
Bytes smf(int16_t format, const std::vector<Bytes>& bodies) {
  Bytes out = unhex("4D 54 68 64 00 00 00 06") + be(static_cast<uint16_t>(format), 2) +
              be(static_cast<uint16_t>(bodies.size()), 2) + be(96, 2);
  for (const Bytes& body : bodies) out = out + mtrk(body);
  return out;
}

Bytes onetrack(const std::string& events) { return smf(0, {unhex(events)}); }

// The data of track n (from 1) of a file: the bytes after its chunk header.
Bytes trackdata(const Bytes& file, int n) {
  size_t pos = 0;
  for (int chunk = 0; pos + 8 <= file.size(); ++chunk) {
    uint32_t length = 0;
    for (int i = 4; i < 8; ++i) length = length << 8 | file[pos + i];
    size_t data = pos + 8;
    if (chunk == n) return Bytes(file.begin() + data, file.begin() + std::min(file.size(), data + length));
    pos = data + length;
  }
  return {};
}

Bytes repeat(uint8_t byte, size_t n) { return Bytes(n, byte); }

Bytes varlen(uint32_t value) {
  Bytes out{static_cast<uint8_t>(value & 0x7F)};
  while (value >>= 7) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
  return out;
}

bool contains(const Log& log, const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); }

// A format 1 file of three tracks with every kind of event, written by the
// writer itself, so that its copy must be the same bytes.
Bytes threetracks() {
  static const uint8_t message[2] = {0x43, 0x10};
  static const uint8_t data[3] = {1, 2, 3};
  return written([](CapturingWriter& w) {
    w.header(1, 0, 96);
    w.track();
    w.seqnumber(1);
    w.text(3, 5, "Tempo");
    w.tempo(500000);
    w.timesig(6, 8, 24, 8);
    w.keysig(-3, 1);
    w.smpteoffset(1, 10, 20, 30, 12, 0);
    w.time(96);
    w.tempo(400000);
    w.time(10);
    w.track();
    w.channelprefix(0);
    w.port(1);
    w.program(0, 5);
    w.volume(0, 100);
    w.bendrange(0, 12);
    w.noteon(0, 60, 100);
    w.time(48);
    w.noteon(0, 64, 90);
    w.time(48);
    w.noteoff(0, 60, 0);
    w.noteoff(0, 64, 0);
    w.pitchbend(0, 8292);
    w.aftertouch(0, 40);
    w.polyaftertouch(0, 64, 30);
    w.control(0, 16, 3);
    w.sustain(0, 127);
    w.time(5);
    w.track();
    w.gmon();
    w.gsreset();
    w.gsexit();
    w.xgon();
    w.sysex(2, message);
    w.songposition(300);
    w.songselect(2);
    w.tunerequest();
    w.timingclock();
    w.songstart();
    w.songcontinue();
    w.songstop();
    w.activesensing();
    w.meta(0x7F, 3, data);
    w.noteon(9, 36, 100);
    w.time(24);
    w.noteoff(9, 36, 64);
  });
}

TEST(Copier, FormatOneFileWithThreeTracksCopiesToTheSameFile) {
  Bytes input = threetracks();
  Copy c = copy(input);
  EXPECT_EQ(c.result, 1);
  EXPECT_TRUE(c.log.empty()) << c.log.front();
  EXPECT_EQ(hex(c.out), hex(input));
  Log in = readlog(input), out = readlog(c.out);
  EXPECT_EQ(out, in);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front(), "header 1 3 96");
}

TEST(Copier, FormatOneFileWithThreeTracksWrittenByHandReadsBackAlike) {
  // Running status on controllers and pitch bends, a delta written in two
  // bytes, a sysex begun with F7 and one without a length field: the copy
  // is written canonically, so only the track lengths may differ.
  Bytes input =
      smf(1, {unhex("00 FF 51 03 07 A1 20 | 80 40 FF 58 04 03 02 18 08 | 83 60 FF 51 03 06 1A 80 | 00 FF 2F 00"),
              unhex("00 C1 05 | 00 B1 07 64 | 10 0A 40 | 00 E1 00 40 | 08 10 40 | 00 91 3C 64"
                    "| 30 3C 00 | 00 F7 03 43 10 F7 | 00 FF 2F 00"),
              unhex("00 F0 41 10 42 12 40 00 7F 00 41 F7 | 00 99 24 64 | 60 89 24 40 | 00 FF 2F 00")});
  Copy c = copy(input);
  EXPECT_EQ(c.result, 1);
  Log in = readlog(input), out = readlog(c.out);
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i].rfind("track ", 0) == 0) continue;
    EXPECT_EQ(out[i], in[i]) << "line " << i;
  }
  EXPECT_EQ(out.front(), "header 1 3 96");
  EXPECT_TRUE(contains(out, "gsreset"));
  EXPECT_TRUE(contains(out, "sysex 3 43 10 F7"));
}

TEST(Copier, TrackCountIsTheNumberOfTracksWritten) {
  // The header states 3 tracks; the file ends after the second.
  Bytes input = unhex("4D 54 68 64 00 00 00 06 00 01 00 03 00 60") + mtrk(unhex("00 C0 05")) + mtrk(unhex("00 C1 06"));
  Copy c = copy(input);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(hex(Bytes(c.out.begin(), c.out.begin() + 14)), "4D 54 68 64 00 00 00 06 00 01 00 02 00 60");
  EXPECT_EQ(hex(trackdata(c.out, 2)), "00 C1 06 00 FF 2F 00");
  EXPECT_EQ(readlog(c.out).back(), "readfile 1");
}

TEST(Copier, HeaderKeepsItsLengthAndExtraBytes) {
  Bytes input = unhex(
      "4D 54 68 64 00 00 00 0A 00 01 00 01 00 60 | AA BB CC DD"
      "| 4D 54 72 6B 00 00 00 08 00 90 3C 64 00 FF 2F 00");
  Copy c = copy(input);
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(hex(c.out), hex(input));
  ASSERT_GE(c.out.size(), 22u);
  EXPECT_EQ(hex(Bytes(c.out.begin() + 18, c.out.begin() + 22)), "4D 54 72 6B");  // "MTrk"
}

TEST(Copier, HeaderCutShortCopiesTheBytesThereAndCountsOnlyThem) {
  // The header announces 4 extra bytes; the file holds 2 of them.
  Copy c = copy(unhex("4D 54 68 64 00 00 00 0A 00 00 00 00 00 60 | AA BB"));
  EXPECT_EQ(c.result, 0);
  EXPECT_TRUE(contains(c.log, "error unexpected end of file"));
  EXPECT_EQ(hex(c.out), "4D 54 68 64 00 00 00 08 00 00 00 00 00 60 AA BB");
  EXPECT_EQ(readlog(c.out), (Log{"header 0 0 96", "endfile", "readfile 1"}));
}

// ---- the channel table ----

TEST(Copier, MappedChannelCarriesEveryChannelMessageAndThePrefix) {
  std::string in =
      "00 90 3C 64 | 00 80 3C 40 | 00 A0 3C 20 | 00 C0 05 | 00 D0 30 | 00 E0 00 40 | 00 FF 20 01 00"
      "| 00 91 3C 64";
  std::string out =
      "00 95 3C 64 | 00 85 3C 40 | 00 A5 3C 20 | 00 C5 05 | 00 D5 30 | 00 E5 00 40 | 00 FF 20 01 05"
      "| 00 91 3C 64";
  Bytes input = unhex(in), expected = unhex(out);
  // Every controller with a callback of its own (101 with a value that is
  // not the start of a pitch-bend range), and one without.
  for (uint8_t controller : {0, 1, 2, 4, 5, 6, 7, 10, 11, 32, 64, 91, 93, 96, 97, 100, 101, 16}) {
    input = input + Bytes{0x00, 0xB0, controller, 0x11};
    expected = expected + Bytes{0x00, 0xB5, controller, 0x11};
  }
  Copy c = copy(smf(0, {input}), [](SmfCopier& copier) { copier.mapchannel(0, 5); });
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(hex(trackdata(c.out, 1)), hex(expected + unhex("00 FF 2F 00")));
}

TEST(Copier, IgnoredChannelIsDroppedAndItsTimeGoesToTheNextEvent) {
  Copy c = copy(onetrack("00 90 3C 64 | 10 99 24 64 | 10 C9 05 | 10 B9 07 64 | 10 89 24 00 | 10 80 3C 00"
                         "| 20 99 26 64"),
                [](SmfCopier& copier) { copier.ignorechannel(9); });
  EXPECT_EQ(c.result, 1);
  // 0x50 ticks before the note-off; the last 0x20 end the track. The
  // note-off follows a note-on, so it is written as one of velocity 0
  // under running status.
  EXPECT_EQ(hex(trackdata(c.out, 1)), "00 90 3C 64 50 3C 00 20 FF 2F 00");
}

TEST(Copier, TwoChannelsSwap) {
  Copy c =
      copy(onetrack("00 91 3C 64 | 00 92 3E 64 | 00 B1 07 10 | 00 B2 07 20 | 00 FF 20 01 01"), [](SmfCopier& copier) {
        copier.mapchannel(1, 2);
        copier.mapchannel(2, 1);
      });
  EXPECT_EQ(hex(trackdata(c.out, 1)), "00 92 3C 64 00 91 3E 64 00 B2 07 10 00 B1 07 20 00 FF 20 01 02 00 FF 2F 00");
}

TEST(Copier, RawNotesBypassTheTable) {
  Copy c = copy(onetrack("00 90 3C 64 | 00 91 3C 64 | 00 B0 07 64 | 00 B1 07 64 | 00 80 3C 00"), [](SmfCopier& copier) {
    copier.options_ = SmfReader::rawnote;
    copier.mapchannel(0, 5);
    copier.ignorechannel(1);
  });
  EXPECT_EQ(hex(trackdata(c.out, 1)), "00 90 3C 64 00 91 3C 64 00 B5 07 64 00 80 3C 00 00 FF 2F 00");
}

TEST(Copier, ChannelPrefixOutsideTheTableIsKept) {
  Copy c = copy(onetrack("00 FF 20 01 00 | 00 FF 20 01 09 | 00 FF 20 01 10 | 00 FF 20 01 7F"), [](SmfCopier& copier) {
    copier.mapchannel(0, 5);
    copier.ignorechannel(9);
  });
  EXPECT_EQ(hex(trackdata(c.out, 1)), "00 FF 20 01 05 00 FF 20 01 10 00 FF 20 01 7F 00 FF 2F 00");
}

TEST(Copier, PitchBendRangeComesOutAsThreeFullControlChangesOnTheMappedChannel) {
  const char* expected = "30 B3 65 00 00 B3 64 00 00 B3 06 0C 00 FF 2F 00";
  struct Case {
    const char* name;
    const char* input;
  } cases[] = {
      {"recognised as a range", "30 B1 65 00 00 B1 64 00 00 B1 06 0C"},
      {"under running status: three messages", "30 B1 65 00 00 64 00 00 06 0C"},
  };
  for (const Case& k : cases) {
    Copy c = copy(onetrack(k.input), [](SmfCopier& copier) { copier.mapchannel(1, 3); });
    EXPECT_EQ(hex(trackdata(c.out, 1)), expected) << k.name;
  }
}

// ---- what the copy writes for each input ----

struct Conversion {
  const char* name;
  uint16_t options;
  const char* input;   // one track's events
  const char* output;  // the copied track's events, end of track included
  bool readsalike = true;  // false where the copy mends what it read
};

void PrintTo(const Conversion& c, std::ostream* os) { *os << c.name; }

class Converts : public testing::TestWithParam<Conversion> {};

TEST_P(Converts, TrackAsExpectedAndReadsBackAlike) {
  const Conversion& k = GetParam();
  Bytes input = onetrack(k.input);
  Copy c = copy(input, [&](SmfCopier& copier) { copier.options_ = k.options; });
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(hex(trackdata(c.out, 1)), hex(unhex(k.output)));
  if (!k.readsalike) return;
  // The copy reads back as the same events (the input's end-of-track
  // events aside, which the writer's own replace).
  Log in = readlog(input, k.options), out = readlog(c.out, k.options);
  auto dropped = [](const std::string& line) {
    return line.rfind("track ", 0) == 0 || line.rfind("time ", 0) == 0 || line == "endoftrack" ||
           line == "event FF 2 2F 00" || line.find("garbage") != std::string::npos;
  };
  in.erase(std::remove_if(in.begin(), in.end(), dropped), in.end());
  out.erase(std::remove_if(out.begin(), out.end(), dropped), out.end());
  EXPECT_EQ(out, in);
}

INSTANTIATE_TEST_SUITE_P(
    Copier, Converts,
    testing::Values(
        Conversion{"gs_reset_of_another_device", 0, "00 F0 0A 41 13 42 12 40 00 7F 00 41 F7 | 00 FF 2F 00",
                   "00 F0 0A 41 10 42 12 40 00 7F 00 41 F7 00 FF 2F 00"},
        Conversion{"gm_on_without_length_field", 0, "00 F0 7E 7F 09 01 F7 | 00 FF 2F 00",
                   "00 F0 05 7E 7F 09 01 F7 00 FF 2F 00"},
        Conversion{"plain_sysex_keeps_the_device", SmfReader::plainsysex,
                   "00 F0 0A 41 13 42 12 40 00 7F 00 41 F7 | 00 FF 2F 00",
                   "00 F0 0A 41 13 42 12 40 00 7F 00 41 F7 00 FF 2F 00"},
        Conversion{"sysex_begun_with_f7", 0, "00 F7 03 43 10 F7 | 00 FF 2F 00", "00 F0 03 43 10 F7 00 FF 2F 00"},
        Conversion{"sysex_with_an_f7_inside_its_length", 0, "00 F0 05 01 F7 02 03 F7 | 00 FF 2F 00",
                   "00 F0 05 01 F7 02 03 F7 00 FF 2F 00"},
        Conversion{"sysex_whose_data_begin_with_f0", 0, "00 F0 03 F0 01 F7 | 00 FF 2F 00",
                   "00 F0 03 F0 01 F7 00 FF 2F 00"},
        Conversion{"raw_sysex_with_an_f7_inside", SmfReader::rawsystem | SmfReader::plainsysex,
                   "00 F0 05 01 F7 02 03 F7 | 00 FF 2F 00", "00 F0 05 01 F7 02 03 F7 00 FF 2F 00"},
        Conversion{"end_of_track_inside_is_left_out", 0, "00 90 3C 64 | 10 FF 2F 00 | 05 80 3C 00",
                   "00 90 3C 64 15 3C 00 00 FF 2F 00"},
        Conversion{"raw_end_of_track_inside_is_left_out", SmfReader::rawsystem,
                   "00 90 3C 64 | 10 FF 2F 00 | 05 80 3C 00", "00 90 3C 64 15 3C 00 00 FF 2F 00"},
        Conversion{"time_after_the_last_event_ends_the_track", 0, "00 90 3C 64 | 60 FF 2F 00",
                   "00 90 3C 64 60 FF 2F 00"},
        Conversion{"text_keeps_type_and_bytes", 0, "00 FF 03 05 48 65 6C 6C 6F | 00 FF 09 01 41",
                   "00 FF 03 05 48 65 6C 6C 6F 00 FF 09 01 41 00 FF 2F 00"},
        Conversion{"invalid_key_signature_as_read", 0, "00 FF 59 02 08 00", "00 FF 59 02 08 00 00 FF 2F 00"},
        // The writer writes a data byte above 127 as 127, which running
        // status may then follow.
        Conversion{"note_with_a_high_first_byte_comes_out_as_127", 0, "00 90 3C 64 | 00 90 85 10",
                   "00 90 3C 64 00 7F 10 00 FF 2F 00", false},
        Conversion{"note_off_with_a_high_first_byte_comes_out_as_127", 0, "00 90 3C 64 | 00 90 85 00",
                   "00 90 3C 64 00 7F 00 00 FF 2F 00", false},
        Conversion{"raw_note_with_a_high_first_byte_keeps_its_status", SmfReader::rawnote, "00 90 3C 64 | 00 90 85 10",
                   "00 90 3C 64 00 90 85 10 00 FF 2F 00"},
        Conversion{"time_signature_exponent_2", 0, "00 FF 58 04 04 02 18 08", "00 FF 58 04 04 02 18 08 00 FF 2F 00"},
        Conversion{"time_signature_exponent_8", 0, "00 FF 58 04 04 08 18 08", "00 FF 58 04 04 08 18 08 00 FF 2F 00"},
        Conversion{"time_signature_exponent_9", 0, "00 FF 58 04 04 09 18 08", "00 FF 58 04 04 09 18 08 00 FF 2F 00"},
        Conversion{"time_signature_exponent_15", 0, "00 FF 58 04 04 0F 18 08", "00 FF 58 04 04 0F 18 08 00 FF 2F 00"},
        Conversion{"time_signature_exponent_16", 0, "00 FF 58 04 04 10 18 08", "00 FF 58 04 04 10 18 08 00 FF 2F 00"},
        // From 16 on the reader hands on 0 for every exponent: 16 stands for them.
        Conversion{"time_signature_exponent_32", 0, "00 FF 58 04 04 20 18 08", "00 FF 58 04 04 10 18 08 00 FF 2F 00"},
        Conversion{"time_signature_exponent_255", 0, "00 FF 58 04 04 FF 18 08", "00 FF 58 04 04 10 18 08 00 FF 2F 00"}),
    [](const testing::TestParamInfo<Conversion>& info) { return std::string(info.param.name); });

// A damaged file's data bytes of 0x80 and above (the reader passes them on
// with its warnings) come out as 127: the copy is well formed, reads back
// without a warning, and copies to itself.
TEST(Copier, DataBytesAbove127ComeOutAs127) {
  Bytes input = unhex(
      "4D 54 68 64 00 00 00 06 00 00 00 01 00 60"  // MThd, format 0, 1 track, division 96
      "4D 54 72 6B 00 00 00 0B"                     // MTrk, 11 bytes
      "00 99 80 80"                                 // note-on, channel 10: note and velocity 0x80
      "00 C0 90"                                    // program 0x90
      "00 FF 2F 00");                               // end of track
  Copy c = copy(input);
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(hex(c.out), hex(unhex("4D 54 68 64 00 00 00 06 00 00 00 01 00 60"
                                  "4D 54 72 6B 00 00 00 0B"
                                  "00 99 7F 7F"     // note-on 127, velocity 127
                                  "00 C0 7F"        // program 127
                                  "00 FF 2F 00")));
  // The copier's (the reader's) warnings, then the writer's.
  EXPECT_EQ(c.log, (Log{"warning invalid note value used", "warning invalid note velocity used",
                        "warning invalid program used", "warning data byte above 127 written as 127",
                        "warning data byte above 127 written as 127"}));
  EXPECT_EQ(strictcheck(c.out), "");
  Log back = readlog(c.out);
  EXPECT_EQ(std::count_if(back.begin(), back.end(), [](const std::string& line) {
              return line.rfind("warning", 0) == 0 || line.rfind("error", 0) == 0;
            }),
            0);
  EXPECT_EQ(hex(copy(c.out).out), hex(c.out));
}

TEST(Copier, LargePauseEndsTheOutputTrackAndTheNextTrackFollows) {
  Bytes input = smf(1, {unhex("00 90 3C 64 | 88 80 80 00 80 3C 00 | 00 90 3E 64"), unhex("00 C0 05")});
  Copy c = copy(input);
  EXPECT_EQ(c.result, 1);
  EXPECT_TRUE(contains(c.log, "warning Unrealistic large pause found"));
  EXPECT_EQ(hex(trackdata(c.out, 1)), "00 90 3C 64 00 FF 2F 00");
  EXPECT_EQ(hex(trackdata(c.out, 2)), "00 C0 05 00 FF 2F 00");
  EXPECT_EQ(c.out[11], 2);  // track count
}

// Events too large for the reader's window come as a place in the input
// file and are copied from there; held whole in memory (mode 1), the same
// events come in memory.
TEST(Copier, LargeEventsAreCopiedByteForByte) {
  Bytes events = unhex("00 90 3C 64") + unhex("00 F0") + varlen(3000) + repeat(0x11, 2999) + unhex("F7") +
                 unhex("00 FF 01") + varlen(3000) + repeat('a', 3000) + unhex("00 FF 7F") + varlen(2000) +
                 repeat(0x22, 2000) + unhex("00 80 3C 00 00 FF 2F 00");
  Bytes input = smf(0, {events});
  for (uint16_t options :
       {0, int(SmfReader::rawsystem), int(SmfReader::plainmeta), int(SmfReader::rawsystem | SmfReader::plainsysex)}) {
    for (int16_t mode : {SmfStream::readwindow, SmfStream::readwhole}) {
      Copy c = copy(
          input, [&](SmfCopier& copier) { copier.options_ = options; }, mode);
      EXPECT_EQ(c.result, 1) << "options " << options << " mode " << mode;
      EXPECT_TRUE(c.out == input) << "options " << options << " mode " << mode;
    }
  }
}

// An input cut inside an event: the copy holds the events before it and is
// completed by the writer.
TEST(Copier, InputCutInsideAnEventKeepsTheEventsBeforeIt) {
  Bytes events = unhex("00 90 3C 64 | 00 FF 01") + varlen(2000) + repeat('a', 100);
  Bytes input = unhex("4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 10 00") + events;
  for (uint16_t options : {0, int(SmfReader::rawsystem)}) {
    Copy c = copy(input, [&](SmfCopier& copier) { copier.options_ = options; });
    EXPECT_EQ(c.result, 0) << "options " << options;
    EXPECT_TRUE(contains(c.log, "error unexpected end of file")) << "options " << options;
    EXPECT_EQ(hex(trackdata(c.out, 1)), "00 90 3C 64 00 FF 2F 00") << "options " << options;
    EXPECT_EQ(readlog(c.out).back(), "readfile 1");
  }
}

// ---- the destination ----

TEST(Copier, WithoutDestinationReadsTheWholeInputAndWritesNothing) {
  TempDir dir;
  std::string in = dir.file("in.mid", threetracks());
  std::string out = dir.path("out.mid");
  QuietCopier copier(in.c_str(), SmfStream::readwindow);
  EXPECT_EQ(copier.getdest(), nullptr);
  EXPECT_EQ(copier.readfile(), 1);
  EXPECT_TRUE(copier.log.empty());
  {
    CapturingWriter writer(out.c_str());
    copier.setdest(&writer);
    EXPECT_EQ(copier.getdest(), &writer);
    copier.cleardest();
    EXPECT_EQ(copier.getdest(), nullptr);
    copier.close();  // open attaches anew and leaves the old file to close
    EXPECT_EQ(copier.open(in.c_str(), nullptr, 0), 1);
    EXPECT_EQ(copier.readfile(), 1);
  }
  EXPECT_TRUE(readfilebytes(out).empty());
}

TEST(Copier, OpenClearsTheDestinationAndKeepsTheTable) {
  TempDir dir;
  std::string in = dir.file("in.mid", onetrack("00 90 3C 64"));
  std::string out = dir.path("out.mid");
  QuietCopier copier(in.c_str(), SmfStream::readwindow);
  copier.mapchannel(0, 5);
  {
    CapturingWriter writer(out.c_str());
    copier.setdest(&writer);
    copier.close();  // open attaches anew and leaves the old file to close
    EXPECT_EQ(copier.open(in.c_str(), nullptr, 0), 1);
    EXPECT_EQ(copier.getdest(), nullptr);
    copier.setdest(&writer);
    EXPECT_EQ(copier.readfile(), 1);
  }
  EXPECT_EQ(hex(trackdata(readfilebytes(out), 1)), "00 95 3C 64 00 FF 2F 00");
}

// Every file of the test corpus: the copy reads wherever the input reads,
// and a copy of the copy is the copy again, byte for byte.
TEST(CopierCorpus, CopyReadsAndCopyingItAgainChangesNothing) {
  namespace fs = std::filesystem;
  fs::path corpus(NOTAFLUX_CORPUS_DIR);
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no test corpus at " << corpus;
  int files = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(corpus)) {
    std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".mid" && ext != ".MID")) continue;
    if (!taken(files++)) continue;
    Bytes input = readfilebytes(entry.path().string());
    Copy first = copy(input);
    if (first.out.empty()) continue;  // no header: nothing to copy
    EXPECT_TRUE(!reads(input) || reads(first.out)) << entry.path();
    EXPECT_TRUE(copy(first.out).out == first.out) << entry.path();
  }
  EXPECT_GT(files, 700);
}

}  // namespace
