// smfbuild --csv: midicsv's CSV to a file. Against csvmidi over the corpus
// (the file built lists the events of csvmidi's), back from smfdump --csv,
// the record forms a user writes by hand, and the errors of bad input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

namespace fs = std::filesystem;

#ifdef SMFBUILD_PATH
// Runs smfbuild on CSV text and judges the MIDI file or the error it gives. The corpus tests
// compare files through their smfdump listings, cut down by events(), so that two encodings of the
// same events count as equal. The table tests complete a short CSV text with withheader() and
// compare exact bytes, completed by onetrack(), or the exact error text. Where the program is not
// part of the build this path is empty, and each test checks that first and skips itself.
const std::string smfbuild = SMFBUILD_PATH;
#else
const std::string smfbuild;
#endif
// Fixed paths, with no search of PATH: tools installed elsewhere count as not installed, and the
// comparison with them is skipped.
const char csvmidi[] = "/usr/bin/csvmidi";
const char midicsv[] = "/usr/bin/midicsv";

Outcome buildcsv(const TempDir& dir, const std::string& in, const std::string& out) {
  return runprogram(smfbuild, {"--csv", in, out}, dir.dir());
}

// The characters are handed over one for one, so the CR LF line ends and the byte order mark of
// the table cases stay in the input.
std::string textfile(const TempDir& dir, const std::string& name, const std::string& text) {
  return dir.file(name, Bytes(text.begin(), text.end()));
}

// The listing of a file's events, line by line, without what tells one
// encoding of the same events from another: the file's name and the
// tracks' byte lengths; the lines of the kinds given are left out.
std::string events(const TempDir& dir, const std::string& midi, const std::vector<std::string>& without = {}) {
  Outcome listed = dump(dir, {"--json", "--plain", "all", midi});
  // An EXPECT, not an ASSERT: a complaint from smfdump fails the test, but the listing is still
  // returned and compared.
  EXPECT_EQ(listed.err, "") << midi;
  std::string kept;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    bool leftout = false;
    // The search includes the quote that closes the kind, so "header" cannot match a longer kind
    // that merely begins with it.
    for (const std::string& kind : without)
      leftout = leftout || line.find("\"event\":\"" + kind + "\"") != std::string::npos;
    if (leftout) continue;
    size_t name = line.find("\"file\":\"");
    // Erases the whole member with its comma. In {"file":"a.mid","x":1} the member starts at 1,
    // the closing quote is found at 14, and 14 + 2 - 1 = 15 characters go. This relies on another
    // member following the name.
    if (name != std::string::npos) line.erase(name, line.find("\",", name + 8) + 2 - name);
    size_t length = line.find(",\"length\":");
    // Only track lines lose their length; such a member on another line is still compared. The key
    // with its comma and colon is 10 characters, so the digits start at length + 10: ,"length":42}
    // becomes }.
    if (line.find("\"event\":\"track\"") != std::string::npos && length != std::string::npos)
      line.erase(length, line.find_first_not_of("0123456789", length + 10) - length);
    kept += line + "\n";
  }
  return kept;
}

// A folder that is absent is passed over, so the result may be empty and callers must check for
// that. The extension is matched by case: a file ending in .MID is not taken. Directory iteration
// has no set order, so the list is sorted to make runs repeatable.
std::vector<fs::path> corpusfiles() {
  std::vector<fs::path> files;
  const fs::path corpus = NOTAFLUX_CORPUS_DIR;
  for (const fs::path& folder : {corpus / "drywetmidi" / "Valid", corpus / "jazz-soft"}) {
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.path().extension() == ".mid") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Every corpus file that midicsv and csvmidi take without a word: the file
// smfbuild builds from midicsv's CSV lists the events of csvmidi's. csvmidi
// writes format 0 with a second track, which smfbuild refuses.
TEST(SmfbuildCsv, ListsTheEventsOfCsvmidisFileOverTheCorpus) {
  if (smfbuild.empty()) GTEST_SKIP() << "smfbuild is not part of this build";
  if (access(csvmidi, X_OK) != 0 || access(midicsv, X_OK) != 0) GTEST_SKIP() << "midicsv is not installed";
  const std::vector<fs::path> files = corpusfiles();
  if (files.empty()) GTEST_SKIP() << "no MIDI corpus at " << NOTAFLUX_CORPUS_DIR;
  TempDir dir;
  int compared = 0, refused = 0;
  for (const fs::path& file : files) {
    std::string csv = dir.path("in.csv");
    Outcome theirs = runprogram(midicsv, {file.string()}, dir.dir(), csv);
    if (theirs.status != 0 || !theirs.err.empty()) continue;
    Outcome back = runprogram(csvmidi, {csv, dir.path("theirs.mid")}, dir.dir());
    if (back.status != 0 || !back.err.empty()) continue;
    // Both programs get the same CSV, so a difference in the listings comes from the building of
    // the file, not from midicsv.
    Outcome ours = buildcsv(dir, csv, dir.path("ours.mid"));
    // One reason for refusal is accepted; another message fails the test. The loop must go on to
    // the next file here, since ours.mid is a name shared by all the files and could still hold an
    // earlier result.
    if (ours.status != 0) {
      EXPECT_NE(ours.err.find("format 0 holds one track"), std::string::npos) << file << "\n" << ours.err;
      ++refused;
      continue;
    }
    EXPECT_EQ(ours.err, "") << file;
    EXPECT_EQ(events(dir, dir.path("ours.mid")), events(dir, dir.path("theirs.mid"))) << file;
    ++compared;
  }
  // Files are passed over silently above, so without this floor the test would pass having
  // compared next to nothing. The ceiling does the same for refusals, which would otherwise hide
  // behind their accepted message.
  EXPECT_GE(compared, 100);
  EXPECT_LE(refused, 1);
}

// smfdump --csv of every corpus file it reads without a word gives back
// the file's events, but for the system messages with data, which it keeps
// as comment lines.
TEST(SmfbuildCsv, BuildsBackWhatSmfdumpCsvWrote) {
  if (smfbuild.empty()) GTEST_SKIP() << "smfbuild is not part of this build";
  const std::vector<fs::path> files = corpusfiles();
  if (files.empty()) GTEST_SKIP() << "no MIDI corpus at " << NOTAFLUX_CORPUS_DIR;
  TempDir dir;
  int compared = 0;
  for (const fs::path& file : files) {
    std::string csv = dir.path("in.csv");
    Outcome listed = runprogram(smfdump, {"--csv", file.string()}, dir.dir(), csv);
    if (listed.status != 0 || !listed.err.empty()) continue;
    Outcome built = buildcsv(dir, csv, dir.path("out.mid"));
    // These refusals are passed over without being counted; only the floor on compared limits
    // them.
    if (built.status != 0 && built.err.find("format 0 holds one track") != std::string::npos) continue;
    // An ASSERT, because after a failed build out.mid may be missing or left from an earlier file,
    // and comparing it would mean nothing.
    ASSERT_EQ(built.status, 0) << file << "\n" << built.err;
    // The header line is dropped on both sides, so a difference there goes unnoticed. The two
    // system messages are dropped from the source's listing only: if the built file held one, the
    // comparison would fail.
    EXPECT_EQ(events(dir, dir.path("out.mid"), {"header"}),
              events(dir, file.string(), {"header", "songposition", "songselect"}))
        << file;
    ++compared;
  }
  EXPECT_GE(compared, 100);
}

// CSV that csvmidi reads, and the file smfbuild writes of it.
struct TakenCase {
  const char* name;
  const char* input;  // the records after a format 0 header at 96 ticks and Start_track, unless given whole
  const char* out;    // the events of the file's one track, or a whole file
};

// GoogleTest finds this by the argument's type and prints the case's name in messages; without it
// the struct would be shown as raw bytes.
void PrintTo(const TakenCase& c, std::ostream* os) { *os << c.name; }

// Bytes that begin with MThd are a whole file and are returned unchanged. Other bytes are a
// track's events and get a header and a track length in front. The size is tested first, so that a
// short body is not read past its end.
Bytes onetrack(const std::string& events) {
  Bytes body = unhex(events);
  if (body.size() >= 4 && body[0] == 'M' && body[1] == 'T' && body[2] == 'h') return body;
  Bytes file = unhex("4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B");  // MThd, 6, format 0, 1 track, 96, MTrk
  uint32_t n = static_cast<uint32_t>(body.size());
  // The length is four bytes, highest first: the body 00 FF 2F 00 gives 00 00 00 04.
  file = file + Bytes{static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                      static_cast<uint8_t>(n)};
  return file + body;
}

std::string withheader(const char* input) {
  std::string text = input;
  if (text.rfind("!", 0) == 0) return text.substr(1);
  return "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n" + text;
}

class SmfbuildCsvTakes : public ::testing::TestWithParam<TakenCase> {};

TEST_P(SmfbuildCsvTakes, WritesTheFile) {
  if (smfbuild.empty()) GTEST_SKIP() << "smfbuild is not part of this build";
  const TakenCase& c = GetParam();
  TempDir dir;
  Outcome run = buildcsv(dir, textfile(dir, "in.csv", withheader(c.input)), dir.path("out.mid"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Comparing as hex text lets a failure show the bytes in the notation of the table.
  EXPECT_EQ(hex(readfilebytes(dir.path("out.mid"))), hex(onetrack(c.out)));
}

// CSV times are absolute, the file's are deltas: End_track at 96 after a note at 0 gives 60 hex,
// and 480 = 3 * 128 + 96 gives 83 60. Pitch bend goes low seven bits first: 129 = 1 * 128 + 1
// gives 01 01. Key -3 is the signed byte FD. A System_exclusive of 2 bytes without a final 247
// gets F7 added and its length becomes 3; one that ends in 247 keeps 2.
const TakenCase takencases[] = {
    {"TypesInAnyCaseCommentsAndBlankLines",
     "!# a comment\r\n0, 0, HEADER, 0, 1, 96\r\n  ; another\r\n\r\n1, 0, start_track\r\n"
     "1,0,note_ON_c,0,60,100\n   \n1, 96, End_Track\n0, 0, End_of_file\n",
     "00 90 3C 64 | 60 FF 2F 00"},
    {"QuotedTextWithItsEscapes", "1, 0, Text_t, \"a \"\"b\"\" \\\\ \\101\\1x\\377\"\n1, 0, End_track\n",
     "00 FF 01 0C 61 20 22 62 22 20 5C 20 41 01 78 FF | 00 FF 2F 00"},
    {"TextWithoutQuotesAsItStands", "1, 0, Lyric_t,  la la \n1, 0, End_track\n",
     "00 FF 05 05 6C 61 20 6C 61 | 00 FF 2F 00"},
    {"TextWithACommaInQuotes", "1, 0, Marker_t, \"a, b\"\n1, 0, End_track\n", "00 FF 06 04 61 2C 20 62 | 00 FF 2F 00"},
    // a note-off of velocity 0 after a note-on keeps its own status
    {"NoteOffOfVelocityZeroStaysANoteOff", "1, 0, Note_on_c, 0, 60, 1\n1, 1, Note_off_c, 0, 60, 0\n1, 1, End_track\n",
     "00 90 3C 01 | 01 80 3C 00 | 00 FF 2F 00"},
    {"PitchBendInTwoSevenBitBytes", "1, 0, Pitch_bend_c, 3, 16383\n1, 0, Pitch_bend_c, 3, 129\n1, 0, End_track\n",
     "00 E3 7F 7F | 00 E3 01 01 | 00 FF 2F 00"},
    {"MetaEventsOfValues",
     "1, 0, Sequence_number, 258\n1, 0, Tempo, 500000\n1, 0, Time_signature, 6, 3, 36, 8\n"
     "1, 0, Key_signature, -3, \"minor\"\n1, 0, Key_signature, 2, major\n1, 0, SMPTE_offset, 96, 1, 2, 3, 4\n"
     "1, 0, Channel_prefix, 9\n1, 0, MIDI_port, 200\n1, 0, End_track\n",
     "00 FF 00 02 01 02 | 00 FF 51 03 07 A1 20 | 00 FF 58 04 06 03 24 08 | 00 FF 59 02 FD 01 | 00 FF 59 02 02 00 |"
     "00 FF 54 05 60 01 02 03 04 | 00 FF 20 01 09 | 00 FF 21 01 C8 | 00 FF 2F 00"},
    {"SysexClosedWhereTheDataDoNot", "1, 0, System_exclusive, 2, 126, 127\n1, 0, System_exclusive, 2, 1, 247\n"
     "1, 0, End_track\n", "00 F0 03 7E 7F F7 | 00 F0 02 01 F7 | 00 FF 2F 00"},
    {"PacketKeepsItsStatusClosedByF7", "1, 0, System_exclusive_packet, 2, 67, 16\n"
     "1, 0, System_exclusive_packet, 2, 67, 247\n1, 0, End_track\n",
     "00 F7 03 43 10 F7 | 00 F7 02 43 F7 | 00 FF 2F 00"},
    {"SequencerSpecificAndUnknownMeta", "1, 0, Sequencer_specific, 2, 0, 65\n1, 0, Unknown_meta_event, 96, 1, 7\n"
     "1, 0, End_track\n", "00 FF 7F 02 00 41 | 00 FF 60 01 07 | 00 FF 2F 00"},
    {"OneByteSystemMessageAsSmfdumpWritesIt", "1, 0, Unknown_event, F8x\n1, 0, Unknown_event, fe\n1, 0, End_track\n",
     "00 F8 | 00 FE | 00 FF 2F 00"},
    {"WithoutHeaderFormatOneAt480",
     "!1, 0, Start_track\n1, 0, Note_on_c, 0, 60, 1\n1, 480, End_track\n2, 0, Start_track\n2, 0, End_track\n",
     "4D 54 68 64 00 00 00 06 00 01 00 02 01 E0 4D 54 72 6B 00 00 00 09 00 90 3C 01 83 60 FF 2F 00"
     "4D 54 72 6B 00 00 00 04 00 FF 2F 00"},
    {"ByteOrderMarkAtTheStart", "!\xEF\xBB\xBF" "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n1, 0, End_track\n",
     "00 FF 2F 00"},
};

// The case's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Csv, SmfbuildCsvTakes, ::testing::ValuesIn(takencases),
                         [](const auto& info) { return std::string(info.param.name); });

// Bad CSV: one line on standard error that names the line, status 1, and
// no output file.
struct BadCase {
  const char* name;
  const char* input;  // the records after a format 0 header (LINE 1) and Start_track (LINE 2), unless given whole
  const char* error;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class SmfbuildCsvBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(SmfbuildCsvBadInput, IsRefusedWithItsLine) {
  if (smfbuild.empty()) GTEST_SKIP() << "smfbuild is not part of this build";
  const BadCase& c = GetParam();
  TempDir dir;
  Outcome run = buildcsv(dir, textfile(dir, "in.csv", withheader(c.input)), dir.path("out.mid"));
  EXPECT_EQ(run.status, 1);
  // The whole of standard error is compared, so a second message or a missing line end fails as
  // well.
  EXPECT_EQ(run.err, std::string(c.error) + "\n");
  // The directory is new for each case, so a file found here can only come from this run.
  EXPECT_FALSE(fileexists(dir.path("out.mid")));
}

const BadCase badcases[] = {
    {"UnknownType", "1, 0, Note_up_c, 0, 60, 1\n", "smfbuild: LINE 3: unknown record type \"Note_up_c\""},
    {"TooFewFields", "1, 0, Note_on_c, 0, 60\n", "smfbuild: LINE 3: Note_on_c: 6 fields, not 5"},
    {"TooManyFields", "1, 0, Tempo, 500000, 1\n", "smfbuild: LINE 3: Tempo: 4 fields, not 5"},
    {"NoType", "1, 0\n", "smfbuild: LINE 3: invalid CSV: a record is Track, Time, Type and the type's values"},
    {"VelocityAbove127", "1, 0, Note_on_c, 0, 60, 128\n",
     "smfbuild: LINE 3: Note_on_c: Velocity 128 is out of range 0..127"},
    {"NegativeTime", "1, -1, Note_on_c, 0, 60, 1\n",
     "smfbuild: LINE 3: Note_on_c: Time -1 is out of range 0..4294967295"},
    {"TrackZeroEvent", "0, 0, Tempo, 500000\n", "smfbuild: LINE 3: Tempo: Track 0 is out of range 1..32767"},
    {"NotANumber", "1, 0, Program_c, 0, piano\n", "smfbuild: LINE 3: Program_c: Program_num must be a whole number"},
    {"LengthBeyondTheBytes", "1, 0, System_exclusive, 3, 1, 2\n",
     "smfbuild: LINE 3: System_exclusive: Length 3, but 2 bytes follow"},
    {"DataByteAbove255", "1, 0, Sequencer_specific, 1, 256\n",
     "smfbuild: LINE 3: Sequencer_specific: Data 256 is out of range 0..255"},
    {"UnclosedQuote", "1, 0, Text_t, \"abc\n", "smfbuild: LINE 3: invalid CSV: a text's closing quote is missing"},
    {"TextAfterTheQuote", "1, 0, Text_t, \"abc\"d\n", "smfbuild: LINE 3: invalid CSV: text after a closing quote"},
    {"UnknownEscape", "1, 0, Text_t, \"C:\\music\"\n",
     "smfbuild: LINE 3: invalid CSV: a backslash in a text is \\\\ or \\ and octal digits"},
    {"OctalBeyondAByte", "1, 0, Text_t, \"\\400\"\n",
     "smfbuild: LINE 3: invalid CSV: the octal escape \\400 is more than a byte"},
    {"ModeNeitherMajorNorMinor", "1, 0, Key_signature, 0, \"dorian\"\n",
     "smfbuild: LINE 3: Key_signature: the mode must be \"major\" or \"minor\""},
    {"UnknownSystemMessage", "1, 0, Unknown_event, F4x\n",
     "smfbuild: LINE 3: Unknown_event: \"F4x\" is no one-byte system message (F6, F8, FA..FC, FE)"},
    {"RecordAfterEndOfFile", "1, 0, End_track\n0, 0, End_of_file\n# a comment\n2, 0, Start_track\n",
     "smfbuild: LINE 6: a record after End_of_file (LINE 4)"},
    {"TimeGoesBack", "1, 5, Note_on_c, 0, 60, 1\n1, 4, Note_off_c, 0, 60, 0\n",
     "smfbuild: LINE 4: track 1: tick 4 is before tick 5 of the event before"},
    {"EventAfterEndTrack", "1, 5, End_track\n1, 5, Note_on_c, 0, 60, 1\n",
     "smfbuild: LINE 4: track 1 has ended (LINE 3): nothing may follow its end"},
    {"HeaderAfterTheTracks", "!1, 0, Start_track\n0, 0, Header, 1, 1, 96\n",
     "smfbuild: LINE 2: the listing must begin with its header ({\"event\":\"header\",...})"},
    {"FormatThree", "!0, 0, Header, 3, 1, 96\n", "smfbuild: LINE 1: Header: format 3 is out of range 0..2"},
    {"DivisionZero", "!0, 0, Header, 1, 1, 0\n", "smfbuild: LINE 1: header: division 0 gives a tick no length"},
    {"FormatZeroSecondTrack", "1, 0, End_track\n2, 0, Start_track\n",
     "smfbuild: LINE 4: format 0 holds one track: track 2 would be a second"},
    {"OnlyComments", "!# nothing\n\n", "smfbuild: LINE 3: no header: the input holds no listing"},
};

// Names come out as Errors/SmfbuildCsvBadInput.IsRefusedWithItsLine/UnknownType, so a single case
// can be run with --gtest_filter.
INSTANTIATE_TEST_SUITE_P(Errors, SmfbuildCsvBadInput, ::testing::ValuesIn(badcases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
