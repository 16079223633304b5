// The vexolan program: options, file names, the WAVE header as read, the
// messages and their streams, the exit status and the output file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "runprogram.h"
#include "tempfile.h"
#include "wavefile.h"

namespace {

// Runs the converter program on small recordings built in memory and compares its exit status, its
// two output streams and the files it leaves with exact expectations. The tests that run it share
// one path: a TempDir receives the input, vexolan() starts the program, and the Outcome and the
// directory's files are checked. The parameterised suites take their rows from case structs, whose
// name field becomes the test's name. Usage text is expected on standard output; the banner,
// progress and error messages on standard error.
const char* const usage =
    "vexolan converts a wav file to a midi file\n"
    "usage: vexolan filename.wav filename.mid\n";
// Compared in full with what the program prints, so a new version or date there has to be repeated
// here and in BannerText.
const char* const banner = "vexolan version 1.2 (Nov 23 1999): sample-coded wav to midi converter\n";

// The directory is passed along so that plain names in args mean files in it, and the expected
// messages need no path that differs from run to run.
Outcome vexolan(const std::vector<std::string>& args, const TempDir& dir) {
  return runprogram(VEXOLAN_PATH, args, dir.dir());
}

// One second at 22050 8-bit mono with a single note-on frame right after
// the set-up block; held to the end, where it is released.
Bytes onenote() {
  // 22094 bytes are the 44-byte header and 22050 samples. The mono set-up block takes 63 values,
  // 15 programs (channel 9 has none) and 16 times volume, reverb and chorus, so the first frame
  // lies at 44 + 63 = 107.
  WaveImage w(WaveHeader(), 22094);
  // Delta 0, flags 1 for a note-on, channel 0, note 60, velocity 100.
  w.put(107, {0, 0x01, 0, 60, 100});
  return w.bytes;
}

// Looks at the constant above, not at the program; the CommandLine cases tie the two together. The
// last check demands that the first newline is also the final character, so the banner is one
// complete line.
TEST(BannerText, NamesTheProgramItsVersionAndBuildDate) {
  const std::string b = banner;
  EXPECT_NE(b.find("vexolan"), std::string::npos);
  EXPECT_NE(b.find("1.2"), std::string::npos);
  EXPECT_NE(b.find("Nov 23 1999"), std::string::npos);
  EXPECT_EQ(b.find('\n'), b.size() - 1);
}

// One call of the program. out and err are the whole expected streams, so unexpected extra output
// fails a case too.
struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
  bool converts;  // out.mid is written
};
// GoogleTest finds this overload by argument type and prints the name on a failure; without it the
// struct would be shown as raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

// The directory holds in.wav (a recording) and text.wav (not a WAVE file).
TEST_P(CommandLine, PrintsOnTheRightStreamsAndExits) {
  const CommandCase& c = GetParam();
  TempDir dir;
  dir.file("in.wav", onenote());
  dir.file("text.wav", unhex("68 65 6C 6C 6F 0A"));
  Outcome r = vexolan(c.args, dir);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  // Checked in the failing cases as well: a refused call must not leave a new output file behind.
  EXPECT_EQ(fileexists(dir.path("out.mid")), c.converts);
  EXPECT_FALSE(fileexists(dir.path("extra.mid")));
}

// The note's delta is 0 and the silent frames add no ticks, so the track never runs ahead of the
// input and the line at the end is the only one. It ends in a carriage return, not a newline.
const std::string progress = "100.0%  \r";

// The rows fix where an option stops matching: -ver and anything longer that starts with it prints
// the banner, while -v and -ve are invalid. A banner alone ends with status 0, but followed by a
// single name it still leads to the usage text and status 1. The name function's results must be
// unique and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    ::testing::Values(
        CommandCase{"no_arguments", {}, 1, usage, "", false},
        CommandCase{"one_name", {"in.wav"}, 1, usage, "", false},
        CommandCase{"version", {"-version"}, 0, "", banner, false},
        CommandCase{"ver_prefix", {"-ver"}, 0, "", banner, false},
        CommandCase{"verbose_prefix", {"-verbose"}, 0, "", banner, false},
        CommandCase{"version_repeated", {"-version", "-vermin"}, 0, "", std::string(banner) + banner, false},
        CommandCase{"v_is_invalid", {"-v"}, 1, usage, "invalid option -v\n", false},
        CommandCase{"ve_is_invalid", {"-ve"}, 1, usage, "invalid option -ve\n", false},
        CommandCase{"dash_alone", {"-", "in.wav", "out.mid"}, 1, usage, "invalid option -\n", false},
        CommandCase{"name_with_dash_is_an_option", {"-in.wav", "out.mid"}, 1, usage, "invalid option -in.wav\n",
                    false},
        CommandCase{"invalid_after_version", {"-version", "-q", "in.wav", "out.mid"}, 1, usage,
                    std::string(banner) + "invalid option -q\n", false},
        CommandCase{"version_then_one_name", {"-version", "in.wav"}, 1, usage, banner, false},
        CommandCase{"same_name", {"in.wav", "in.wav"}, 1, "", "cannot convert .wav to same file\n", false},
        // letter case counts: IN.wav is another (missing) file
        CommandCase{"case_differs", {"IN.wav", "in.wav"}, 1, "", "IN.wav: No such file or directory\n", false},
        CommandCase{"missing_input", {"missing.wav", "out.mid"}, 1, "", "missing.wav: No such file or directory\n",
                    false},
        CommandCase{"not_a_wave_file", {"text.wav", "out.mid"}, 1, "", "text.wav is not a WAVE file\n", false},
        CommandCase{"output_not_created", {"in.wav", "nodir/out.mid"}, 1, "",
                    "nodir/out.mid: No such file or directory\n", false},
        CommandCase{"converts", {"in.wav", "out.mid"}, 0, "", progress, true},
        CommandCase{"converts_after_version", {"-version", "in.wav", "out.mid"}, 0, "", banner + progress, true},
        CommandCase{"third_name_ignored", {"in.wav", "out.mid", "extra.mid"}, 0, "", progress, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Conversion, WritesFormatZeroWithTempoTimeSignatureSetUpAndEvents) {
  TempDir dir;
  dir.file("in.wav", onenote());
  Outcome r = vexolan({"in.wav", "out.mid"}, dir);
  EXPECT_EQ(r.status, 0);
  std::string setup;
  // Silent samples give program 0 and level 64 (40 hex) on each channel. %X yields one digit for 0
  // to 15, which becomes the channel half of the status byte.
  for (int ch = 0; ch < 16; ch++) {
    char text[64];
    if (ch != 9) {
      std::snprintf(text, sizeof text, "00 C%X 00 ", ch);
      setup += text;
    }
    std::snprintf(text, sizeof text, "00 B%X 07 40 00 B%X 5B 40 00 B%X 5D 40 ", ch, ch, ch);
    setup += text;
  }
  // The track length adds up as 7 for the tempo, 8 for the time signature, 15 * 3 + 16 * 12 = 237
  // for the set-up, 4 and 3 for the note and 4 for the end of track: 263, or 107 hex. The release
  // is a byte shorter because it reuses the note-on's status, with velocity 0.
  const Bytes expected = unhex("4D 54 68 64 00 00 00 06 | 00 00 00 01 01 80"  // MThd, format 0, 1 track, 384
                               "4D 54 72 6B 00 00 01 07"                      // MTrk, 263 bytes
                               "00 FF 51 03 07 A1 20"                         // tempo 500000
                               "00 FF 58 04 04 02 18 08") +                   // 4/4, 24 clocks, 8 32nds
                         unhex(setup) +
                         unhex("00 90 3C 64"    // the frame's note-on
                               "00 3C 00"       // released at the end
                               "00 FF 2F 00");  // end of track
  EXPECT_EQ(hex(readfilebytes(dir.path("out.mid"))), hex(expected));
}

// change edits a default header, so a row states only the fields it is about.
struct HeaderCase {
  const char* name;
  std::function<void(WaveHeader&)> change;
  const char* division;
  const char* channel0;  // the set-up events of channel 0 and the next program change
};
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class HeaderFields : public ::testing::TestWithParam<HeaderCase> {};

// The samples after the header alternate 05 03: as 8-bit samples the values
// alternate 5 and 3, as 16-bit samples they are all 5.
TEST_P(HeaderFields, AreReadByTheirLowBytes) {
  const HeaderCase& c = GetParam();
  WaveHeader h;
  c.change(h);
  Bytes wav = waveheader(h);
  for (int i = 0; i < 200; i++) wav = wav + unhex("05 03");
  TempDir dir;
  dir.file("in.wav", wav);
  Outcome r = vexolan({"in.wav", "out.mid"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  const Bytes out = readfilebytes(dir.path("out.mid"));
  // Keeps the slices below inside the vector: the longest expectation, STEREO8, has 22 bytes and
  // ends at 37 + 22 = 59.
  ASSERT_GT(out.size(), 60u);
  // The division is the last field of the 14-byte header chunk. The set-up starts at 37: 14, then
  // 8 for the track head, 7 for the tempo and 8 for the time signature.
  EXPECT_EQ(hex(Bytes(out.begin() + 12, out.begin() + 14)), c.division);
  const Bytes expected = unhex(c.channel0);
  EXPECT_EQ(hex(Bytes(out.begin() + 37, out.begin() + 37 + static_cast<long>(expected.size()))), hex(expected));
}

// Samples 5, 3, 5, 3 become program 5 and the levels 64 + 3 / 2 = 65 (41 hex), 64 + 5 / 2 = 66 (42
// hex) and 65; four values are used, so channel 1 starts on a 5 again.
#define MONO8 "00 C0 05 00 B0 07 41 00 B0 5B 42 00 B0 5D 41 | 00 C1 05"
// The pan is a fifth value, taken as it is, so channel 1 starts on a 3.
#define STEREO8 "00 C0 05 00 B0 07 41 00 B0 5B 42 00 B0 5D 41 00 B0 0A 05 | 00 C1 03"
#define MONO16 "00 C0 05 00 B0 07 42 00 B0 5B 42 00 B0 5D 42 | 00 C1 05"

// The odd numbers match in their low part: 257 is 0101 hex and counts as 1 channel, 264 is 0108
// hex and counts as 8 bits, 87586 is 65536 + 22050. The rates that do not match 22050 this way get
// division 768 (03 00) instead of 384 (01 80).
INSTANTIATE_TEST_SUITE_P(
    Quirks, HeaderFields,
    ::testing::Values(
        HeaderCase{"mono_8bit_22050", [](WaveHeader&) {}, "01 80", MONO8},
        HeaderCase{"stereo", [](WaveHeader& h) { h.channels = 2; }, "01 80", STEREO8},
        HeaderCase{"channels_257_is_mono", [](WaveHeader& h) { h.channels = 257; }, "01 80", MONO8},
        HeaderCase{"channels_0_is_not_mono", [](WaveHeader& h) { h.channels = 0; }, "01 80", STEREO8},
        HeaderCase{"sixteen_bits", [](WaveHeader& h) { h.bits = 16; }, "01 80", MONO16},
        HeaderCase{"other_widths_read_as_16", [](WaveHeader& h) { h.bits = 24; }, "01 80", MONO16},
        HeaderCase{"bits_264_is_eight", [](WaveHeader& h) { h.bits = 0x0108; }, "01 80", MONO8},
        HeaderCase{"rate_87586_is_22050", [](WaveHeader& h) { h.rate = 87586; }, "01 80", MONO8},
        HeaderCase{"rate_11025", [](WaveHeader& h) { h.rate = 11025; }, "03 00", MONO8},
        HeaderCase{"rate_44100", [](WaveHeader& h) { h.rate = 44100; }, "03 00", MONO8},
        HeaderCase{"rate_22051", [](WaveHeader& h) { h.rate = 22051; }, "03 00", MONO8},
        // neither sizes nor the data tag are looked at; a longer format
        // chunk is read as samples all the same
        HeaderCase{"unused_fields",
                   [](WaveHeader& h) {
                     h.riffsize = 0xFFFFFFFF;
                     h.fmtsize = 18;
                     h.formattag = 3;
                     h.blockalign = 7;
                     h.data = "LIST";
                     h.datasize = 1;
                   },
                   "01 80", MONO8}),
    [](const auto& info) { return std::string(info.param.name); });

struct RejectCase {
  const char* name;
  Bytes input;
};
void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class NotAWaveFile : public ::testing::TestWithParam<RejectCase> {};

// An out.mid exists beforehand, so opening the output for writing before the header is checked
// would empty it and fail the last comparison.
TEST_P(NotAWaveFile, LeavesTheOutputUntouched) {
  const RejectCase& c = GetParam();
  TempDir dir;
  dir.file("in.wav", c.input);
  dir.file("out.mid", unhex("6B 65 65 70"));
  Outcome r = vexolan({"in.wav", "out.mid"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "in.wav is not a WAVE file\n");
  EXPECT_EQ(hex(readfilebytes(dir.path("out.mid"))), "6B 65 65 70");
}

// Cuts or pads to length: 43 loses the header's last byte, 44 leaves the header alone, and the
// default adds 156 silent samples of 0x80.
Bytes withheader(const std::function<void(WaveHeader&)>& change, size_t length = 200) {
  WaveHeader h;
  change(h);
  Bytes b = waveheader(h);
  b.resize(length, 0x80);
  return b;
}

// The byte rate counts as a signed 32-bit number here, so values from 80000000 hex up are negative
// and refused like zero.
INSTANTIATE_TEST_SUITE_P(
    Header, NotAWaveFile,
    ::testing::Values(
        RejectCase{"riff_tag", withheader([](WaveHeader& h) { h.riff = "RIFX"; })},
        RejectCase{"wave_tag", withheader([](WaveHeader& h) { h.wave = "AVI "; })},
        RejectCase{"fmt_tag", withheader([](WaveHeader& h) { h.fmt = "fmt\t"; })},
        RejectCase{"list_chunk_first", withheader([](WaveHeader& h) { h.fmt = "LIST"; })},
        RejectCase{"empty_file", {}},
        RejectCase{"tags_only", unhex("52 49 46 46 00 00 00 00 57 41 56 45 66 6D 74 20")},
        RejectCase{"one_byte_short", withheader([](WaveHeader&) {}, 43)},
        RejectCase{"byterate_zero", withheader([](WaveHeader& h) { h.byterate = 0; })},
        RejectCase{"byterate_negative", withheader([](WaveHeader& h) { h.byterate = 0x80000000u; })},
        RejectCase{"byterate_minus_one", withheader([](WaveHeader& h) { h.byterate = 0xFFFFFFFFu; })}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NotAWaveFile, HeaderOnlyIsAccepted) {
  TempDir dir;
  dir.file("in.wav", withheader([](WaveHeader&) {}, 44));
  Outcome r = vexolan({"in.wav", "out.mid"}, dir);
  EXPECT_EQ(r.status, 0);
  // 44 bytes are 1 ms: no ticks; the set-up block reads past the end as 127s
  const Bytes out = readfilebytes(dir.path("out.mid"));
  ASSERT_GT(out.size(), 52u);
  // 127 modulo 16 is program 15 (0F), and the level is 64 + 127 / 2 = 127 (7F).
  EXPECT_EQ(hex(Bytes(out.begin() + 37, out.begin() + 52)), "00 C0 0F 00 B0 07 7F 00 B0 5B 7F 00 B0 5D 7F");
}

struct SameFileCase {
  const char* name;
  std::function<void(const TempDir&)> prepare;
  std::vector<std::string> args;
};
void PrintTo(const SameFileCase& c, std::ostream* os) { *os << c.name; }

class SameFile : public ::testing::TestWithParam<SameFileCase> {};

// Opening the output would truncate the input if both are one file, so the input's bytes are
// compared afterwards as well.
TEST_P(SameFile, IsRefusedBeforeTheInputIsEmptied) {
  const SameFileCase& c = GetParam();
  TempDir dir;
  const Bytes input = onenote();
  dir.file("in.wav", input);
  // Runs after in.wav is written, because a hard link needs an existing file to point to.
  c.prepare(dir);
  Outcome r = vexolan(c.args, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "cannot convert .wav to same file\n");
  EXPECT_EQ(readfilebytes(dir.path("in.wav")), input);
}

// Each pair has two different spellings for one file, so comparing the names as text would let
// them through. The directory sub has to exist for sub/.. to resolve.
INSTANTIATE_TEST_SUITE_P(
    Names, SameFile,
    ::testing::Values(
        SameFileCase{"dot_slash", [](const TempDir&) {}, {"./in.wav", "in.wav"}},
        SameFileCase{"through_a_directory", [](const TempDir& d) { mkdir(d.path("sub").c_str(), 0755); },
                     {"in.wav", "sub/../in.wav"}},
        SameFileCase{"hard_link",
                     [](const TempDir& d) { ASSERT_EQ(link(d.path("in.wav").c_str(), d.path("link.wav").c_str()), 0); },
                     {"in.wav", "link.wav"}},
        SameFileCase{"symbolic_link_output",
                     [](const TempDir& d) { ASSERT_EQ(symlink("in.wav", d.path("sym.mid").c_str()), 0); },
                     {"in.wav", "sym.mid"}},
        SameFileCase{"symbolic_link_input",
                     [](const TempDir& d) { ASSERT_EQ(symlink("in.wav", d.path("sym.wav").c_str()), 0); },
                     {"sym.wav", "in.wav"}}),
    [](const auto& info) { return std::string(info.param.name); });

// /dev/full can be opened but fails writes as a full disk does. The expected progress line shows
// that decoding reaches the end of the input before the error is reported.
TEST(WriteFailure, IsReportedAndEndsWithStatusOne) {
  // The device is not present on every system; without it the test is skipped rather than failed.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  dir.file("in.wav", onenote());
  Outcome r = vexolan({"in.wav", "/dev/full"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, progress + "error: write error (maybe disk full)\n");
}

}  // namespace
