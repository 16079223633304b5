// smfcopy --repair: each kind of fault mended by its rule and reported, a
// file that cannot be repaired refused, and over the corpus's faulty files
// every repaired file well-formed and read without a warning.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <notaflux/smfreader.h>

#include "fixtures.h"
#include "smfcheck.h"

namespace {

const char* const header1 = "4D546864 00000006 0001 0001 0060";  // format 1, 1 track, 96 ticks

struct RepairCase {
  const char* name;
  std::string hex;                  // the input
  std::vector<std::string> repairs;  // the "repaired:" lines' texts, in order, from the count on
  std::string out;                  // the repaired file
};

void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }

class SmfcopyRepair : public ::testing::TestWithParam<RepairCase> {};

TEST_P(SmfcopyRepair, MendsByTheRuleAndSaysWhat) {
  const RepairCase& c = GetParam();
  TempDir dir;
  std::string in = dir.file("in.mid", unhex(c.hex));
  std::string out = dir.path("out.mid");
  Outcome run = copy(dir, {"--repair", in, out});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> said;
  for (const std::string& line : run.errlines()) said.push_back(line.substr(std::min(line.size(), in.size() + 12)));
  EXPECT_EQ(said, c.repairs) << run.err;
  Bytes written = readfilebytes(out);
  EXPECT_EQ(hex(written), hex(unhex(c.out)));
  EXPECT_EQ(strictcheck(written), "");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SmfcopyRepair,
    ::testing::Values(
        RepairCase{"wellformed_unchanged",
                   std::string(header1) + "4D54726B 00000008 00 90 3C 40 00 FF 2F 00",
                   {},
                   std::string(header1) + "4D54726B 00000008 00 90 3C 40 00 FF 2F 00"},
        RepairCase{"databytes_set_to_7f",
                   std::string(header1) + "4D54726B 0000000F 00 90 80 40  10 C0 90  00 E0 00 FF 00 FF 2F 00",
                   {"3 data bytes of 0x80 or more: set to 0x7F (first in track 1 at tick 0)"},
                   std::string(header1) + "4D54726B 0000000F 00 90 7F 40  10 C0 7F  00 E0 00 7F 00 FF 2F 00"},
        // the note after the end of track stays at tick 0x20; the end moves behind it
        RepairCase{"events_after_end_of_track_kept",
                   std::string(header1) + "4D54726B 0000000C 00 90 3C 40  10 FF 2F 00  10 80 3C 40",
                   {"1 events after an end of track: kept, the end of track moved after them "
                    "(first in track 1 at tick 32)"},
                   std::string(header1) + "4D54726B 0000000C 00 90 3C 40  20 80 3C 40  00 FF 2F 00"},
        // an end of track at 0x30, after the last event, keeps its time
        RepairCase{"end_of_track_with_data",
                   std::string(header1) + "4D54726B 00000009 00 90 3C 40  30 FF 2F 01 00",
                   {"1 ends of track with data: the data dropped (first in track 1 at tick 48)"},
                   std::string(header1) + "4D54726B 00000008 00 90 3C 40  30 FF 2F 00"},
        RepairCase{"bytes_after_end_of_track_dropped",
                   std::string(header1) + "4D54726B 00000009 00 90 3C 40  00 FF 2F 00 00",
                   {"1 bytes after an end of track that hold no events: dropped (first in track 1 at tick 0)"},
                   std::string(header1) + "4D54726B 00000008 00 90 3C 40  00 FF 2F 00"},
        RepairCase{"missing_end_of_track_added",
                   std::string(header1) + "4D54726B 00000008 00 90 3C 40  10 80 3C 40",
                   {"1 tracks without an end of track: one added after the last event (first in track 1 at tick 16)"},
                   std::string(header1) + "4D54726B 0000000C 00 90 3C 40  10 80 3C 40  00 FF 2F 00"},
        RepairCase{"track_beyond_count_kept",
                   std::string(header1) + "4D54726B 00000004 00 FF 2F 00  4D54726B 00000008 00 90 3C 40 00 FF 2F 00",
                   {"1 track chunks beyond the header's count: kept, the count set (first in track 2 at tick 0)"},
                   "4D546864 00000006 0001 0002 0060 4D54726B 00000004 00 FF 2F 00"
                   "4D54726B 00000008 00 90 3C 40 00 FF 2F 00"},
        RepairCase{"count_above_the_tracks",
                   "4D546864 00000006 0001 0003 0060 4D54726B 00000004 00 FF 2F 00",
                   {"2 tracks fewer than the header's count: the count set (in the header)"},
                   std::string(header1) + "4D54726B 00000004 00 FF 2F 00"},
        RepairCase{"format_zero_with_two_tracks",
                   "4D546864 00000006 0000 0002 0060 4D54726B 00000004 00 FF 2F 00 4D54726B 00000004 00 FF 2F 00",
                   {"1 format 0 header over several tracks: written as format 1 (in the header)"},
                   "4D546864 00000006 0001 0002 0060 4D54726B 00000004 00 FF 2F 00 4D54726B 00000004 00 FF 2F 00"},
        // the note before the cut is kept, the half note-off is not
        RepairCase{"track_cut_short_by_the_file",
                   std::string(header1) + "4D54726B 00000010 00 90 3C 40  10 80 3C",
                   {"3 bytes of a track cut short by the end of the file: the part event dropped, the track ended "
                    "(first in track 1 at tick 0)",
                    "1 track lengths reaching past the end of the file: set to the events (first in track 1 at tick 0)",
                    "1 tracks without an end of track: one added after the last event (first in track 1 at tick 0)"},
                   std::string(header1) + "4D54726B 00000008 00 90 3C 40 00 FF 2F 00"},
        // the stray data byte goes; the delta before it still counts
        RepairCase{"running_status_without_status",
                   std::string(header1) + "4D54726B 0000000A 10 3C  10 90 3C 40  00 FF 2F 00",
                   {"1 bytes of running status with no status before it: dropped to where the events frame again "
                    "(first in track 1 at tick 16)"},
                   std::string(header1) + "4D54726B 00000008 20 90 3C 40 00 FF 2F 00"},
        RepairCase{"undefined_status_dropped",
                   std::string(header1) + "4D54726B 0000000E 00 90 3C 40  00 F4  10 80 3C 40 00 FF 2F 00",
                   {"1 bytes from an undefined status byte on: dropped to where the events frame again "
                    "(first in track 1 at tick 0)"},
                   std::string(header1) + "4D54726B 0000000C 00 90 3C 40  10 80 3C 40  00 FF 2F 00"},
        RepairCase{"bytes_between_and_after_tracks",
                   "4D546864 00000006 0001 0002 0060 4D54726B 00000004 00 FF 2F 00  58595A57 00000002 AA BB"
                   "4D54726B 00000004 00 FF 2F 00  01 02 03",
                   {"10 bytes between tracks, other chunks or stray bytes: dropped (first after track 1)",
                    "3 bytes after the last track: dropped (first after track 2)"},
                   "4D546864 00000006 0001 0002 0060 4D54726B 00000004 00 FF 2F 00 4D54726B 00000004 00 FF 2F 00"},
        // the first track's length runs over the second's tag: it ends at its end of track
        RepairCase{"length_into_the_next_track",
                   "4D546864 00000006 0001 0002 0060 4D54726B 00000010 00 FF 2F 00"
                   "4D54726B 00000008 00 90 3C 40 00 FF 2F 00",
                   {"1 track lengths reaching into the next track chunk: set to the end of track "
                    "(first in track 1 at tick 0)"},
                   "4D546864 00000006 0001 0002 0060 4D54726B 00000004 00 FF 2F 00"
                   "4D54726B 00000008 00 90 3C 40 00 FF 2F 00"}));

struct RefusalCase {
  const char* name;
  std::string hex;
  const char* reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class SmfcopyRepairRefuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SmfcopyRepairRefuses, SaysWhyAndWritesNothing) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  std::string in = dir.file("in.mid", unhex(c.hex));
  std::string out = dir.path("out.mid");
  Outcome run = copy(dir, {"--repair", in, out});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, in + ": error: not repaired: " + c.reason + "\n");
  EXPECT_FALSE(fileexists(out));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmfcopyRepairRefuses,
    ::testing::Values(
        RefusalCase{"no_header", "4D54726B 00000004 00 FF 2F 00", "no header chunk"},
        RefusalCase{"empty_file", "", "no header chunk"},
        RefusalCase{"division_zero", "4D546864 00000006 0001 0001 0000 4D54726B 00000004 00 FF 2F 00",
                    "division 0 in the header: a tick has no length"},
        RefusalCase{"header_past_the_end", "4D546864 00001000 0001 0001 0060",
                    "the header chunk's length reaches past the end of the file"},
        RefusalCase{"header_too_short", "4D546864 00000004 0001 0001 4D54726B 00000004 00 FF 2F 00",
                    "a header chunk shorter than 6 bytes"}));

// Without --repair a faulty file is still refused as the copy refuses it.
TEST(SmfcopyRepairOption, PlainCopyStillRefusesFaults) {
  TempDir dir;
  std::string in = dir.file("in.mid", unhex(std::string(header1) + "4D54726B 00000008 00 90 80 40 00 FF 2F 00"));
  Outcome run = copy(dir, {in, dir.path("out.mid")});
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(fileexists(dir.path("out.mid")));
}

// Counts what the library's reader reports, long pauses apart: a delta of
// about an hour is a delta as read, which the repair keeps like any other
// (mido reads the events after it), and which the reader judges
// unrealistic in the input as much as in the repaired file.
class ProblemCounter : public SmfReader {
public:
  ProblemCounter() { options_ = keeppauses; }
  int problems = 0;
  int pauses = 0;
  std::string first;
  void error(const char* text) override { note(text); }
  void warning(const char* text) override { note(text); }
  void largepause(int32_t) override { ++pauses; }

private:
  void note(const char* text) {
    if (problems++ == 0) first = text;
  }
};

void collect(const std::string& dir, std::vector<std::string>* files) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    if (e->d_type == DT_DIR) collect(path, files);
    else if (name.size() > 4 && (name.substr(name.size() - 4) == ".mid" || name.substr(name.size() - 4) == ".MID"))
      files->push_back(path);
  }
  closedir(d);
}

// Every faulty file of the corpus is repaired into a file that the strict
// check passes and the reader reads without a word, or refused with its
// reason and no output. The kinds of change are listed with the number of
// files each touched.
TEST(SmfcopyRepairCorpus, EveryFaultyFileWellFormedOrRefused) {
  std::vector<std::string> files;
  collect(std::string(NOTAFLUX_CORPUS_DIR) + "/drywetmidi/Invalid", &files);
  collect(std::string(NOTAFLUX_CORPUS_DIR) + "/jazz-soft/midi", &files);
  if (files.empty()) GTEST_SKIP() << "no corpus at " << NOTAFLUX_CORPUS_DIR;
  std::sort(files.begin(), files.end());
  TempDir dir;
  std::string out = dir.path("out.mid");
  std::map<std::string, int> touched;
  int repaired = 0;
  int refused = 0;
  for (const std::string& in : files) {
    std::remove(out.c_str());
    Outcome run = copy(dir, {"--repair", in, out});
    if (run.status == 1) {
      ++refused;
      EXPECT_NE(run.err.find(": error: not repaired: "), std::string::npos) << in << "\n" << run.err;
      EXPECT_FALSE(fileexists(out)) << in;
      continue;
    }
    ASSERT_EQ(run.status, 0) << in << "\n" << run.err;
    ++repaired;
    for (const std::string& line : run.errlines()) {
      size_t at = line.find(": repaired: ");
      ASSERT_NE(at, std::string::npos) << in << ": " << line;
      std::string kind = line.substr(line.find(' ', at + 12) + 1);
      touched[kind.substr(0, kind.find(" ("))] += 1;
    }
    EXPECT_EQ(strictcheck(readfilebytes(out)), "") << in;
    ProblemCounter reader;
    reader.open(out.c_str(), nullptr, 0);
    EXPECT_EQ(reader.readfile(), 1) << in;
    EXPECT_EQ(reader.problems, 0) << in << ": " << reader.first;

  }
  std::cout << repaired << " files repaired, " << refused << " refused; files per kind of change:\n";
  for (const auto& kind : touched) std::cout << "  " << kind.second << "  " << kind.first << "\n";
}

}  // namespace
