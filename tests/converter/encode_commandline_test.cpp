// The vexolan-encode program: options, usage errors, bad input, --strict,
// the summary's lines, standard input and output, the WAVE header written,
// and no partial or stray output file after a failure.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "runprogram.h"
#include "tempfile.h"
#include "writercapture.h"

namespace {

// Closes the error text of each case that expects status 2, where the arguments themselves are
// wrong. The cases with status 1 leave it out, since there the command was well formed and its
// input, output or --strict stopped it.
const std::string tryhelp = "Try 'vexolan-encode --help' for more information.\n";

// One note of a quarter note at 120 beats a minute, and nothing else.
Bytes onenote() {
  // With no tempo event the standard 120 beats a minute holds, so 96 ticks at 96 to the quarter
  // note last 0.5 s. That is where the 0.500 s in the expected summaries comes from.
  return written([](CapturingWriter& w) {
    w.header(0, 0, 96);
    w.track();
    w.noteon(0, 60, 100);
    w.time(96);
    // A note-on with velocity 0 is the MIDI way to release a key; the summary counts it as the end
    // of the note, not as a second one.
    w.noteon(0, 60, 0);
  });
}

// The same with a track name, which no frame carries.
Bytes namednote() {
  return written([](CapturingWriter& w) {
    w.header(0, 0, 96);
    w.track();
    // Stands at time 0, ahead of the note, so it changes neither the duration nor the frame count.
    // It is the single meta event that the --strict case expects to be reported as left out.
    w.text(3, 4, "tune");
    w.noteon(0, 60, 100);
    w.time(96);
    w.noteon(0, 60, 0);
  });
}

// A chord of four notes on channel 1; with every other channel used by a
// program (percussion by a volume) when full.
Bytes fournotes(bool full) {
  return written([&](CapturingWriter& w) {
    w.header(0, 0, 96);
    w.track();
    // Testing full in the loop condition skips the whole loop for the plain chord. Otherwise
    // channels 1 to 15 each get one event at time 0, which is enough to make them count as used:
    // 14 programs and one volume, the "controllers 1, programs 14" of the summary.
    for (int16_t ch = 1; full && ch < 16; ch++) {
      if (ch == 9) w.volume(ch, 100);
      else w.program(ch, 1);
    }
    // No time passes between these, so all four keys are down together on channel index 0, which
    // the summary prints as channel 1. A channel holds three notes; the fourth, 72, has to move to
    // another channel or be left out.
    for (int16_t key : {60, 64, 67, 72}) w.noteon(0, key, 100);
    w.time(96);
    for (int16_t key : {60, 64, 67, 72}) w.noteon(0, key, 0);
  });
}

// The files of a folder, hidden ones too, but the runner's own.
std::set<std::string> filesin(const std::string& dir) {
  // A set, because readdir gives names in no fixed order and the tests compare the whole listing
  // at once.
  std::set<std::string> names;
  // A folder that cannot be opened gives an empty set, which matches none of the expected
  // listings, so the test fails instead of passing unnoticed.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      // The dot entries are in every folder, and the two hidden names belong to the runner. Any
      // other hidden name is kept, so a temporary file left behind by the encoder shows up in the
      // comparison.
      if (name != "." && name != ".." && name != ".stdout" && name != ".stderr") names.insert(name);
    }
    closedir(d);
  }
  return names;
}

// One run of the program and all that can be seen of it. Both streams are compared whole, so an
// extra line or one on the wrong stream fails the case. The status is 0 for success, 1 when input,
// output or --strict stops the run, and 2 for a usage error.
struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
  bool writes;  // out.wav is there afterwards
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// type. Failure messages then show the case's name instead of a dump of its bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class EncodeCommandLine : public ::testing::TestWithParam<CommandCase> {};

// The directory holds in.mid, named.mid (a track name in it), text.mid
// (no MIDI file), chord.mid and fullchord.mid (fournotes); nothing else is
// left in it afterwards but out.wav.
TEST_P(EncodeCommandLine, PrintsOnTheRightStreamsAndExits) {
  const CommandCase& c = GetParam();
  TempDir dir;
  // Every case gets all five inputs whether it reads them or not, which keeps the expected listing
  // the same but for out.wav.
  dir.file("in.mid", onenote());
  dir.file("named.mid", namednote());
  dir.file("text.mid", unhex("68 65 6C 6C 6F 0A"));
  dir.file("chord.mid", fournotes(false));
  dir.file("fullchord.mid", fournotes(true));
  Outcome r = runprogram(VEXOLAN_ENCODE_PATH, c.args, dir.dir());
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  // A new input file added above must be added here too, or every case fails.
  std::set<std::string> expected = {"in.mid", "named.mid", "text.mid", "chord.mid", "fullchord.mid"};
  if (c.writes) expected.insert("out.wav");
  EXPECT_EQ(filesin(dir.dir()), expected);
}

// The help names the program's form and every option, and -h is --help.
TEST(EncodeCommandLineHelp, NamesTheFormAndEveryOption) {
  TempDir dir;
  Outcome help = runprogram(VEXOLAN_ENCODE_PATH, {"--help"}, dir.dir());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // rfind with position 0 can match only at the very start, so this checks that the help begins
  // with the usage line and not merely that it contains it.
  EXPECT_EQ(help.out.rfind("Usage: vexolan-encode [options] IN.mid OUT.wav\n", 0), 0u) << help.out;
  // Each option is looked for on its own, so the wording and order of the help can change freely.
  // A new option needs an entry here to be covered.
  for (const char* option :
       {"--rate HZ", "--bits 8|16", "--channels 1|2", "--spread", "--strict", "-h, --help", "--version"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  Outcome shorthelp = runprogram(VEXOLAN_ENCODE_PATH, {"-h"}, dir.dir());
  EXPECT_EQ(shorthelp.status, 0);
  EXPECT_EQ(shorthelp.out, help.out);
}

// Five frames at 44100 Hz, where a quarter note is 768 ticks: the note-on, three empty frames of
// 254 ticks (762 together), and the note-off with the remaining 6.
const std::string carriedone =
    "vexolan-encode: in.mid: carried: notes 1, controllers 0, programs 0, pitch bends 0; 0.500 s in 5 frames\n";

// Frame counts follow from the events: three notes take 3 note-ons, 3 empty frames and 3
// note-offs, 9 in all; four spread notes take 4 + 3 + 4 = 11; the full chord adds its 15 channel
// events to 9, giving 24. Sizes include the 44-byte header: half a second at 176400 bytes a second
// is 88200. Under --strict the summary is still printed in full before the refusal, and a failure
// to create the output also comes after it. Options may stand before, between or after the file
// names.
INSTANTIATE_TEST_SUITE_P(
    Arguments, EncodeCommandLine,
    ::testing::Values(
        CommandCase{"version", {"--version"}, 0, "vexolan-encode (notaflux) 1.15\n", "", false},
        CommandCase{"no_arguments", {}, 2, "", "vexolan-encode: an input and an output file are needed\n" + tryhelp, false},
        CommandCase{"one_name", {"in.mid"}, 2, "", "vexolan-encode: an input and an output file are needed\n" + tryhelp,
                    false},
        CommandCase{"three_names", {"in.mid", "out.wav", "more.wav"}, 2, "",
                    "vexolan-encode: too many files: more.wav\n" + tryhelp, false},
        CommandCase{"unknown_option", {"--loud", "in.mid", "out.wav"}, 2, "",
                    "vexolan-encode: unknown option --loud\n" + tryhelp, false},
        CommandCase{"rate_too_low", {"--rate", "999", "in.mid", "out.wav"}, 2, "",
                    "vexolan-encode: bad --rate (1000..384000 samples a second): 999\n" + tryhelp, false},
        CommandCase{"rate_not_a_number", {"--rate=44k", "in.mid", "out.wav"}, 2, "",
                    "vexolan-encode: bad --rate (1000..384000 samples a second): 44k\n" + tryhelp, false},
        CommandCase{"rate_without_value", {"in.mid", "out.wav", "--rate"}, 2, "",
                    "vexolan-encode: a value is needed after --rate\n" + tryhelp, false},
        CommandCase{"bits_12", {"--bits", "12", "in.mid", "out.wav"}, 2, "",
                    "vexolan-encode: bad --bits (8 or 16): 12\n" + tryhelp, false},
        CommandCase{"channels_3", {"--channels=3", "in.mid", "out.wav"}, 2, "",
                    "vexolan-encode: bad --channels (1 or 2): 3\n" + tryhelp, false},
        CommandCase{"missing_input", {"gone.mid", "out.wav"}, 1, "",
                    "gone.mid: error: cannot open: No such file or directory\n", false},
        CommandCase{"no_midi_file", {"text.mid", "out.wav"}, 1, "", "text.mid: error: missing midi header MThd\n",
                    false},
        CommandCase{"same_file", {"in.mid", "./in.mid"}, 1, "", "vexolan-encode: in.mid and ./in.mid are the same file\n",
                    false},
        CommandCase{"no_such_folder", {"in.mid", "none/out.wav"}, 1, "",
                    carriedone + "vexolan-encode: in.mid: left out: nothing\n"
                                 "vexolan-encode: in.mid: recording: 44100 Hz, 16-bit, stereo, 0.500 s, 88200 bytes\n"
                                 "none/out.wav: error: cannot create: No such file or directory\n",
                    false},
        CommandCase{"converts", {"in.mid", "out.wav"}, 0, "",
                    carriedone + "vexolan-encode: in.mid: left out: nothing\n"
                                 "vexolan-encode: in.mid: recording: 44100 Hz, 16-bit, stereo, 0.500 s, 88200 bytes\n",
                    true},
        CommandCase{"strict_with_nothing_left_out", {"--strict", "in.mid", "out.wav"}, 0, "",
                    carriedone + "vexolan-encode: in.mid: left out: nothing\n"
                                 "vexolan-encode: in.mid: recording: 44100 Hz, 16-bit, stereo, 0.500 s, 88200 bytes\n",
                    true},
        CommandCase{"strict_with_a_track_name",
                    {"named.mid", "out.wav", "--strict"},
                    1,
                    "",
                    "vexolan-encode: named.mid: carried: notes 1, controllers 0, programs 0, pitch bends 0; 0.500 s in 5 "
                    "frames\n"
                    "vexolan-encode: named.mid: left out: meta events 1\n"
                    "vexolan-encode: named.mid: recording: 44100 Hz, 16-bit, stereo, 0.500 s, 88200 bytes\n"
                    "vexolan-encode: named.mid: nothing written: 1 left out, and --strict\n",
                    false},
        CommandCase{"spread_with_nothing_to_spread", {"--spread", "in.mid", "out.wav"}, 0, "",
                    carriedone + "vexolan-encode: in.mid: spread: nothing\n"
                                 "vexolan-encode: in.mid: left out: nothing\n"
                                 "vexolan-encode: in.mid: recording: 44100 Hz, 16-bit, stereo, 0.500 s, 88200 bytes\n",
                    true},
        CommandCase{"fourth_note_without_spread", {"--strict", "chord.mid", "out.wav"}, 1, "",
                    "vexolan-encode: chord.mid: carried: notes 3, controllers 0, programs 0, pitch bends 0; 0.500 s in "
                    "9 frames\n"
                    "vexolan-encode: chord.mid: left out: fourth held notes 1\n"
                    "vexolan-encode: chord.mid: recording: 44100 Hz, 16-bit, stereo, 0.500 s, 88440 bytes\n"
                    "vexolan-encode: chord.mid: nothing written: 1 left out, and --strict\n",
                    false},
        // everything carried: --strict is content
        CommandCase{"fourth_note_spread", {"--spread", "--strict", "chord.mid", "out.wav"}, 0, "",
                    "vexolan-encode: chord.mid: carried: notes 4, controllers 0, programs 0, pitch bends 0; 0.500 s in "
                    "11 frames\n"
                    "vexolan-encode: chord.mid: spread: notes 1 onto free channels (channel 1 to 2), copied "
                    "controllers, programs and pitch bends 0\n"
                    "vexolan-encode: chord.mid: left out: nothing\n"
                    "vexolan-encode: chord.mid: recording: 44100 Hz, 16-bit, stereo, 0.500 s, 88668 bytes\n",
                    true},
        CommandCase{"no_free_channel_left", {"fullchord.mid", "--spread", "--strict", "out.wav"}, 1, "",
                    "vexolan-encode: fullchord.mid: carried: notes 3, controllers 1, programs 14, pitch bends 0; 0.500 "
                    "s in 24 frames\n"
                    "vexolan-encode: fullchord.mid: spread: nothing\n"
                    "vexolan-encode: fullchord.mid: left out: fourth held notes with no free channel left 1\n"
                    "vexolan-encode: fullchord.mid: recording: 44100 Hz, 16-bit, stereo, 0.500 s, 88440 bytes\n"
                    "vexolan-encode: fullchord.mid: nothing written: 1 left out, and --strict\n",
                    false},
        CommandCase{"mono_8_bit_at_8000", {"--rate", "8000", "--bits", "8", "--channels", "1", "in.mid", "out.wav"}, 0,
                    "",
                    carriedone + "vexolan-encode: in.mid: left out: nothing\n"
                                 "vexolan-encode: in.mid: recording: 8000 Hz, 8-bit, mono, 0.500 s, 4000 bytes\n",
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads n bytes, least significant first, by starting from the last: 44 AC 00 00 gives 0, 0, AC,
// then AC44, which is 44100. n may be at most 4 for the result to fit. at() throws beyond the end,
// so a short file fails the test instead of being read out of bounds.
uint32_t le(const Bytes& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; i--) v = v << 8 | b.at(at + static_cast<size_t>(i));
  return v;
}

// The last fields depend on one another: blockalign is channels * bits / 8 and byterate is rate *
// blockalign, as in 2 * 16 / 8 = 4 and 44100 * 4 = 176400. Options not given take the defaults,
// 44100 Hz, 16-bit, stereo.
struct HeaderCase {
  const char* name;
  std::vector<std::string> options;
  uint32_t channels, rate, byterate, blockalign, bits;
};
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class EncodeHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(EncodeHeader, IsAPlainPcmHeaderOfTheFormatAsked) {
  const HeaderCase& c = GetParam();
  TempDir dir;
  dir.file("in.mid", onenote());
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"in.mid", "out.wav"});
  ASSERT_EQ(runprogram(VEXOLAN_ENCODE_PATH, args, dir.dir()).status, 0);
  const Bytes w = readfilebytes(dir.path("out.wav"));
  // The checks below use fixed offsets and iterators up to byte 40, so the test must stop here if
  // the file is shorter. More than 44 also means that there is sample data.
  ASSERT_GT(w.size(), 44u);
  EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
  // The RIFF size leaves out the eight bytes of the tag and of the size itself: 88192 for a file
  // of 88200.
  EXPECT_EQ(le(w, 4, 4), w.size() - 8);  // RIFF size
  EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le(w, 16, 4), 16u);  // format chunk size
  EXPECT_EQ(le(w, 20, 2), 1u);   // PCM
  EXPECT_EQ(le(w, 22, 2), c.channels);
  EXPECT_EQ(le(w, 24, 4), c.rate);
  EXPECT_EQ(le(w, 28, 4), c.byterate);
  EXPECT_EQ(le(w, 32, 2), c.blockalign);
  EXPECT_EQ(le(w, 34, 2), c.bits);
  EXPECT_EQ(std::string(w.begin() + 36, w.begin() + 40), "data");
  // Data starting at 44 and reaching the end of the file means no further chunk follows: 88200 -
  // 44 = 88156 bytes.
  EXPECT_EQ(le(w, 40, 4), w.size() - 44);  // data size
  // The data must be whole blocks, one sample for each channel: 88156 / 4 = 22039 with the
  // defaults.
  EXPECT_EQ((w.size() - 44) % c.blockalign, 0u);
}

// Covers both sample sizes with both channel counts, and both spellings of an option's value,
// after a space and after an equals sign.
INSTANTIATE_TEST_SUITE_P(Formats, EncodeHeader,
                         ::testing::Values(HeaderCase{"defaults", {}, 2, 44100, 176400, 4, 16},
                                           HeaderCase{"mono8_22050", {"--rate", "22050", "--bits", "8", "--channels", "1"},
                                                      1, 22050, 22050, 1, 8},
                                           HeaderCase{"stereo8_48000", {"--rate=48000", "--bits=8"}, 2, 48000, 96000, 2, 8},
                                           HeaderCase{"mono16_11025", {"--rate", "11025", "--channels", "1"}, 1, 11025,
                                                      22050, 2, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

// sh -c, for what runprogram does not do: standard input, the umask.
Outcome shell(const std::string& command, const TempDir& dir) { return runprogram("/bin/sh", {"-c", command}, dir.dir()); }

TEST(EncodeStandardStreams, GiveTheSameRecordingAsFiles) {
  TempDir dir;
  dir.file("in.mid", onenote());
  // The reference recording, made from named files; the three recordings below must equal it byte
  // for byte.
  ASSERT_EQ(runprogram(VEXOLAN_ENCODE_PATH, {"in.mid", "file.wav"}, dir.dir()).status, 0);
  const std::string encode = VEXOLAN_ENCODE_PATH;
  // a pipe cannot be sought in: the input is copied first
  Outcome piped = shell("cat in.mid | " + encode + " - - > piped.wav", dir);
  // The shell returns the status of the last command in a pipe, which here is the encoder and not
  // cat.
  EXPECT_EQ(piped.status, 0) << piped.err;
  // The summary goes to standard error even here, where standard output carries the recording;
  // mixed into it, the text would spoil the comparison with file.wav.
  EXPECT_NE(piped.err.find("vexolan-encode: stdin: carried: notes 1,"), std::string::npos) << piped.err;
  // Here standard input is a regular file, which can be sought in, unlike the pipes before and
  // after.
  Outcome redirected = shell(encode + " - out.wav < in.mid", dir);
  EXPECT_EQ(redirected.status, 0) << redirected.err;
  // a pipe by name is copied too
  Outcome named = shell("cat in.mid | " + encode + " /dev/stdin named.wav", dir);
  EXPECT_EQ(named.status, 0) << named.err;
  const Bytes file = readfilebytes(dir.path("file.wav"));
  EXPECT_TRUE(readfilebytes(dir.path("piped.wav")) == file);
  EXPECT_TRUE(readfilebytes(dir.path("out.wav")) == file);
  EXPECT_TRUE(readfilebytes(dir.path("named.wav")) == file);
}

TEST(EncodeStandardStreams, ReportBadInputByTheNameStdin) {
  TempDir dir;
  // The shell opens out.wav before the encoder starts, so its existence says nothing; only its
  // size shows whether anything was written.
  Outcome r = shell("printf 'hello' | " + std::string(VEXOLAN_ENCODE_PATH) + " - - > out.wav", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "stdin: error: missing midi header MThd\n");
  EXPECT_EQ(readfilebytes(dir.path("out.wav")).size(), 0u);  // the shell made it; nothing went into it
}

TEST(EncodeOutput, LeavesAnExistingFileAloneAfterBadInput) {
  TempDir dir;
  dir.file("text.mid", unhex("68 65 6C 6C 6F"));
  // Three known bytes stand in for an earlier recording. They survive only if the output is left
  // untouched until the input has been read successfully.
  dir.file("out.wav", unhex("01 02 03"));
  Outcome r = runprogram(VEXOLAN_ENCODE_PATH, {"text.mid", "out.wav"}, dir.dir());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(hex(readfilebytes(dir.path("out.wav"))), "01 02 03");
}

TEST(EncodeOutput, IsCreatedAsTheUmaskAllows) {
  TempDir dir;
  dir.file("in.mid", onenote());
  // The umask is set inside the shell, so it holds for this one run and not for the test program.
  ASSERT_EQ(shell("umask 027 && " + std::string(VEXOLAN_ENCODE_PATH) + " in.mid out.wav", dir).status, 0);
  struct stat st;
  ASSERT_EQ(stat(dir.path("out.wav").c_str(), &st), 0);
  // 0666 without the bits of 027 is 0640. An output made with the private mode 0600, as temporary
  // files often are, would fail here unless its mode were widened.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(EncodeOutput, GoesStraightIntoADevice) {
  TempDir dir;
  dir.file("in.mid", onenote());
  // A device has to be written in place; it cannot be replaced by a finished file renamed over it.
  EXPECT_EQ(runprogram(VEXOLAN_ENCODE_PATH, {"in.mid", "/dev/null"}, dir.dir()).status, 0);
  // On Linux every write to /dev/full fails as if the disk were full, which tests the write error
  // without filling one.
  Outcome full = runprogram(VEXOLAN_ENCODE_PATH, {"in.mid", "/dev/full"}, dir.dir());
  EXPECT_EQ(full.status, 1);
  // Searched for, not compared whole, because the summary lines come on the same stream.
  EXPECT_NE(full.err.find("/dev/full: error: write error (maybe disk full)\n"), std::string::npos) << full.err;
}

TEST(EncodeOutput, FailsQuietlyWhenStandardOutputIsClosed) {
  TempDir dir;
  dir.file("in.mid", onenote());
  // The status still tells the caller that the recording was not delivered; only the message is
  // held back.
  Outcome r = runclosedpipe(VEXOLAN_ENCODE_PATH, {"in.mid", "-"}, dir.dir());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;  // a reader that went away is no news
}

TEST(EncodeOutput, ReplacesTheFileALinkNamesAndKeepsItsMode) {
  TempDir dir;
  dir.file("in.mid", onenote());
  dir.file("target.wav", unhex("00"));
  // 0604 is neither the 0600 of a private temporary file nor the 0644 of a new file under the
  // common umask 022, so finding it afterwards shows that the old mode was kept. chmod sets it
  // exactly, whatever the umask.
  ASSERT_EQ(chmod(dir.path("target.wav").c_str(), 0604), 0);
  // The link's target is a relative name, resolved from the folder that holds the link.
  ASSERT_EQ(symlink("target.wav", dir.path("link.wav").c_str()), 0);
  ASSERT_EQ(runprogram(VEXOLAN_ENCODE_PATH, {"in.mid", "link.wav"}, dir.dir()).status, 0);
  struct stat st;
  // lstat looks at the link itself and stat at what it leads to. Both are needed: writing over the
  // link would leave a regular file here and the old byte in target.wav.
  ASSERT_EQ(lstat(dir.path("link.wav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(dir.path("target.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_EQ(readfilebytes(dir.path("target.wav")).size(), 88200u);
  // The exact listing also shows that no intermediate file stayed beside the target.
  EXPECT_EQ(filesin(dir.dir()), (std::set<std::string>{"in.mid", "target.wav", "link.wav"}));
}

}  // namespace
