// smfbuild: smfdump's JSON back to a file. The round trip over the corpus
// and the converted examples (the listing of the file built is the
// listing built from), the encodings the writer normalises, byte equality
// for files the writer made, the drum filter of the README, and the
// errors of bad input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "sampling.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

#ifdef SMFBUILD_PATH
const std::string smfbuild = SMFBUILD_PATH;
#else
const std::string smfbuild;
#endif

Outcome build(const TempDir& dir, const std::vector<std::string>& args) {
  return runprogram(smfbuild, args, dir.dir());
}

void writetext(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A listing as comparable lines: all of it but the file name of the
// header, and but the byte length and the channel look-ahead of a track,
// which sees only the track's first window of bytes. smfdump writes the
// members in a fixed order, so that the lines compare as text.
Lines comparable(const std::string& jsonl) {
  Lines lines = splitlines(jsonl);
  for (std::string& line : lines) {
    const std::string header = "{\"event\":\"header\"";
    if (line.rfind(header + ",\"file\":", 0) == 0) {
      line.erase(header.size(), line.find(",\"format\":") - header.size());
    } else if (line.find(",\"event\":\"track\",") != std::string::npos) {
      size_t length = line.find(",\"length\":");
      line.erase(length, line.size() - 1 - length);
    }
  }
  return lines;
}

// The listing of a file whose tracks all end with an end-of-track event:
// where a track had none, the file built has it at the tick of the end.
Lines withendoftrack(const Lines& listing) {
  Lines lines;
  std::set<std::string> ended;
  for (const std::string& line : listing) {
    std::string track = line.substr(0, line.find(','));
    if (line.find(",\"event\":\"endoftrack\"") != std::string::npos ||
        line.find(",\"status\":255,\"length\":2,\"data\":\"2F 00\"") != std::string::npos)
      ended.insert(track);
    size_t end = line.find(",\"event\":\"endtrack\"}");
    if (end != std::string::npos && !ended.count(track)) lines.push_back(line.substr(0, end) + ",\"event\":\"endoftrack\"}");
    lines.push_back(line);
  }
  return lines;
}

// smfdump --json with the options into a file; its status.
int listto(const TempDir& dir, const std::vector<std::string>& options, const std::string& midi,
           const std::string& jsonl) {
  std::vector<std::string> args = {"--json"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(midi);
  return runprogram(smfdump, args, dir.dir(), jsonl).status;
}

struct Trip {
  Outcome built;
  Lines before;  // the listing of the file
  Lines after;   // the listing of the file built from it
  std::string listing;  // the first listing, as written
};

// Builds out from the listing in first, made with the options, and lists
// out the same way.
Trip rebuild(const TempDir& dir, const std::vector<std::string>& options, const std::string& first,
             const std::string& out) {
  Trip t;
  std::string second = dir.path("second.jsonl");
  t.listing = readfiletext(first);
  t.before = comparable(t.listing);
  t.built = build(dir, {first, out});
  if (t.built.status != 0) return t;
  EXPECT_EQ(listto(dir, options, out, second), 0);
  t.after = comparable(readfiletext(second));
  return t;
}

// Lists the file with the options and builds out from the listing.
Trip roundtrip(const TempDir& dir, const std::vector<std::string>& options, const std::string& midi,
               const std::string& out) {
  std::string first = dir.path("first.jsonl");
  EXPECT_EQ(listto(dir, options, midi, first), 0);
  return rebuild(dir, options, first, out);
}

// Whether line n (from 1) of a listing holds what no well-formed file
// can: a data byte above 127 (decoded, or raw in a channel or system common
// message), an event after its track's end-of-track event, a second track
// in format 0.
bool faulty(const Lines& listing, size_t n) {
  JsonObject o;
  std::string why;
  if (n == 0 || n > listing.size() || !parsejsonobject(listing[n - 1], &o, &why)) return false;
  std::string event = jtext(o, "event");
  for (const char* key : {"note", "velocity", "value", "program", "pressure", "controller"}) {
    long limit = event == "pitchbend" && std::string(key) == "value" ? 16383 : 127;
    if (jnum(o, key) > limit) return true;
  }
  long status = jnum(o, "status");
  if (event == "event" && (status < 0xF0 || status == 0xF2 || status == 0xF3)) {
    for (uint8_t byte : unhex(jtext(o, "data")))
      if (byte > 0x7F) return true;
  }
  std::string track = listing[n - 1].substr(0, listing[n - 1].find(','));
  for (size_t i = 1; i < n; ++i) {
    if (listing[i - 1].rfind(track + ",", 0) == 0 && listing[i - 1].find("\"event\":\"endoftrack\"") != std::string::npos)
      return true;
  }
  bool format0 = !listing.empty() && listing[0].find("\"format\":0,") != std::string::npos;
  return format0 && jnum(o, "track") > 1;
}

// The corpus folders that hold files; a single "absent" when there is no
// corpus, which the test skips. One test a folder, so that they can run
// side by side.
const char absent[] = "absent";

std::vector<std::string> corpusfolders() {
  std::set<std::string> folders;
  std::error_code failed;
  const fs::path corpus = NOTAFLUX_CORPUS_DIR;
  for (fs::recursive_directory_iterator it(corpus, failed), end; !failed && it != end; it.increment(failed))
    if (it->is_regular_file()) folders.insert(it->path().parent_path().lexically_relative(corpus).string());
  if (folders.empty()) return {absent};
  return {folders.begin(), folders.end()};
}

std::string foldername(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param == "." ? "top" : info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

class Smfbuild : public ::testing::Test {
protected:
  void SetUp() override {
    if (smfbuild.empty()) GTEST_SKIP() << "smfbuild is not part of this build";
  }
};

// Every file that the reader reads without error comes back with the same
// listing under --plain all (and so the file built, built again from its
// own listing, is the same bytes), an end of track added where a track had
// none. The listing is refused, the line named, only where it holds what
// no well-formed file can, of which the reader warns.
class SmfbuildCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(SmfbuildCorpus, ComesBackWithTheSameListing) {
  if (smfbuild.empty()) GTEST_SKIP() << "smfbuild is not part of this build";
  if (GetParam() == absent) GTEST_SKIP() << "no MIDI corpus at " << NOTAFLUX_CORPUS_DIR;
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(fs::path(NOTAFLUX_CORPUS_DIR) / GetParam()))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  TempDir dir;
  for (const std::string& file : sampled(files)) {
    std::string first = dir.path("first.jsonl");
    if (listto(dir, {"--plain", "all"}, file, first) != 0) continue;
    SCOPED_TRACE(file);
    std::string out = dir.path("out.mid");
    fs::remove(out);
    Trip plain = rebuild(dir, {"--plain", "all"}, first, out);
    if (plain.built.status != 0) {
      std::smatch m;
      std::string err = plain.built.err;
      ASSERT_TRUE(std::regex_search(err, m, std::regex("^smfbuild: LINE ([0-9]+): "))) << err;
      size_t n = std::stoul(m[1]);
      EXPECT_TRUE(faulty(plain.before, n)) << err;
      EXPECT_FALSE(fileexists(out));
      continue;
    }
    EXPECT_EQ(plain.after, withendoftrack(plain.before));
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, SmfbuildCorpus, ::testing::ValuesIn(corpusfolders()), foldername);

// What the converter writes, the writer wrote: built again it is the
// same file, byte for byte, in every mode of the listing.
TEST_F(Smfbuild, ConvertedExamplesComeBackByteForByte) {
#ifndef VEXOLAN_PATH
  GTEST_SKIP() << "the converter is not part of this build";
#else
  TempDir dir;
  int examples = 0;
  for (const auto& entry : fs::directory_iterator(EXAMPLES_DIR)) {
    if (entry.path().extension() != ".wav") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::string midi = dir.path(entry.path().stem().string() + ".mid");
    ASSERT_EQ(runprogram(VEXOLAN_PATH, {entry.path().string(), midi}, dir.dir()).status, 0);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--plain", "all"}, {"--raw", "all"}, {"--merged"}}) {
      Trip t = roundtrip(dir, options, midi, dir.path("out.mid"));
      ASSERT_EQ(t.built.status, 0) << t.built.err;
      EXPECT_EQ(t.after, t.before);
      EXPECT_EQ(hex(readfilebytes(dir.path("out.mid"))), hex(readfilebytes(midi)));
    }
    ++examples;
  }
  if (examples == 0) GTEST_SKIP() << "no examples/*.wav";
#endif
}

// A file with every event the writer has, texts in UTF-8 and in Latin-1,
// and a text and a message too long for the reader's window in a file
// too large to be held whole (so that their listings come from the file,
// in pieces): every listing builds the same bytes again.
TEST_F(Smfbuild, EveryEventOfTheWriterComesBackByteForByte) {
  TempDir dir;
  std::string longtext(70000, 'x');
  std::string longsysex(5000, '\x11');
  longsysex += '\xF7';
  std::string midi = midifile(dir, "all.mid", [&](CapturingWriter& w) {
    w.header(1, 0, 96);
    w.track();
    w.seqnumber(7);
    w.text(3, 5, "Tempo");
    w.text(1, 10, "\xC3\x9C" "ber \"\\\n\0");  // UTF-8, a quote, a backslash, a newline, a NUL
    w.text(5, 3, "\xC9t\xE9");                 // Latin-1
    w.text(10, 2, "ab");
    w.tempo(500000);
    w.timesig(6, 8, 36, 8);
    // a denominator of 2^15, beyond the writer's timesig, through its encoders
    w.putdelta();
    w.putcode(0xFF);
    for (int32_t b : {0x58, 4, 2, 15, 24, 8}) w.putbyte(b);
    w.keysig(-3, 1);
    w.smpteoffset(1, 10, 20, 30, 12, 0);
    w.meta(0x7F, 3, reinterpret_cast<const uint8_t*>("\x00\x01\x02"));
    w.channelprefix(9);
    w.port(1);
    // a text longer than the writer's text() takes, through its encoders
    w.putdelta();
    w.putcode(0xFF);
    w.putbyte(1);
    w.putvarlen(static_cast<uint32_t>(longtext.size()));
    w.putbytes(35000, reinterpret_cast<const uint8_t*>(longtext.data()));
    w.putbytes(35000, reinterpret_cast<const uint8_t*>(longtext.data() + 35000));
    w.time(0x1000000);  // a large pause, which the listing reports
    w.tempo(250000);
    w.track();
    w.program(0, 5);
    w.noteon(0, 60, 100);
    w.noteon(0, 64, 90);
    w.time(10);
    w.noteoff(0, 60, 0);   // right behind a note-on: 9n, running status
    w.noteoff(0, 64, 64);  // a true note-off
    w.control(1, 7, 90);
    w.noteoff(1, 62, 0);  // behind a control change: 8n
    w.pitchbend(0, 8192);
    w.polyaftertouch(2, 61, 20);
    w.aftertouch(1, 30);
    w.noteon(1, 63, 0);  // a note-on of velocity 0 behind channel pressure: 9n
    w.bank(0, 1);
    w.sustain(0, 127);
    w.rpnmsb(0, 0);
    w.rpnlsb(0, 1);
    w.dataentry(0, 2);
    w.bendrange(3, 12);
    w.control(4, 74, 9);
    w.songposition(300);
    w.songselect(3);
    w.tunerequest();
    w.timingclock();
    w.songstart();
    w.songcontinue();
    w.songstop();
    w.activesensing();
    w.gmon();
    w.gsreset();
    w.gsexit();
    w.xgon();
    w.sysex(4, reinterpret_cast<const uint8_t*>("\x43\x10\x4C\xF7"));
    w.sysex(static_cast<uint16_t>(longsysex.size()), reinterpret_cast<const uint8_t*>(longsysex.data()));
    w.time(5);
    w.endtrack();
  });
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--plain", "all"}, {"--raw", "all"}, {"--raw", "all", "--plain", "all"},
        {"--merged"}}) {
    SCOPED_TRACE(::testing::PrintToString(options));
    std::string out = dir.path("out.mid");
    Trip t = roundtrip(dir, options, midi, out);
    ASSERT_EQ(t.built.status, 0) << t.built.err;
    EXPECT_EQ(t.after, t.before);
    EXPECT_EQ(hex(readfilebytes(out)), hex(readfilebytes(midi)));
  }
}

// Where the file's encoding is one the writer does not produce, the file
// built holds the same events in the writer's form.
struct FormCase {
  const char* name;
  std::vector<std::string> options;  // of the listing
  const char* in;                    // the events of a track (or a whole file, when it begins with MThd)
  const char* out;                   // what the file built holds there
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

// A format 0 file at 96 ticks per quarter note with one track of these events.
Bytes onetrack(const std::string& events) {
  Bytes body = unhex(events);
  if (body.size() >= 4 && body[0] == 'M' && body[1] == 'T' && body[2] == 'h') return body;
  Bytes file = unhex("4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B");  // MThd, 6, format 0, 1 track, 96, MTrk
  uint32_t n = static_cast<uint32_t>(body.size());
  file = file + Bytes{static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                      static_cast<uint8_t>(n)};
  return file + body;
}

class SmfbuildForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(SmfbuildForms, HoldTheSameEventsInTheWritersForm) {
  if (smfbuild.empty()) GTEST_SKIP() << "smfbuild is not part of this build";
  const FormCase& c = GetParam();
  TempDir dir;
  std::string in = dir.file("in.mid", onetrack(c.in));
  std::string out = dir.path("out.mid");
  Trip t = roundtrip(dir, c.options, in, out);
  ASSERT_EQ(t.built.status, 0) << t.built.err;
  EXPECT_EQ(t.after, withendoftrack(t.before));
  EXPECT_EQ(hex(readfilebytes(out)), hex(onetrack(c.out)));
}

const FormCase formcases[] = {
    {"ControlsGetTheirStatusBack", {"--plain", "all"},
     "00 B0 07 64 | 00 0A 40 | 00 FF 2F 00",        // control, a control by running status, end of track
     "00 B0 07 64 | 00 B0 0A 40 | 00 FF 2F 00"},
    {"RepeatedNoteStatusLeftOut", {"--plain", "all"},
     "00 90 3C 64 | 00 90 3E 64 | 00 FF 2F 00",     // two note-ons, both with status
     "00 90 3C 64 | 00 3E 64 | 00 FF 2F 00"},
    {"NoteStatusWrittenAgainAfterMeta", {"--plain", "all"},
     "00 90 3C 64 | 00 FF 01 01 41 | 00 3E 64 | 00 FF 2F 00",  // running status across a text
     "00 90 3C 64 | 00 FF 01 01 41 | 00 90 3E 64 | 00 FF 2F 00"},
    {"NoteOff8nBehindNoteOnBecomes9n", {"--plain", "all"},
     "00 90 3C 64 | 60 80 3C 00 | 00 FF 2F 00",     // note-off of velocity 0 as 8n
     "00 90 3C 64 | 60 3C 00 | 00 FF 2F 00"},
    {"NoteOnOfVelocity0BehindControlStaysNoteOn", {"--plain", "all"},
     "00 B0 07 64 | 00 90 3C 00 | 00 FF 2F 00",     // the writer's noteon(0, 60, 0)
     "00 B0 07 64 | 00 90 3C 00 | 00 FF 2F 00"},
    {"RawNotesKeepTheirForm", {"--raw", "note"},
     "00 90 3C 64 | 60 80 3C 00 | 00 B0 07 64 | 00 90 3C 00 | 00 FF 2F 00",
     "00 90 3C 64 | 60 80 3C 00 | 00 B0 07 64 | 00 90 3C 00 | 00 FF 2F 00"},
    {"DeltaInFewestBytes", {"--plain", "all"},
     "80 00 90 3C 64 | 80 81 00 FF 2F 00",          // delta 0 in two bytes, 128 in three
     "00 90 3C 64 | 81 00 FF 2F 00"},
    {"MetaLengthInFewestBytes", {"--plain", "all"},
     "00 FF 01 80 01 41 | 00 FF 2F 00",             // text of length 1 in two bytes
     "00 FF 01 01 41 | 00 FF 2F 00"},
    {"RawMetaKeepsItsLengthField", {"--raw", "all", "--plain", "all"},
     "00 FF 01 80 01 41 | 00 FF 2F 00",
     "00 FF 01 80 01 41 | 00 FF 2F 00"},
    {"SysexGetsF0AndItsLength", {"--plain", "all"},
     "00 F0 7E 7F 09 01 F7 | 00 F7 03 43 10 F7 | 00 FF 2F 00",  // no length field; F7 form
     "00 F0 05 7E 7F 09 01 F7 | 00 F0 03 43 10 F7 | 00 FF 2F 00"},
    {"SysexWithF7InsideKeepsItsLength", {"--plain", "all"},
     "00 F0 04 01 F7 02 F7 | 00 FF 2F 00",          // the length field covers an inner F7
     "00 F0 04 01 F7 02 F7 | 00 FF 2F 00"},
    {"GsResetOfAnyDeviceWrittenFor10", {},
     "00 F0 0A 41 13 42 12 40 00 7F 00 41 F7 | 00 FF 2F 00",  // device 0x13
     "00 F0 0A 41 10 42 12 40 00 7F 00 41 F7 | 00 FF 2F 00"},
    {"LongTempoAndEndOfTrackShortened", {},
     "00 FF 51 04 07 A1 20 00 | 00 FF 2F 01 00",    // tempo of 4 bytes, end of track of 1
     "00 FF 51 03 07 A1 20 | 00 FF 2F 00"},
    {"RegisteredParameterByRunningStatusStaysApart", {},
     "00 B0 65 00 | 00 64 00 | 00 06 0C | 00 FF 2F 00",  // not a pitch-bend range to the reader
     "00 B0 65 00 | 00 B0 64 00 | 00 06 0C | 00 FF 2F 00"},
    {"TrackWithoutEndOfTrackGetsOne", {"--plain", "all"},
     "00 90 3C 64 | 60 80 3C 40",                   // the chunk ends with the note-off
     "00 90 3C 64 | 60 80 3C 40 | 00 FF 2F 00"},
    {"RawEndOfTrackWrittenAsTheWritersOwn", {"--raw", "all"},
     "00 90 3C 64 | 60 80 3C 40 | 00 FF 2F 00",
     "00 90 3C 64 | 60 80 3C 40 | 00 FF 2F 00"},
    // What the writer writes comes back: the listing tells where a note-off
    // is a note-on of velocity 0 that the writer's note-off would not give,
    // and lists a time signature's bytes where its denominator is beyond
    // what the reader's value holds.
    {"NoteOnOfVelocity0AtTrackStartStaysNoteOn", {},
     "00 90 3C 00 | 00 FF 2F 00",
     "00 90 3C 00 | 00 FF 2F 00"},
    {"NoteOnOfVelocity0AfterMetaStaysNoteOn", {"--merged"},
     "00 90 3C 64 | 00 FF 01 01 41 | 00 90 3C 00 | 00 FF 2F 00",
     "00 90 3C 64 | 00 FF 01 01 41 | 00 90 3C 00 | 00 FF 2F 00"},
    {"NoteOnOfVelocity0AfterNoteOnOfOtherChannel", {"--plain", "all"},
     "00 90 3C 64 | 00 91 3E 00 | 00 3E 00 | 00 FF 2F 00",
     "00 90 3C 64 | 00 91 3E 00 | 00 3E 00 | 00 FF 2F 00"},
    {"TimesigExponent14Decoded", {},
     "00 FF 58 04 04 0E 18 08 | 00 FF 2F 00",
     "00 FF 58 04 04 0E 18 08 | 00 FF 2F 00"},
    {"TimesigExponent15", {},
     "00 FF 58 04 04 0F 18 08 | 00 FF 2F 00",
     "00 FF 58 04 04 0F 18 08 | 00 FF 2F 00"},
    {"TimesigExponent255Merged", {"--merged"},
     "00 90 3C 64 | 00 FF 58 04 04 FF 18 08 | 00 3C 00 | 00 FF 2F 00",
     "00 90 3C 64 | 00 FF 58 04 04 FF 18 08 | 00 90 3C 00 | 00 FF 2F 00"},
    {"HeaderExtrasAndOtherChunksDropped", {"--plain", "all"},
     "4D 54 68 64 00 00 00 08 00 00 00 01 00 60 AA BB | 4D 54 72 6B 00 00 00 04 00 FF 2F 00 | "
     "58 59 5A 5A 00 00 00 01 55",                  // header of 8 bytes, a track, an unknown chunk
     "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 | 4D 54 72 6B 00 00 00 04 00 FF 2F 00"},
};

INSTANTIATE_TEST_SUITE_P(Encodings, SmfbuildForms, ::testing::ValuesIn(formcases),
                         [](const auto& info) { return std::string(info.param.name); });

// The README's example: drums dropped by a filter between the programs,
// here without jq. The listing goes back as jq prints it, an object over
// several lines, and comes from the merged listing.
TEST_F(Smfbuild, FilteredListingDropsTheDrums) {
  TempDir dir;
  std::string song = songfile(dir);
  std::string jsonl = dir.path("song.jsonl");
  ASSERT_EQ(listto(dir, {"--merged"}, song, jsonl), 0);
  std::string filtered;
  Lines kept;
  for (const std::string& line : splitlines(readfiletext(jsonl))) {
    JsonObject o;
    std::string why;
    ASSERT_TRUE(parsejsonobject(line, &o, &why)) << line;
    if (jtext(o, "event") == "noteon" && jnum(o, "channel") == 9) continue;
    // {"a":1,"b":2} as {\n  "a": 1,\n  "b": 2\n}
    std::string spread = line;
    spread = std::regex_replace(spread, std::regex("^\\{"), "{\n  ");
    spread = std::regex_replace(spread, std::regex(",\""), ",\n  \"");
    spread = std::regex_replace(spread, std::regex("\\}$"), "\n}");
    filtered += spread + "\n";
  }
  writetext(dir.path("filtered.json"), filtered);
  ASSERT_EQ(build(dir, {dir.path("filtered.json"), dir.path("nodrums.mid")}).status, 0);
  Outcome before = dump(dir, {"--json", song});
  Outcome after = dump(dir, {"--json", dir.path("nodrums.mid")});
  Lines expected;
  for (const std::string& line : comparable(before.out))
    if (line.find("\"event\":\"noteon\",\"channel\":9,") == std::string::npos) expected.push_back(line);
  EXPECT_EQ(comparable(after.out), expected);
  EXPECT_NE(comparable(after.out), comparable(before.out));
}

// The README's drum filter, run as it stands there with jq: no drum note
// is left, note-on or note-off, and every other event is; --help shows
// the same filter.
TEST_F(Smfbuild, ReadmeDrumFilterDropsEveryDrumNote) {
  if (access("/usr/bin/jq", X_OK) != 0) GTEST_SKIP() << "jq is not installed";
  TempDir dir;
  std::string song = songfile(dir);
  std::string command;
  for (const std::string& line : splitlines(readfiletext(std::string(EXAMPLES_DIR) + "/../README.md")))
    if (line.find("| jq '") != std::string::npos && line.find("| smfbuild") != std::string::npos) command = line;
  ASSERT_NE(command, "") << "no jq example in the README";
  size_t filter = command.find("jq '");
  std::string jq = command.substr(filter, command.find('\'', filter + 4) + 1 - filter);
  EXPECT_NE(build(dir, {"--help"}).out.find(jq), std::string::npos) << jq;
  std::string path = fs::path(smfdump).parent_path().string() + ":" + fs::path(smfbuild).parent_path().string() +
                     ":/usr/bin:/bin";
  Outcome run = runprogram("/usr/bin/env", {"PATH=" + path, "/bin/sh", "-c", command}, dir.dir());
  ASSERT_EQ(run.status, 0) << command << "\n" << run.err;
  Outcome before = dump(dir, {"--json", song});
  Outcome after = dump(dir, {"--json", dir.path("nodrums.mid")});
  Lines expected;
  for (const std::string& line : comparable(before.out)) {
    bool drumnote = line.find("\"event\":\"noteon\",\"channel\":9,") != std::string::npos ||
                    line.find("\"event\":\"noteoff\",\"channel\":9,") != std::string::npos;
    if (!drumnote) expected.push_back(line);
  }
  EXPECT_EQ(comparable(after.out), expected);
  EXPECT_LT(expected.size() + 1, comparable(before.out).size());  // a note-on and a note-off dropped
}

// smfdump's listing of a file that an error stopped is not the file: it
// is refused, and --partial builds what came before the error.
TEST_F(Smfbuild, ListingOfAFileCutShortIsRefusedUnlessPartial) {
  TempDir dir;
  dir.file("cut.mid", onetrack("00 90 3C 64 | 60 80 3C 40 | 00 F0 05 01 02"));  // a sysex cut short
  const std::string script = "\"$1\" --json cut.mid 2>/dev/null | \"$2\" $3 - out.mid";
  Outcome refused = runprogram("/bin/sh", {"-c", script, "sh", smfdump, smfbuild, ""}, dir.dir());
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "smfbuild: LINE 5: the listing stops at an error (end of sysex not found): the file would lack what "
            "follows it (--partial builds it)\n");
  EXPECT_FALSE(fileexists(dir.path("out.mid")));
  Outcome partial = runprogram("/bin/sh", {"-c", script, "sh", smfdump, smfbuild, "--partial"}, dir.dir());
  EXPECT_EQ(partial.status, 0) << partial.err;
  EXPECT_NE(partial.err.find("warning: the listing stops at an error"), std::string::npos);
  EXPECT_EQ(hex(readfilebytes(dir.path("out.mid"))), hex(onetrack("00 90 3C 64 | 60 80 3C 40 | 00 FF 2F 00")));
}

// Standard input and output: "-" on either side, or no input at all.
TEST_F(Smfbuild, ReadsStandardInputAndWritesStandardOutput) {
  TempDir dir;
  std::string song = songfile(dir);
  std::string jsonl = dir.path("song.jsonl");
  ASSERT_EQ(listto(dir, {}, song, jsonl), 0);
  std::string piped = dir.path("piped.mid");
  Outcome out = runprogram(smfbuild, {jsonl, "-"}, dir.dir(), piped);
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(hex(readfilebytes(piped)), hex(readfilebytes(song)));
  for (const std::string& command : {smfbuild + " - in.mid < song.jsonl", smfbuild + " in.mid < song.jsonl"}) {
    SCOPED_TRACE(command);
    fs::remove(dir.path("in.mid"));
    Outcome in = runprogram("/bin/sh", {"-c", command}, dir.dir());
    ASSERT_EQ(in.status, 0) << in.err;
    EXPECT_EQ(hex(readfilebytes(dir.path("in.mid"))), hex(readfilebytes(song)));
  }
}

// Bad input: one line on standard error that names the line, status 1,
// and no output file, not even a temporary one beside it; a file that
// was there before stays as it was.
struct BadCase {
  const char* name;
  const char* input;  // the lines after a header line (LINE 1) and a track line (LINE 2), unless given whole
  const char* error;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

const char header[] = "{\"event\":\"header\",\"format\":1,\"ntracks\":1,\"division\":96}\n";
const char track1[] = "{\"track\":1,\"event\":\"track\"}\n";

std::string badinput(const BadCase& c) {
  std::string text = c.input;
  if (text.rfind("!", 0) == 0) return text.substr(1);  // given whole
  return std::string(header) + track1 + text;
}

class SmfbuildBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(SmfbuildBadInput, IsRefusedWithItsLine) {
  if (smfbuild.empty()) GTEST_SKIP() << "smfbuild is not part of this build";
  const BadCase& c = GetParam();
  TempDir dir;
  writetext(dir.path("in.jsonl"), badinput(c));
  Outcome fresh = build(dir, {dir.path("in.jsonl"), dir.path("out.mid")});
  EXPECT_EQ(fresh.status, 1);
  EXPECT_EQ(fresh.err, std::string(c.error) + "\n");
  EXPECT_EQ(fresh.out, "");
  EXPECT_FALSE(fileexists(dir.path("out.mid")));
  writetext(dir.path("old.mid"), "old");
  Outcome over = build(dir, {dir.path("in.jsonl"), dir.path("old.mid")});
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(readfiletext(dir.path("old.mid")), "old");
  Outcome piped = build(dir, {dir.path("in.jsonl"), "-"});
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.out, "");
  for (const auto& entry : fs::directory_iterator(dir.dir()))
    EXPECT_NE(entry.path().filename().string().rfind(".out.mid", 0), 0u) << entry.path();
}

const BadCase badcases[] = {
    {"CutObject", "{\"track\":1,\"tick\":0,\"event\":\"noteon\"",
     "smfbuild: LINE 3: invalid JSON: the object is not closed"},
    {"NotAnObject", "[1, 2]\n", "smfbuild: LINE 3: invalid JSON: an object is expected"},
    {"NoQuotes", "{track:1}\n", "smfbuild: LINE 3: invalid JSON: a member name in quotes is expected"},
    {"BadEscape", "{\"event\":\"t\\x\"}\n", "smfbuild: LINE 3: invalid JSON: an unknown escape in a string"},
    {"NotUtf8", "{\"event\":\"\xC9t\"}\n", "smfbuild: LINE 3: invalid JSON: a string that is not UTF-8"},
    {"MemberTwice", "{\"event\":\"endoftrack\",\"event\":\"endoftrack\"}\n",
     "smfbuild: LINE 3: invalid JSON: the member \"event\" is given twice"},
    {"ErrorInsideSpreadObject", "{\n  \"track\": 1,\n  \"tick\": 0,\n  \"event\": noteon\n}\n",
     "smfbuild: LINE 6: invalid JSON: an unknown word where a value is expected"},
    {"UnknownEvent", "{\"track\":1,\"tick\":0,\"event\":\"noteup\",\"channel\":0}\n",
     "smfbuild: LINE 3: unknown event \"noteup\""},
    {"NoEvent", "{\"track\":1,\"tick\":0}\n", "smfbuild: LINE 3: missing member \"event\""},
    {"MissingVelocity", "{\"track\":1,\"tick\":0,\"event\":\"noteon\",\"channel\":0,\"note\":60}\n",
     "smfbuild: LINE 3: noteon: missing member \"velocity\""},
    {"MissingTick", "{\"track\":1,\"event\":\"tempo\",\"tempo\":500000}\n",
     "smfbuild: LINE 3: tempo: missing member \"tick\""},
    {"MissingData", "{\"track\":1,\"tick\":0,\"event\":\"sysex\",\"length\":2}\n",
     "smfbuild: LINE 3: sysex: missing member \"data\""},
    {"KeyAbove127", "{\"track\":1,\"tick\":0,\"event\":\"noteon\",\"channel\":0,\"note\":128,\"velocity\":1}\n",
     "smfbuild: LINE 3: noteon: note 128 is out of range 0..127"},
    {"ChannelAbove15", "{\"track\":1,\"tick\":0,\"event\":\"program\",\"channel\":16,\"program\":1}\n",
     "smfbuild: LINE 3: program: channel 16 is out of range 0..15"},
    {"NegativeVelocity", "{\"track\":1,\"tick\":0,\"event\":\"noteoff\",\"channel\":0,\"note\":1,\"velocity\":-1}\n",
     "smfbuild: LINE 3: noteoff: velocity -1 is out of range 0..127"},
    {"FractionalNote", "{\"track\":1,\"tick\":0,\"event\":\"noteon\",\"channel\":0,\"note\":60.5,\"velocity\":1}\n",
     "smfbuild: LINE 3: noteon: \"note\" must be a whole number"},
    {"TextForNumber", "{\"track\":1,\"tick\":0,\"event\":\"tempo\",\"tempo\":\"fast\"}\n",
     "smfbuild: LINE 3: tempo: \"tempo\" must be a whole number"},
    {"TempoOfFourBytes", "{\"track\":1,\"tick\":0,\"event\":\"tempo\",\"tempo\":16777216}\n",
     "smfbuild: LINE 3: tempo: tempo 16777216 is out of range 0..16777215"},
    {"TimesigDenominatorNotPowerOfTwo",
     "{\"track\":1,\"tick\":0,\"event\":\"timesig\",\"numerator\":3,\"denominator\":3,\"clocks\":24,"
     "\"notated32nds\":8}\n",
     "smfbuild: LINE 3: timesig: denominator 3 is not a power of two"},
    {"TicksBackwards",
     "{\"track\":1,\"tick\":96,\"event\":\"noteon\",\"channel\":0,\"note\":60,\"velocity\":1}\n"
     "{\"track\":1,\"tick\":95,\"event\":\"noteoff\",\"channel\":0,\"note\":60,\"velocity\":0}\n",
     "smfbuild: LINE 4: track 1: tick 95 is before tick 96 of the event before"},
    {"DeltaTooLong", "{\"track\":1,\"tick\":268435456,\"event\":\"endoftrack\"}\n",
     "smfbuild: LINE 3: track 1: tick 268435456 is more than 268435455 ticks after the event before"},
    {"EventAfterTrackEnd",
     "{\"track\":1,\"tick\":0,\"event\":\"endtrack\"}\n{\"track\":1,\"tick\":0,\"event\":\"endoftrack\"}\n",
     "smfbuild: LINE 4: track 1 has ended (LINE 3): nothing may follow its end"},
    {"EventAfterEndOfTrack",
     "{\"track\":1,\"tick\":5,\"event\":\"endoftrack\"}\n"
     "{\"track\":1,\"tick\":5,\"event\":\"meta\",\"type\":1,\"data\":\"41\"}\n",
     "smfbuild: LINE 4: track 1 has ended (LINE 3): nothing may follow its end"},
    {"TrackBegunTwice", "{\"track\":1,\"event\":\"track\"}\n", "smfbuild: LINE 3: track 1 was begun before (LINE 2)"},
    {"TracksOutOfOrder", "{\"track\":3,\"event\":\"track\"}\n{\"track\":2,\"event\":\"track\"}\n",
     "smfbuild: LINE 4: track 2 comes after track 3: tracks are listed in increasing order"},
    {"BadHex", "{\"track\":1,\"tick\":0,\"event\":\"meta\",\"type\":1,\"data\":\"4G\"}\n",
     "smfbuild: LINE 3: meta: \"data\" must be bytes in hex (\"0A 2C 2B\")"},
    {"RawNoteOfThreeBytes", "{\"track\":1,\"tick\":0,\"event\":\"event\",\"status\":144,\"data\":\"3C 40 00\"}\n",
     "smfbuild: LINE 3: event: status 90 takes 2 data bytes, not 3"},
    {"RawDataByteAbove127", "{\"track\":1,\"tick\":0,\"event\":\"event\",\"status\":144,\"data\":\"3C C8\"}\n",
     "smfbuild: LINE 3: event: data byte C8 is out of range 00..7F"},
    {"RawUndefinedStatus", "{\"track\":1,\"tick\":0,\"event\":\"event\",\"status\":244,\"data\":\"\"}\n",
     "smfbuild: LINE 3: event: status F4 is no event of a MIDI file"},
    {"RawMetaMisframed", "{\"track\":1,\"tick\":0,\"event\":\"event\",\"status\":255,\"data\":\"51 03 07 A1\"}\n",
     "smfbuild: LINE 3: event: the data of status FF must be a meta type, a length and that many bytes"},
    {"Latin1BeyondFF",
     "{\"track\":1,\"tick\":0,\"event\":\"text\",\"type\":1,\"text\":\"\\u0100\",\"encoding\":\"latin-1\"}\n",
     "smfbuild: LINE 3: text: the character U+0100 has no Latin-1 byte"},
    {"UnknownEncoding",
     "{\"track\":1,\"tick\":0,\"event\":\"text\",\"type\":1,\"text\":\"a\",\"encoding\":\"ebcdic\"}\n",
     "smfbuild: LINE 3: text: \"encoding\" must be \"utf-8\" or \"latin-1\""},
    {"HeaderNotFirst",
     "!{\"track\":1,\"event\":\"track\"}\n{\"event\":\"header\",\"format\":1,\"ntracks\":1,\"division\":96}\n",
     "smfbuild: LINE 2: the listing must begin with its header ({\"event\":\"header\",...})"},
    {"SecondHeader", "{\"event\":\"header\",\"format\":0,\"ntracks\":1,\"division\":96}\n",
     "smfbuild: LINE 3: a second header: smfbuild writes one file"},
    {"FormatThree", "!{\"event\":\"header\",\"format\":3,\"ntracks\":1,\"division\":96}\n",
     "smfbuild: LINE 1: header: format 3 is out of range 0..2"},
    {"FormatZeroSecondTrack",
     "!{\"event\":\"header\",\"format\":0,\"ntracks\":2,\"division\":96}\n"
     "{\"track\":1,\"event\":\"track\"}\n{\"track\":2,\"tick\":0,\"event\":\"endoftrack\"}\n",
     "smfbuild: LINE 3: format 0 holds one track: track 2 would be a second"},
    {"FormatZeroWithoutTrack", "!{\"event\":\"header\",\"format\":0,\"ntracks\":1,\"division\":96}",
     "smfbuild: LINE 1: format 0 holds one track, and the listing has none"},
    {"DivisionZero", "!{\"event\":\"header\",\"format\":1,\"ntracks\":1,\"division\":0}\n",
     "smfbuild: LINE 1: header: division 0 gives a tick no length"},
    {"NoTicksPerFrame", "!{\"event\":\"header\",\"format\":1,\"ntracks\":1,\"division\":-7680}\n",
     "smfbuild: LINE 1: header: division -7680 has 0 ticks per SMPTE frame"},
    {"EmptyInput", "!\n\n", "smfbuild: LINE 3: no header: the input holds no listing"},
    {"ListingStoppedByAnError", "{\"track\":1,\"tick\":96,\"event\":\"error\",\"text\":\"end of sysex not found\"}\n",
     "smfbuild: LINE 3: the listing stops at an error (end of sysex not found): the file would lack what follows it "
     "(--partial builds it)"},
    {"ErrorBeforeTheHeader", "!{\"event\":\"error\",\"text\":\"missing midi header MThd\"}\n",
     "smfbuild: LINE 1: the listing stops at an error (missing midi header MThd): the file would lack what follows "
     "it (--partial builds it)"},
    {"SmpteFrameByteMinusOne", "!{\"event\":\"header\",\"format\":1,\"ntracks\":1,\"division\":-255}\n",
     "smfbuild: LINE 1: header: division -255: SMPTE frames a second are 24, 25, 29 or 30, not 1"},
    {"SmpteTwentySixFrames", "!{\"event\":\"header\",\"format\":1,\"ntracks\":1,\"division\":-6652}\n",
     "smfbuild: LINE 1: header: division -6652: SMPTE frames a second are 24, 25, 29 or 30, not 26"},
    {"ByteOrderMarkInside", "\xEF\xBB\xBF{\"track\":1,\"tick\":0,\"event\":\"endoftrack\"}\n",
     "smfbuild: LINE 3: invalid JSON: an object is expected"},
    {"NoteOnFormOfVelocity",
     "{\"track\":1,\"tick\":0,\"event\":\"noteoff\",\"channel\":0,\"note\":1,\"velocity\":5,\"form\":\"noteon\"}\n",
     "smfbuild: LINE 3: noteoff: \"form\":\"noteon\" is a note-off of velocity 0 only"},
    {"UnknownForm",
     "{\"track\":1,\"tick\":0,\"event\":\"noteoff\",\"channel\":0,\"note\":1,\"velocity\":0,\"form\":\"8n\"}\n",
     "smfbuild: LINE 3: noteoff: \"form\" must be \"noteon\""},
    {"MemberTwiceInAnObjectOfMany",
     "{\"a\":0,\"b\":0,\"c\":0,\"d\":0,\"e\":0,\"f\":0,\"g\":0,\"h\":0,\"i\":0,\"j\":0,\"k\":0,\"l\":0,"
     "\"m\":0,\"n\":0,\"o\":0,\"p\":0,\"q\":0,\"r\":0,\"b\":1}\n",
     "smfbuild: LINE 3: invalid JSON: the member \"b\" is given twice"},
    {"MemberTwiceAtTheSixteenth",
     "{\"a\":0,\"b\":0,\"c\":0,\"d\":0,\"e\":0,\"f\":0,\"g\":0,\"h\":0,\"i\":0,\"j\":0,\"k\":0,\"l\":0,"
     "\"m\":0,\"n\":0,\"o\":0,\"p\":0,\"p\":1}\n",
     "smfbuild: LINE 3: invalid JSON: the member \"p\" is given twice"},
};

INSTANTIATE_TEST_SUITE_P(Errors, SmfbuildBadInput, ::testing::ValuesIn(badcases),
                         [](const auto& info) { return std::string(info.param.name); });

// Input that is taken, and what smfbuild says of it on standard error:
// the writer's warnings name the line being written.
struct TakenCase {
  const char* name;
  std::vector<std::string> options;
  const char* input;  // the lines after a format 0 header at 96 ticks (LINE 1), unless given whole
  const char* err;
  const char* out;  // the events of the file's one track, or a whole file
};

void PrintTo(const TakenCase& c, std::ostream* os) { *os << c.name; }

const char header0[] = "{\"event\":\"header\",\"format\":0,\"ntracks\":1,\"division\":96}\n";

std::string takeninput(const TakenCase& c) {
  std::string text = c.input;
  if (text.rfind("!", 0) == 0) return text.substr(1);
  return std::string(header0) + text;
}

class SmfbuildTakes : public ::testing::TestWithParam<TakenCase> {};

TEST_P(SmfbuildTakes, WritesTheFileAndSaysWhatItMust) {
  if (smfbuild.empty()) GTEST_SKIP() << "smfbuild is not part of this build";
  const TakenCase& c = GetParam();
  TempDir dir;
  writetext(dir.path("in.jsonl"), takeninput(c));
  std::vector<std::string> args = c.options;
  args.push_back(dir.path("in.jsonl"));
  args.push_back(dir.path("out.mid"));
  Outcome run = build(dir, args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(hex(readfilebytes(dir.path("out.mid"))), hex(onetrack(c.out)));
}

const TakenCase takencases[] = {
    // without a header line: format 1 at 480 ticks a quarter note, the
    // tracks the lines name
    {"SysexPacketAfterF7", {}, "{\"track\":1,\"tick\":0,\"event\":\"sysexpacket\",\"data\":\"43 10\"}\n",
     "", "00 F7 03 43 10 F7 | 00 FF 2F 00"},
    {"WithoutHeaderLine", {},
     "!{\"track\":1,\"tick\":0,\"event\":\"noteon\",\"channel\":0,\"note\":60,\"velocity\":1}\n"
     "{\"track\":2,\"event\":\"track\"}\n",
     "", "4D 54 68 64 00 00 00 06 00 01 00 02 01 E0 4D 54 72 6B 00 00 00 08 00 90 3C 01 00 FF 2F 00 "
     "4D 54 72 6B 00 00 00 04 00 FF 2F 00"},
    {"ByteOrderMarkAtTheStart", {}, "!\xEF\xBB\xBF{\"event\":\"header\",\"format\":0,\"ntracks\":1,\"division\":96}\n"
     "{\"track\":1,\"tick\":0,\"event\":\"endoftrack\"}\n", "", "00 FF 2F 00"},
    {"WarningLinesAreNotRead", {},
     "{\"event\":\"warning\",\"text\":\"before the tracks\"}\n"
     "{\"track\":1,\"tick\":5,\"event\":\"warning\",\"text\":\"in a track\"}\n"
     "{\"track\":1,\"tick\":0,\"event\":\"noteon\",\"channel\":0,\"note\":60,\"velocity\":1}\n",
     "", "00 90 3C 01 | 00 FF 2F 00"},
    {"PartialBuildsUpToTheError", {"--partial"},
     "{\"track\":1,\"tick\":0,\"event\":\"noteon\",\"channel\":0,\"note\":60,\"velocity\":1}\n"
     "{\"track\":1,\"tick\":96,\"event\":\"error\",\"text\":\"end of sysex not found\"}\n",
     "smfbuild: LINE 3: warning: the listing stops at an error (end of sysex not found): the file holds what comes "
     "before it\n",
     "00 90 3C 01 | 00 FF 2F 00"},
    {"LargePauseNamesTheEventsLine", {},
     "{\"track\":1,\"tick\":0,\"event\":\"noteon\",\"channel\":0,\"note\":60,\"velocity\":1}\n"
     "{\"track\":1,\"tick\":16777216,\"event\":\"endoftrack\"}\n",
     "smfbuild: LINE 3: warning: generating unrealistic large pause\n", "00 90 3C 01 | 88 80 80 00 FF 2F 00"},
    {"LargePauseNamesTheEndtrackLine", {},
     "{\"track\":1,\"tick\":0,\"event\":\"noteon\",\"channel\":0,\"note\":60,\"velocity\":1}\n"
     "{\"track\":1,\"tick\":16777216,\"event\":\"endtrack\"}\n",
     "smfbuild: LINE 3: warning: generating unrealistic large pause\n", "00 90 3C 01 | 88 80 80 00 FF 2F 00"},
    {"LargePauseOfAWaitingTrackNamesItsLine", {},
     "!{\"event\":\"header\",\"format\":1,\"ntracks\":2,\"division\":96}\n"
     "{\"track\":1,\"tick\":0,\"event\":\"tempo\",\"tempo\":500000}\n"
     "{\"track\":2,\"tick\":16777216,\"event\":\"endoftrack\"}\n"
     "{\"track\":1,\"tick\":0,\"event\":\"endoftrack\"}\n",
     "smfbuild: LINE 3: warning: generating unrealistic large pause\n",
     "4D 54 68 64 00 00 00 06 00 01 00 02 00 60 | 4D 54 72 6B 00 00 00 0B 00 FF 51 03 07 A1 20 00 FF 2F 00 | "
     "4D 54 72 6B 00 00 00 07 88 80 80 00 FF 2F 00"},
    // a header that counts tracks the listing does not hold, as a number
    // of 16 bits either way, counts none
    {"HeaderOfNegativeCountWithoutTracks", {}, "!{\"event\":\"header\",\"format\":1,\"ntracks\":-1,\"division\":96}\n",
     "", "4D 54 68 64 00 00 00 06 00 01 00 00 00 60"},
    {"HeaderOfLargeCountWithoutTracks", {}, "!{\"event\":\"header\",\"format\":1,\"ntracks\":40000,\"division\":96}\n",
     "", "4D 54 68 64 00 00 00 06 00 01 00 00 00 60"},
    {"HeaderOfPositiveCountWithoutTracks", {}, "!{\"event\":\"header\",\"format\":2,\"ntracks\":3,\"division\":96}\n",
     "", "4D 54 68 64 00 00 00 06 00 02 00 00 00 60"},
    {"SmpteRates", {},
     "!{\"event\":\"header\",\"format\":1,\"ntracks\":4,\"division\":-6136}\n"  // 24 frames of 8 ticks
     "{\"track\":1,\"tick\":0,\"event\":\"endoftrack\"}\n",
     "", "4D 54 68 64 00 00 00 06 00 01 00 01 E8 08 | 4D 54 72 6B 00 00 00 04 00 FF 2F 00"},
    {"SmpteDropFrame", {},
     "!{\"event\":\"header\",\"format\":0,\"ntracks\":1,\"division\":-7350}\n"  // 29 frames of 74 ticks
     "{\"track\":1,\"tick\":0,\"event\":\"endoftrack\"}\n",
     "", "4D 54 68 64 00 00 00 06 00 00 00 01 E3 4A | 4D 54 72 6B 00 00 00 04 00 FF 2F 00"},
};

INSTANTIATE_TEST_SUITE_P(Input, SmfbuildTakes, ::testing::ValuesIn(takencases),
                         [](const auto& info) { return std::string(info.param.name); });

// OUT is replaced whole, through a symbolic link and with its mode kept;
// a device is written to; what cannot take the file is named.
TEST_F(Smfbuild, PutsTheFileInPlace) {
  TempDir dir;
  std::string song = songfile(dir);
  std::string jsonl = dir.path("song.jsonl");
  ASSERT_EQ(listto(dir, {}, song, jsonl), 0);
  writetext(dir.path("old.mid"), "old");
  fs::permissions(dir.path("old.mid"), fs::perms(0640));
  fs::create_symlink(dir.path("old.mid"), dir.path("link.mid"));
  ASSERT_EQ(build(dir, {jsonl, dir.path("link.mid")}).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir.path("link.mid")));
  EXPECT_EQ(hex(readfilebytes(dir.path("old.mid"))), hex(readfilebytes(song)));
  EXPECT_EQ(fs::status(dir.path("old.mid")).permissions(), fs::perms(0640));
  EXPECT_EQ(build(dir, {jsonl, "/dev/null"}).status, 0);
  Outcome folder = build(dir, {jsonl, dir.dir()});
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.err, dir.dir() + ": error: cannot create: Is a directory\n");
  Outcome missing = build(dir, {jsonl, dir.path("no/out.mid")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, dir.path("no/out.mid") + ": error: cannot create: No such file or directory\n");
}

TEST_F(Smfbuild, HelpVersionAndUsage) {
  TempDir dir;
  Outcome help = build(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.lines().at(0), "Usage: smfbuild [IN.jsonl|-] OUT.mid|-");
  EXPECT_EQ(build(dir, {"-h"}).out, help.out);
  Outcome version = build(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "smfbuild (notaflux) 1.15\n");
  Outcome none = build(dir, {});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.errlines().at(0), "smfbuild: no output file given");
  Outcome three = build(dir, {"a", "b", "c"});
  EXPECT_EQ(three.status, 2);
  EXPECT_EQ(three.errlines().at(0), "smfbuild: too many files: c");
  Outcome unknown = build(dir, {"--fast", "out.mid"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.errlines().at(0), "smfbuild: unknown option --fast");
  Outcome missing = build(dir, {dir.path("missing.jsonl"), dir.path("out.mid")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_FALSE(fileexists(dir.path("out.mid")));
}

}  // namespace
