// A header's track count that the file contradicts: every program that
// reads a MIDI file says so in the library's one text, exits 1 and writes
// nothing; a count that agrees, a header-only file included, is read as
// any other file.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

namespace fs = std::filesystem;

// A program that reads IN, with the arguments around it; out names what it
// writes ("" for none).
struct Program {
  std::string name;
  std::string path;
  std::vector<std::string> before;
  std::string out;
};

std::vector<Program> programs() {
  std::vector<Program> all = {{"smfdump", smfdump, {}, ""}, {"smfcopy", smfcopy, {}, "out.mid"}};
#ifdef SMFROLL_PATH
  all.push_back({"smfroll", SMFROLL_PATH, {}, "out.svg"});
#endif
#ifdef VEXOLAN_ENCODE_PATH
  all.push_back({"vexolan-encode", VEXOLAN_ENCODE_PATH, {"--strict"}, "out.wav"});
#endif
  return all;
}

std::vector<std::string> arguments(const Program& p, const std::string& in, const TempDir& dir) {
  std::vector<std::string> args = p.before;
  args.push_back(in);
  if (p.name == "smfroll") args.push_back("-o");
  if (!p.out.empty()) args.push_back(dir.path(p.out));
  return args;
}

Bytes be16(uint16_t v) { return Bytes{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
// format 1, the track count given, 96 ticks a quarter
Bytes header(uint16_t ntracks) { return unhex("4D546864 00000006 0001") + be16(ntracks) + unhex("0060"); }
const Bytes note = unhex("4D54726B 0000000C  00 90 3C 40  60 80 3C 00  00 FF 2F 00");
const Bytes empty = unhex("4D54726B 00000004  00 FF 2F 00");

struct Shape {
  const char* name;
  Bytes file;
  const char* problem;  // the warning's text, "" when the count agrees
};
void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

class TrackCount : public ::testing::TestWithParam<Shape> {};

// Every program on one file: the same line and status from each.
void expectsame(const std::string& in, const char* problem, const TempDir& dir) {
  for (const Program& p : programs()) {
    Outcome run = runprogram(p.path, arguments(p, in, dir), dir.dir());
    std::vector<std::string> lines = run.errlines();
    bool told = false;
    for (const std::string& line : lines) told = told || line == in + ": warning: " + problem;
    if (*problem != '\0') {
      EXPECT_EQ(run.status, 1) << p.name << "\n" << run.err;
      EXPECT_TRUE(told) << p.name << " did not say: " << problem << "\n" << run.err;
      if (!p.out.empty()) {
        EXPECT_FALSE(fileexists(dir.path(p.out))) << p.name;
      }
    } else {
      EXPECT_EQ(run.status, 0) << p.name << "\n" << run.err;
      EXPECT_EQ(run.err.find("track count"), std::string::npos) << p.name << "\n" << run.err;
      if (!p.out.empty()) {
        EXPECT_TRUE(fileexists(dir.path(p.out))) << p.name;
      }
    }
    if (!p.out.empty()) std::remove(dir.path(p.out).c_str());
  }
}

TEST_P(TrackCount, EveryProgramTellsItAlike) {
  const Shape& s = GetParam();
  TempDir dir;
  expectsame(dir.file("in.mid", s.file), s.problem, dir);
}

INSTANTIATE_TEST_SUITE_P(Shapes, TrackCount, ::testing::Values(
    Shape{"agrees", header(2) + empty + note, ""},
    Shape{"header_only", header(0), ""},
    Shape{"zero_stated_one_held", header(0) + note,
          "the header's track count 0 does not match the file's 1 track chunk: no track is read"},
    Shape{"32768_stated", header(0x8000) + note,
          "the header's track count 32768 is more than can be read (32767): the file's 1 track chunk is not read"},
    Shape{"65535_stated_three_held", header(0xFFFF) + empty + empty + note,
          "the header's track count 65535 is more than can be read (32767): the file's 3 track chunks are not "
          "read"},
    Shape{"40000_stated_none_held", header(40000),
          "the header's track count 40000 is more than can be read (32767), and the file holds no track chunk"},
    Shape{"more_stated_than_held", header(3) + empty + note,
          "the header's track count 3 does not match the file's 2 track chunks: track 3 is missing"},
    Shape{"fewer_stated_than_held", header(1) + empty + note,
          "the header's track count 1 does not match the file's 2 track chunks: the last is not read"}),
  [](const auto& info) { return std::string(info.param.name); });

// A real file whose header states no track before its one track.
TEST(TrackCount, ExtraTrackChunkInTheCorpus) {
  const fs::path file = fs::path(NOTAFLUX_CORPUS_DIR) / "drywetmidi/Invalid/Extra Track Chunk/arkanoid_modified.mid";
  if (!fs::exists(file)) GTEST_SKIP() << "no MIDI corpus at " << NOTAFLUX_CORPUS_DIR;
  TempDir dir;
  expectsame(file.string(), "the header's track count 0 does not match the file's 1 track chunk: no track is read",
             dir);
}

}  // namespace
