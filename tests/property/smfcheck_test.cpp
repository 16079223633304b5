// The strict structural check against small files, each with one fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "smfcheck.h"
#include "tempfile.h"

namespace {

// Builds small MIDI files from hex text and compares the whole message of strictcheck(), offset
// included. onetrack() wraps a list of events in a header and a track chunk, while files whose
// header, length or ending must be wrong are written out byte by byte. The table runs through one
// test body; a separate test walks a folder of corpus files and measures how many the check
// refuses.
const char* const header1 = "4D 54 68 64 00 00 00 06 00 00 00 01 00 60";  // MThd, format 0, 1 track, division 96
// Delta 0, then meta event 2F with length 0: four bytes, hence the 00 00 00 04 in the tracks
// written out by hand.
const char* const eot = "00 FF 2F 00";

// A format 0 file of one track holding the events given and an end of track.
Bytes onetrack(const std::string& events) {
  // The end of track is always added, so the two_ends_of_track case passes just one more, and
  // cases without a proper end cannot use this helper.
  Bytes body = unhex(events) + unhex(eot);
  // The chunk length is big-endian with the upper two bytes fixed at 0, which suits bodies of up
  // to 65535 bytes. Three bytes of events make a body of 7 and a length of 00 00 00 07.
  Bytes length{0, 0, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
  return unhex(header1) + unhex("4D 54 72 6B") + length + body;
}

struct CheckCase {
  const char* name;
  Bytes file;
  std::string fault;  // "" for a well-formed file
};
// Keeps the output of a failing case to its name instead of a dump of the file's bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class StrictCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(StrictCheck, FindsTheFault) { EXPECT_EQ(strictcheck(GetParam().file), GetParam().fault); }

// With the 14-byte header the track's tag stands at 14, its length at 18 and its first delta time
// at 22, so the first event is at 23. In running_status_after_meta two four-byte events fill 22 to
// 29, the delta is at 30 and the stray data byte at 31. An empty onetrack() file is 26 bytes long,
// so whatever is appended starts at 26. In five_byte_delta the four bytes from 22 are used up, and
// the fault is reported at 26.
INSTANTIATE_TEST_SUITE_P(
    Files, StrictCheck,
    ::testing::Values(
        CheckCase{"every_event_kind",
                  onetrack("00 90 3C 40 | 10 3C 00 | 00 C0 05 | 00 E0 00 40 | 00 F0 03 7E 01 F7 | 00 F2 01 02 | 00 F8"
                           " | 00 FF 51 03 07 A1 20 | 81 00 B0 07 64 | 00 F7 01 F7"),
                  ""},
        CheckCase{"longer_header", unhex("4D 54 68 64 00 00 00 08 00 01 00 01 00 60 AA BB 4D 54 72 6B 00 00 00 04") + unhex(eot), ""},
        CheckCase{"no_header", unhex("4D 54 72 6B 00 00 00 04") + unhex(eot) + unhex("00 00"), "no header chunk at 0"},
        CheckCase{"leading_bytes", unhex("00") + onetrack(""), "no header chunk at 0"},
        CheckCase{"header_length_5", unhex("4D 54 68 64 00 00 00 05 00 00 00 01 00 60"), "header length at 4"},
        CheckCase{"format_3", unhex("4D 54 68 64 00 00 00 06 00 03 00 01 00 60 4D 54 72 6B 00 00 00 04") + unhex(eot),
                  "format 3 at 8"},
        CheckCase{"format_0_two_tracks",
                  unhex("4D 54 68 64 00 00 00 06 00 00 00 02 00 60 4D 54 72 6B 00 00 00 04 00 FF 2F 00"
                        " 4D 54 72 6B 00 00 00 04 00 FF 2F 00"),
                  "format 0 with 2 tracks at 10"},
        CheckCase{"division_0", unhex("4D 54 68 64 00 00 00 06 00 00 00 01 00 00 4D 54 72 6B 00 00 00 04") + unhex(eot),
                  "division 0 at 12"},
        CheckCase{"fewer_tracks_than_stated", unhex("4D 54 68 64 00 00 00 06 00 01 00 02 00 60 4D 54 72 6B 00 00 00 04") + unhex(eot),
                  "header states 2 tracks, the file holds 1 at 10"},
        CheckCase{"other_chunk", onetrack("") + unhex("58 59 5A 5A 00 00 00 00"), "chunk other than a track at 26"},
        CheckCase{"bytes_after_the_last_track", onetrack("") + unhex("00"), "chunk header cut short at 26"},
        CheckCase{"track_beyond_the_file", unhex(std::string(header1) + " 4D 54 72 6B 00 00 00 05") + unhex(eot),
                  "track length beyond the file at 18"},
        CheckCase{"running_status_first", onetrack("00 3C 40"), "track 1: running status without a channel message before it at 23"},
        CheckCase{"running_status_after_meta", onetrack("00 90 3C 40 | 00 FF 01 00 | 00 3C 00"),
                  "track 1: running status without a channel message before it at 31"},
        CheckCase{"running_status_after_sysex", onetrack("00 90 3C 40 | 00 F0 01 F7 | 00 3C 00"),
                  "track 1: running status without a channel message before it at 31"},
        CheckCase{"data_byte_80", onetrack("00 99 80 40"), "track 1: channel message data at 23"},
        CheckCase{"program_90", onetrack("00 C0 90"), "track 1: channel message data at 23"},
        CheckCase{"song_select_80", onetrack("00 F3 80"), "track 1: song select data at 23"},
        CheckCase{"undefined_status", onetrack("00 F4"), "track 1: undefined status byte at 23"},
        CheckCase{"five_byte_delta", onetrack("81 81 81 81 00 F8"), "track 1: delta time not ended within four bytes or the chunk at 26"},
        CheckCase{"meta_beyond_the_chunk", onetrack("00 FF 01 10 41"), "track 1: meta event beyond the chunk at 23"},
        CheckCase{"sysex_beyond_the_chunk", onetrack("00 F0 10 41"), "track 1: system exclusive beyond the chunk at 23"},
        CheckCase{"no_end_of_track", unhex(std::string(header1) + " 4D 54 72 6B 00 00 00 04 00 90 3C 40"),
                  "track 1: track without an end of track at 26"},
        CheckCase{"two_ends_of_track", onetrack("00 FF 2F 00"), "track 1: event after the end of track at 26"},
        CheckCase{"end_of_track_with_data",
                  unhex(std::string(header1) + " 4D 54 72 6B 00 00 00 05 00 FF 2F 01 00"),
                  "track 1: end of track with data at 23"}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// Every file of the corpus's valid folder is well-formed; most invalid ones
// are not (their faults include what the check does not cover, such as
// meta events of the wrong length).
TEST(StrictCheckCorpus, ValidFilesPassMostInvalidOnesFail) {
  namespace fs = std::filesystem;
  const fs::path drywet = fs::path(NOTAFLUX_CORPUS_DIR) / "drywetmidi";
  // Without the corpus folder the test is skipped, not failed.
  if (!fs::is_directory(drywet)) GTEST_SKIP() << "no " << drywet;
  size_t invalid = 0, caught = 0;
  for (const auto& entry : fs::recursive_directory_iterator(drywet)) {
    if (!entry.is_regular_file()) continue;
    std::string fault = strictcheck(readfilebytes(entry.path().string()));
    // The folder name in the path decides: whatever lies outside a Valid folder counts as invalid,
    // so the path to the corpus must not itself contain one.
    if (entry.path().string().find("/Valid/") != std::string::npos) {
      // Does not stop the loop, so one run lists each valid file that is refused.
      EXPECT_EQ(fault, "") << entry.path();
    } else {
      ++invalid;
      // The bool adds 1 when a fault was reported, else 0.
      caught += !fault.empty();
    }
  }
  std::cout << caught << " of " << invalid << " invalid files fail the check\n";
  // Strictly more than half: of 10 invalid files 5 are too few and 6 enough. With no invalid files
  // at all it compares 0 with 0 and fails, so an empty folder does not pass.
  EXPECT_GT(caught * 2, invalid);
}

}  // namespace
