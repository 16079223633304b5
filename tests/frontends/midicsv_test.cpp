// smfdump against an independent reader: midicsv. Files made by csvmidi
// from the CSV sources under data/ (and the converter's examples, when they
// and the converter are built) must read the same event for event in
// smfdump --json: kind, track, tick, channel and values. smfdump --csv must
// write what midicsv writes, byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const char csvmidi[] = "/usr/bin/csvmidi";
const char midicsv[] = "/usr/bin/midicsv";

// The CSV fields of one midicsv record; strings are unquoted and
// unescaped ("" is a quote, \\ a backslash, \ooo an octal byte).
std::vector<std::string> csvfields(const std::string& line) {
  std::vector<std::string> fields;
  size_t i = 0;
  // The bound is <= so that a comma at the end still yields a last, empty field: "a," gives a and
  // an empty string. An empty line gives one empty field, which fromcsv() drops for having fewer
  // than three.
  while (i <= line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    std::string field;
    if (i < line.size() && line[i] == '"') {
      // The order of the tests matters: a doubled quote has to be seen before a lone one ends the
      // field, and a doubled backslash before an octal escape is tried. \303 becomes the byte C3.
      // Each escape moves i to its last character and the loop steps past it.
      for (++i; i < line.size(); ++i) {
        if (line[i] == '"' && i + 1 < line.size() && line[i + 1] == '"') field += '"', ++i;
        else if (line[i] == '"') break;
        else if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '\\') field += '\\', ++i;
        else if (line[i] == '\\' && i + 3 < line.size())
          field += static_cast<char>(std::stoi(line.substr(i + 1, 3), nullptr, 8)), i += 3;
        else field += line[i];
      }
      i = line.find(',', i);
    } else {
      size_t end = line.find(',', i);
      field = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
      while (!field.empty() && field.back() == ' ') field.pop_back();
      i = end;
    }
    fields.push_back(field);
    // npos marks the last field. The test has to come before ++i, which would wrap npos to 0 and
    // start the line again.
    if (i == std::string::npos) break;
    ++i;
  }
  return fields;
}

std::string hexof(const std::vector<std::string>& decimal, size_t from) {
  Bytes bytes;
  for (size_t i = from; i < decimal.size(); ++i) bytes.push_back(static_cast<uint8_t>(std::stoi(decimal[i])));
  return hex(bytes);
}

std::string join(std::initializer_list<std::string> parts) {
  std::string s;
  // An empty part after the first still adds its space, so data of length 0 leaves a trailing
  // blank. Both listings are built through join(), so they agree in this.
  for (const std::string& p : parts) s += (s.empty() ? "" : " ") + p;
  return s;
}

// midicsv's records in the common form "track tick kind values...".
Lines fromcsv(const std::string& csv) {
  static const std::map<std::string, std::string> texts = {
      {"Text_t", "1"},       {"Copyright_t", "2"}, {"Title_t", "3"},    {"Instrument_name_t", "4"},
      {"Lyric_t", "5"},      {"Marker_t", "6"},    {"Cue_point_t", "7"}};
  Lines out;
  for (const std::string& line : splitlines(csv)) {
    std::vector<std::string> f = csvfields(line);
    if (f.size() < 3) continue;
    const std::string& kind = f[2];
    std::string at = f[0] + " " + f[1];
    // A note-on of velocity 0 goes in as note_off, since smfdump lists it so. Texts are put in
    // brackets so that blanks at their ends show in a mismatch. Start_track and End_of_file are
    // left out, as fromjson() leaves out track and endtrack; a name not handled here becomes an
    // "unknown" line, so that it shows up in the comparison instead of being lost.
    if (kind == "Header") out.push_back(join({"header", f[3], f[4], f[5]}));
    else if (kind == "Note_on_c") out.push_back(join({at, f[5] == "0" ? "note_off" : "note_on", f[3], f[4], f[5]}));
    else if (kind == "Note_off_c") out.push_back(join({at, "note_off", f[3], f[4], f[5]}));
    else if (kind == "Control_c") out.push_back(join({at, "control", f[3], f[4], f[5]}));
    else if (kind == "Program_c") out.push_back(join({at, "program", f[3], f[4]}));
    else if (kind == "Pitch_bend_c") out.push_back(join({at, "pitch_bend", f[3], f[4]}));
    else if (kind == "Channel_aftertouch_c") out.push_back(join({at, "channel_aftertouch", f[3], f[4]}));
    else if (kind == "Poly_aftertouch_c") out.push_back(join({at, "poly_aftertouch", f[3], f[4], f[5]}));
    else if (kind == "Tempo") out.push_back(join({at, "tempo", f[3]}));
    else if (kind == "Time_signature") out.push_back(join({at, "time_signature", f[3], f[4], f[5], f[6]}));
    else if (kind == "Key_signature") out.push_back(join({at, "key_signature", f[3], f[4] == "minor" ? "1" : "0"}));
    else if (texts.count(kind)) out.push_back(join({at, "text", texts.at(kind), "[" + f[3] + "]"}));
    else if (kind == "System_exclusive") out.push_back(join({at, "sysex", f[3], hexof(f, 4)}));
    else if (kind == "Sequencer_specific") out.push_back(join({at, "meta 127", f[3], hexof(f, 4)}));
    else if (kind == "Unknown_meta_event") out.push_back(join({at, "meta", f[3], f[4], hexof(f, 5)}));
    else if (kind == "Sequence_number") out.push_back(join({at, "sequence_number", f[3]}));
    else if (kind == "MIDI_port") out.push_back(join({at, "port", f[3]}));
    else if (kind == "Channel_prefix") out.push_back(join({at, "channel_prefix", f[3]}));
    else if (kind == "End_track") out.push_back(join({at, "end_track"}));
    else if (kind != "Start_track" && kind != "End_of_file") out.push_back(at + " unknown " + kind);
  }
  return out;
}

std::string num(const JsonObject& o, const char* key) { return std::to_string(jnum(o, key)); }

// smfdump's objects in the same form. Controller shorthands and the
// built-in system-exclusive messages are spelt out as what they stand for.
Lines fromjson(const std::vector<JsonObject>& objects) {
  // Controller numbers by event name, so that a shorthand compares equal to midicsv's Control_c
  // record: volume with value 90 becomes "control CH 7 90".
  static const std::map<std::string, int> shorthands = {
      {"bank", 0},          {"modulation", 1},    {"breath", 2},   {"foot", 4},         {"portamentotime", 5},
      {"dataentry", 6},     {"volume", 7},        {"pan", 10},     {"expression", 11},  {"banklsb", 32},
      {"sustain", 64},      {"reverb", 91},       {"chorus", 93},  {"dataincrement", 96},
      {"datadecrement", 97}, {"rpnlsb", 100},     {"rpnmsb", 101}};
  // Each entry is the length and then the bytes after F0, as a sysex line has them: gmon has 5,
  // the closing F7 included. The device byte is fixed at 10 in the gs entries, so a source with
  // another device number would not compare equal.
  static const std::map<std::string, std::string> builtins = {
      {"gmon", "5 7E 7F 09 01 F7"},
      {"gsreset", "10 41 10 42 12 40 00 7F 00 41 F7"},
      {"gsexit", "10 41 10 42 12 40 00 7F 7F 42 F7"},
      {"xgon", "8 43 10 4C 00 00 7E 00 F7"}};
  Lines out;
  for (const JsonObject& o : objects) {
    std::string e = jtext(o, "event");
    std::string at = num(o, "track") + " " + num(o, "tick");
    std::string ch = num(o, "channel");
    if (e == "header") out.push_back(join({"header", num(o, "format"), num(o, "ntracks"), num(o, "division")}));
    else if (e == "noteon") out.push_back(join({at, "note_on", ch, num(o, "note"), num(o, "velocity")}));
    else if (e == "noteoff") out.push_back(join({at, "note_off", ch, num(o, "note"), num(o, "velocity")}));
    else if (e == "control") out.push_back(join({at, "control", ch, num(o, "controller"), num(o, "value")}));
    else if (shorthands.count(e))
      out.push_back(join({at, "control", ch, std::to_string(shorthands.at(e)), num(o, "value")}));
    else if (e == "bendrange") {
      // One object covers three control changes and midicsv lists each of them, so they are put
      // back one by one: 101 and 100 select parameter 0, then 6 carries the range. The order
      // counts, since the listings are compared line by line.
      out.push_back(join({at, "control", ch, "101", "0"}));
      out.push_back(join({at, "control", ch, "100", "0"}));
      out.push_back(join({at, "control", ch, "6", num(o, "range")}));
    } else if (e == "program") out.push_back(join({at, "program", ch, num(o, "program")}));
    else if (e == "pitchbend") out.push_back(join({at, "pitch_bend", ch, num(o, "value")}));
    else if (e == "aftertouch") out.push_back(join({at, "channel_aftertouch", ch, num(o, "pressure")}));
    else if (e == "polyaftertouch") out.push_back(join({at, "poly_aftertouch", ch, num(o, "note"), num(o, "pressure")}));
    else if (e == "tempo") out.push_back(join({at, "tempo", num(o, "tempo")}));
    else if (e == "timesig") {
      // midicsv gives the denominator as a power of two and smfdump as the number itself, so 8 has
      // to become 3: the shift passes 1, 2 and 4 and stops at 8.
      int exponent = 0;
      while ((1L << exponent) < jnum(o, "denominator")) ++exponent;
      out.push_back(join({at, "time_signature", num(o, "numerator"), std::to_string(exponent), num(o, "clocks"),
                          num(o, "notated32nds")}));
    } else if (e == "keysig") out.push_back(join({at, "key_signature", num(o, "sharps"), num(o, "minor")}));
    else if (e == "text") out.push_back(join({at, "text", num(o, "type"), "[" + jtext(o, "text") + "]"}));
    else if (e == "sysex") out.push_back(join({at, "sysex", num(o, "length"), jtext(o, "data")}));
    else if (builtins.count(e)) out.push_back(join({at, "sysex", builtins.at(e)}));
    else if (e == "meta") out.push_back(join({at, "meta", num(o, "type"), num(o, "length"), jtext(o, "data")}));
    else if (e == "seqnumber") out.push_back(join({at, "sequence_number", num(o, "number")}));
    else if (e == "port") out.push_back(join({at, "port", num(o, "port")}));
    else if (e == "channelprefix") out.push_back(join({at, "channel_prefix", num(o, "channel")}));
    else if (e == "endoftrack") out.push_back(join({at, "end_track"}));
    else if (e != "track" && e != "endtrack") out.push_back(at + " unknown " + e);
  }
  return out;
}

long count(const Lines& lines, const std::string& kind) {
  long n = 0;
  // The blanks on both sides keep a kind from matching part of a longer word, and mean that kinds
  // without values, such as end_track, are not found. A line counts once at most.
  for (const std::string& l : lines) n += l.find(" " + kind + " ") != std::string::npos;
  return n;
}

// Lists one MIDI file with both programs and compares the two as text, order included. It returns
// void because a failed ASSERT_EQ leaves the function with a bare return; agreeall() then goes on
// with its next file.
void agree(const TempDir& dir, const std::string& midi) {
  Outcome csv = runprogram(midicsv, {midi}, dir.dir());
  ASSERT_EQ(csv.status, 0) << csv.err;
  Outcome json = dump(dir, {"--json", midi});
  ASSERT_EQ(json.status, 0) << json.err;
  Lines theirs = fromcsv(csv.out);
  Lines ours = fromjson(jsonlines(json));
  // Without this, two empty listings would agree. The counts come before the full comparison so
  // that a failure names the kind of note that differs.
  EXPECT_GT(count(theirs, "note_on"), 0);
  EXPECT_EQ(count(ours, "note_on"), count(theirs, "note_on"));
  EXPECT_EQ(count(ours, "note_off"), count(theirs, "note_off"));
  EXPECT_EQ(ours, theirs);
}

// Converts every file of the directory with the extension to MIDI with
// the converter (called as CONVERTER SOURCE MIDI) and checks each; returns
// how many there were.
int agreeall(const TempDir& dir, const std::string& sources, const std::string& extension,
             const std::string& converter) {
  int files = 0;
  if (!fs::is_directory(sources)) return 0;
  for (const auto& entry : fs::directory_iterator(sources)) {
    if (entry.path().extension() != extension) continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::string midi = dir.path(entry.path().stem().string() + ".mid");
    Outcome made = runprogram(converter, {entry.path().string(), midi}, dir.dir());
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value. The file is
    // counted even when its conversion fails, so the result tells how many sources were found, not
    // how many passed.
    EXPECT_EQ(made.status, 0) << made.err;
    if (made.status == 0) agree(dir, midi);
    ++files;
  }
  return files;
}

TEST(SmfdumpAgainstMidicsv, FilesFromCsvSources) {
  if (access(csvmidi, X_OK) != 0 || access(midicsv, X_OK) != 0) GTEST_SKIP() << "midicsv is not installed";
  TempDir dir;
  // An exact count, so that a missing folder or a lost source fails here rather than checking less
  // in silence; adding a source means changing the 3.
  EXPECT_EQ(agreeall(dir, FRONTENDS_DATA_DIR, ".csv", csvmidi), 3);
}

TEST(SmfdumpAgainstMidicsv, ConvertedExamples) {
#ifndef VEXOLAN_PATH
  GTEST_SKIP() << "the converter is not part of this build";
#else
  if (access(midicsv, X_OK) != 0) GTEST_SKIP() << "midicsv is not installed";
  if (access(VEXOLAN_PATH, X_OK) != 0) GTEST_SKIP() << "the converter is not built";
  TempDir dir;
  // The conversions and checks run inside this condition; only when no source was found does the
  // test turn into a skip.
  if (agreeall(dir, EXAMPLES_DIR, ".wav", VEXOLAN_PATH) == 0) GTEST_SKIP() << "no examples/*.wav yet";
#endif
}

// The corpus files meant to be read (the real-world valid ones and the
// hand-made reader tests) that midicsv and smfdump both read without a
// word: smfdump --csv writes what midicsv writes. (On some files with an
// injected fault midicsv reads on past a track's end, or writes a key
// signature of three bytes as one of two; smfdump keeps to the chunk and
// writes such a meta event whole, as an unknown one. And midicsv takes a
// song position or song select (F2, F3) for one byte, and reads its data
// bytes as the events that follow.)
TEST(SmfdumpCsv, ByteForByteAsMidicsvOverTheCorpus) {
  if (access(midicsv, X_OK) != 0) GTEST_SKIP() << "midicsv is not installed";
  const fs::path corpus = NOTAFLUX_CORPUS_DIR;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no MIDI corpus at " << corpus;
  TempDir dir;
  int compared = 0;
  for (const fs::path& folder : {corpus / "drywetmidi" / "Valid", corpus / "jazz-soft"}) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string file = entry.path().string();
      if (entry.path().extension() != ".mid" || file.find("message-f2-") != std::string::npos ||
          file.find("message-f3-") != std::string::npos)
        continue;
      Outcome theirs = runprogram(midicsv, {file}, dir.dir());
      Outcome listing = dump(dir, {file});
      if (theirs.status != 0 || !theirs.err.empty() || listing.status != 0 || !listing.err.empty()) continue;
      SCOPED_TRACE(file);
      Outcome ours = dump(dir, {"--csv", file});
      EXPECT_EQ(ours.status, 0) << ours.err;
      EXPECT_EQ(ours.out, theirs.out);
      ++compared;
    }
  }
  EXPECT_GT(compared, 100);
}

// A track of the given events (each a delta and its bytes) after a
// format 0 header of 96 ticks a quarter note.
Bytes trackfile(const Bytes& events) {
  Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
  const size_t n = events.size() + 4;
  for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<uint8_t>(n >> shift));
  file.insert(file.end(), events.begin(), events.end());
  for (uint8_t b : {0x00, 0xFF, 0x2F, 0x00}) file.push_back(b);
  return file;
}

// The file's own bytes in the records, where a decoded reading would
// change them; each case's one event record, as smfdump writes it.
TEST(SmfdumpCsv, RecordsKeepTheFilesBytes) {
  struct Case {
    const char* name;
    Bytes events;
    const char* record;
    bool asmidicsv;  // midicsv writes the same record
  };
  const Case cases[] = {
      {"note-on of velocity 0", {0x00, 0x90, 60, 0}, "1, 0, Note_on_c, 0, 60, 0", true},
      {"note-off with a velocity", {0x00, 0x85, 60, 64}, "1, 0, Note_off_c, 5, 60, 64", true},
      {"pitch bend", {0x00, 0xE1, 0x7F, 0x7F}, "1, 0, Pitch_bend_c, 1, 16383", true},
      {"sysex", {0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7}, "1, 0, System_exclusive, 3, 126, 1, 247", true},
      {"sysex packet", {0x00, 0xF7, 0x02, 0x43, 0xF7}, "1, 0, System_exclusive_packet, 2, 67, 247", true},
      {"text with quote, backslash, controls and Latin-1",
       {0x00, 0xFF, 0x01, 0x07, '"', '\\', 0x0A, 0xA0, 0xE9, 0x7F, 'x'},
       "1, 0, Text_t, \"\"\"\\\\\\012\\240\xE9\\177x\"", true},
      {"minor key of flats", {0x00, 0xFF, 0x59, 0x02, 0xFD, 0x01}, "1, 0, Key_signature, -3, \"minor\"", true},
      {"SMPTE offset", {0x00, 0xFF, 0x54, 0x05, 0x61, 2, 3, 4, 5}, "1, 0, SMPTE_offset, 97, 2, 3, 4, 5", true},
      {"sequencer-specific", {0x00, 0xFF, 0x7F, 0x02, 0x00, 0x41}, "1, 0, Sequencer_specific, 2, 0, 65", true},
      {"timing clock", {0x00, 0xF8}, "1, 0, Unknown_event, F8x", true},
      {"key signature of three bytes, whole", {0x00, 0xFF, 0x59, 0x03, 0x0F, 0x42, 0x40},
       "1, 0, Unknown_meta_event, 89, 3, 15, 66, 64", false},
      {"song position, kept as a comment", {0x00, 0xF2, 0x10, 0x20}, "# 1, 0, songposition, 4112", false},
  };
  const bool peer = access(midicsv, X_OK) == 0;
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = dir.file("case.mid", trackfile(c.events));
    Outcome ours = dump(dir, {"--csv", file});
    ASSERT_EQ(ours.status, 0) << ours.err;
    std::string expected = std::string("0, 0, Header, 0, 1, 96\n1, 0, Start_track\n") + c.record +
                           "\n1, 0, End_track\n0, 0, End_of_file\n";
    EXPECT_EQ(ours.out, expected);
    if (peer && c.asmidicsv) {
      EXPECT_EQ(runprogram(midicsv, {file}, dir.dir()).out, ours.out);
    }
  }
}

TEST(SmfdumpCsv, ListsTracksAsTheyAreOnly) {
  TempDir dir;
  std::string file = dir.file("one.mid", trackfile({0x00, 0x90, 60, 100}));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--csv", "--merged", file}, {"--csv", "--raw", "note", file},
        {"--csv", "--json", file}}) {
    Outcome run = dump(dir, args);
    EXPECT_EQ(run.status, 2) << args[1];
    EXPECT_TRUE(run.out.empty());
  }
}

// A file that ends in an error has no End_of_file record: the CSV shows
// that it stops short, and the status says so.
TEST(SmfdumpCsv, AFileCutShortEndsWithoutEndOfFile) {
  TempDir dir;
  Bytes cut = trackfile({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0});
  cut.resize(cut.size() - 6);
  Outcome run = dump(dir, {"--csv", dir.file("cut.mid", cut)});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("Note_on_c, 0, 60, 100"), std::string::npos);
  EXPECT_EQ(run.out.find("End_of_file"), std::string::npos);
}

}  // namespace
