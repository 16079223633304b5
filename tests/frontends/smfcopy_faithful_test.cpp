// What a copy keeps and what it may change: every event of the input,
// system exclusive byte for byte, and past long pauses; the differences
// that smfcopy --help lists, each shown on a small file; and the valid
// files of the public corpus read event for event the same by midicsv.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "fixtures.h"
#include "sampling.h"

namespace {

namespace fs = std::filesystem;

// A format 0 file of one track at 96 ticks per quarter note holding the
// given event bytes.
Bytes onetrack(const std::string& events) {
  Bytes body = unhex(events);
  uint32_t n = static_cast<uint32_t>(body.size());
  Bytes length = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                  static_cast<uint8_t>(n)};
  return unhex("4D546864 00000006 0000 0001 0060 4D54726B") + length + body;
}

struct CopyCase {
  const char* name;
  Bytes in;
  Bytes out;                       // the copy's bytes
  const char* warning = nullptr;   // the one warning, that bytes are not copied
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class SmfcopyBytes : public ::testing::TestWithParam<CopyCase> {};

TEST_P(SmfcopyBytes, CopyIsTheInputOrDiffersOnlyAsListed) {
  const CopyCase& c = GetParam();
  TempDir dir;
  std::string in = dir.file("in.mid", c.in);
  std::string out = dir.path("out.mid");
  Outcome run = copy(dir, {in, out});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, c.warning ? in + ": warning: " + c.warning + "\n" : "");
  EXPECT_EQ(hex(readfilebytes(out)), hex(c.out));
}

const char* const endoftrack = "00 FF 2F 00";

CopyCase same(const char* name, const std::string& events) {
  Bytes file = onetrack(events);
  return CopyCase{name, file, file};
}

CopyCase changed(const char* name, const std::string& in, const std::string& out) {
  return CopyCase{name, onetrack(in), onetrack(out)};
}

INSTANTIATE_TEST_SUITE_P(
    Kept, SmfcopyBytes,
    ::testing::Values(
        // a GS reset to device 0x13 is not the built-in one to 0x10
        same("gsresettodevice13", std::string("00 F0 0A 41 13 42 12 40 00 7F 00 41 F7") + endoftrack),
        same("gmsystemon", std::string("00 F0 05 7E 7F 09 01 F7") + endoftrack),
        // 750000 ticks at 120 bpm are 65 minutes: the note after them stays
        same("hourrest", std::string("00 90 3C 64  60 80 3C 40"
                                     "AD E3 30 90 3E 64  60 80 3E 40") + endoftrack),
        same("hugedelta", std::string("00 90 3C 64  88 80 80 00 80 3C 40  00 90 3E 64  60 80 3E 40") + endoftrack),
        // a pitch-bend-range sequence with its status bytes
        same("bendrange", std::string("00 B0 65 00  00 B0 64 00  00 B0 06 0C") + endoftrack),
        same("endoftrackdelta", std::string("00 90 3C 40  60 80 3C 40  83 00 FF 2F 00")),
        // meta events as they stand, not as the reader would decode them
        same("tempooflengthtwo", std::string("00 FF 51 02 07 A1") + endoftrack),
        same("timesigexponent20", std::string("00 FF 58 04 04 14 18 08") + endoftrack)),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Listed, SmfcopyBytes,
    ::testing::Values(
        // velocity 0: a note-off after a note-on status, a note-on otherwise
        changed("velocityzero", std::string("00 90 3C 40  60 80 3C 00  00 C0 05  00 90 3E 00") + endoftrack,
                std::string("00 90 3C 40  60 3C 00  00 C0 05  00 80 3E 00") + endoftrack),
        // left out for repeated note statuses only, also across a meta event
        changed("runningstatus", std::string("00 90 3C 40  00 90 3E 40  00 B0 07 64  00 07 50"
                                             "00 FF 01 01 41  60 80 3C 40") + endoftrack,
                std::string("00 90 3C 40  00 3E 40  00 B0 07 64  00 B0 07 50"
                            "00 FF 01 01 41  60 80 3C 40") + endoftrack),
        changed("bendrangerunningstatus", std::string("00 B0 65 00  00 64 00  00 06 0C") + endoftrack,
                std::string("00 B0 65 00  00 B0 64 00  00 B0 06 0C") + endoftrack),
        // deltas and lengths in their fewest bytes
        changed("shortestnumbers", "80 00 90 3C 40  00 FF 01 80 00  00 F0 80 04 43 12 00 F7  00 FF 2F 80 00",
                std::string("00 90 3C 40  00 FF 01 00  00 F0 04 43 12 00 F7") + endoftrack),
        changed("endoftrackadded", "00 90 3C 40  60 80 3C 40", std::string("00 90 3C 40  60 80 3C 40") + endoftrack),
        // a message that runs to its F7 without a length field gets one
        changed("sysexlength", std::string("00 F0 43 12 00 F7") + endoftrack,
                std::string("00 F0 04 43 12 00 F7") + endoftrack),
        CopyCase{"afterlasttrack", onetrack(endoftrack) + unhex("58464948 00000002 6162"),  // XFIH chunk "ab"
                 onetrack(endoftrack), "10 bytes after the last track are not copied"},
        CopyCase{"riffwrapper",
                 unhex("52494646 26000000 524D4944 64617461 1A000000") + onetrack(endoftrack),  // RIFF RMID data
                 onetrack(endoftrack), "20 bytes before the header are not copied"}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

const char midicsv[] = "/usr/bin/midicsv";

// midicsv's listing, with a note-on of velocity 0 shown as the note-off
// it is (the form a copy may change).
std::string listing(const TempDir& dir, const std::string& path) {
  Outcome run = runprogram(midicsv, {path}, dir.dir());
  EXPECT_EQ(run.status, 0) << path;
  static const std::regex noteonzero("Note_on_c, (\\d+), (\\d+), 0\\n");
  return std::regex_replace(run.out, noteonzero, "Note_off_c, $1, $2, 0\n");
}

TEST(SmfcopyCorpus, CopyOfEveryValidFileHoldsEveryEventOfIt) {
  fs::path valid = fs::path(NOTAFLUX_CORPUS_DIR) / "drywetmidi" / "Valid";
  if (!fs::is_directory(valid)) GTEST_SKIP() << "no corpus at " << valid;
  if (access(midicsv, X_OK) != 0) GTEST_SKIP() << "no " << midicsv;
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(valid))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 50u);
  TempDir dir;
  std::string out = dir.path("out.mid");
  for (const fs::path& file : sampled(files)) {
    Outcome run = copy(dir, {file.string(), out});
    EXPECT_EQ(run.status, 0) << file;
    EXPECT_EQ(run.err, "") << file;
    std::string in = listing(dir, file.string());
    std::string copied = listing(dir, out);
    EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n'), std::count(in.begin(), in.end(), '\n')) << file;
    EXPECT_TRUE(copied == in) << file;
  }
}

}  // namespace
