// The bundled sample recordings: they can be made again byte for byte, and
// they decode to the intended tune, as Debian's midicsv reads it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runprogram.h"
#include "tempfile.h"

namespace {

const char* const examples[] = {"tune-22k-mono8.wav", "tune-44k-stereo16.wav"};

TEST(Examples, AreMadeAgainByTheCommittedProgram) {
  TempDir dir;
  // The directory is both the program's argument and the place it runs in; the fresh files are
  // then looked up there under the same names as the committed ones.
  Outcome r = runprogram(MAKE_EXAMPLES_PATH, {dir.dir()}, dir.dir());
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : examples) {
    const Bytes committed = readfilebytes(std::string(VEXOLAN_EXAMPLES_DIR) + "/" + name);
    // A plain WAV header takes 44 bytes, so anything longer holds some sound.
    EXPECT_GT(committed.size(), 44u) << name;
    EXPECT_LT(committed.size(), 2000000u) << name;
    // The comparison is made inside EXPECT_TRUE so that a difference prints one line instead of
    // both files' bytes.
    EXPECT_TRUE(readfilebytes(dir.path(name)) == committed) << name << " differs from a fresh one";
  }
}

// One midicsv record: track, time, type and the fields after it.
struct Record {
  int track;
  long time;
  std::string type;
  std::vector<long> values;
};

// A line such as "1, 0, Note_on_c, 0, 76, 100" becomes track 1, time 0, type Note_on_c and values
// 0, 76, 100. stoi and stol skip the blank after a comma, but the type is text and needs it cut
// off. stol throws on a field that is not a number, so events carrying text cannot be read this
// way.
std::vector<Record> parsecsv(const std::string& text) {
  std::vector<Record> records;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    Record r;
    std::string field;
    std::getline(fields, field, ',');
    r.track = std::stoi(field);
    std::getline(fields, field, ',');
    r.time = std::stol(field);
    std::getline(fields, field, ',');
    r.type = field.substr(1);
    while (std::getline(fields, field, ',')) r.values.push_back(std::stol(field));
    records.push_back(r);
  }
  return records;
}

struct TuneCase {
  const char* name;
  long division;
  bool stereo;
};

class ExampleTune : public ::testing::TestWithParam<TuneCase> {};
void PrintTo(const TuneCase& c, std::ostream* os) { *os << c.name; }

TEST_P(ExampleTune, ReadsBackThroughMidicsv) {
  const TuneCase& c = GetParam();
  if (access(MIDICSV_PATH, X_OK) != 0) GTEST_SKIP() << "midicsv is not installed";
  TempDir dir;
  const std::string input = std::string(VEXOLAN_EXAMPLES_DIR) + "/" + c.name;
  Outcome converted = runprogram(VEXOLAN_PATH, {input, "tune.mid"}, dir.dir());
  ASSERT_EQ(converted.status, 0) << converted.err;
  Outcome listed = runprogram(MIDICSV_PATH, {"tune.mid"}, dir.dir());
  ASSERT_EQ(listed.status, 0) << listed.err;
  const std::vector<Record> records = parsecsv(listed.out);
  // Guards the fixed places read next and the count back from the end further down.
  ASSERT_GT(records.size(), 10u);

  EXPECT_EQ(records[0].type, "Header");
  EXPECT_EQ(records[0].values, (std::vector<long>{0, 1, c.division}));
  EXPECT_EQ(records[1].type, "Start_track");
  EXPECT_EQ(records[2].type, "Tempo");
  EXPECT_EQ(records[2].values, std::vector<long>{500000});
  EXPECT_EQ(records[3].type, "Time_signature");
  // MIDI gives the lower figure as a power of two, so 4 and 2 mean 4/4.
  EXPECT_EQ(records[3].values, (std::vector<long>{4, 2, 24, 8}));

  // the set-up block: per channel program (none on 9), volume, reverb,
  // chorus and, in stereo, pan, all at time 0
  size_t i = 4;
  for (long ch = 0; ch < 16; ch++) {
    if (ch != 9) {
      EXPECT_EQ(records[i].type, "Program_c");
      EXPECT_EQ(records[i].values, (std::vector<long>{ch, 0}));
      i++;
    }
    for (long controller : {7L, 91L, 93L, 10L}) {
      // Pan comes last in the list, so leaving the loop here skips nothing else in mono.
      if (controller == 10 && !c.stereo) break;
      ASSERT_EQ(records[i].type, "Control_c") << ch;
      EXPECT_EQ(records[i].values.at(1), controller);
      EXPECT_GE(records[i].values.at(2), controller == 10 ? 0 : 64);
      EXPECT_EQ(records[i].time, 0);
      i++;
    }
  }
  // 4 records before the block, 15 programs and 16 × 3 controllers make 67; with pan, 4 + 15 + 64
  // = 83.
  EXPECT_EQ(i, c.stereo ? 83u : 67u);

  // the tune: instruments, notes and their ends, bends, in step with time
  const long quarter = c.division;
  std::map<std::string, int> counts;
  std::vector<long> melody;
  std::map<long, int> sounding;
  long last = 0;
  for (size_t k = i; k < records.size(); k++) {
    const Record& r = records[k];
    if (r.track != 1 || r.type == "End_track") break;
    EXPECT_GE(r.time, last);
    last = r.time;
    if (r.type == "Note_on_c" && r.values[2] > 0) {
      counts["notes"]++;
      // Channel and key in one number: keys stay below 128, so channel 1 key 60 is 188 and no two
      // pairs meet.
      sounding[r.values[0] * 128 + r.values[1]]++;
      if (r.values[0] == 0) melody.push_back(r.values[1]);
    } else if (r.type == "Note_off_c" || r.type == "Note_on_c") {
      // Tests the count before it is lowered. An end without a note leaves -1 behind, which the
      // check for zero after the loop reports as well.
      EXPECT_GT(sounding[r.values[0] * 128 + r.values[1]]--, 0) << "end of a note not sounding at " << r.time;
    } else if (r.type == "Program_c") {
      EXPECT_EQ(r.time, 0);
      counts["program " + std::to_string(r.values[1])]++;
    } else {
      counts[r.type]++;
    }
  }
  EXPECT_EQ(counts["notes"], 107);
  // Reading an absent name gives 0, so one sum covers the three instruments; a program with
  // another number is not caught by it.
  EXPECT_EQ(counts["program 73"] + counts["program 33"] + counts["program 48"], 3);
  EXPECT_EQ(counts["Pitch_bend_c"], 4);
  EXPECT_EQ(counts["Control_c"], 9);  // two pans, three vibrato steps, four swells
  for (const auto& [note, n] : sounding) EXPECT_EQ(n, 0) << "note " << note << " never ends";
  EXPECT_EQ(melody, (std::vector<long>{76, 79, 84, 83, 81, 76, 72, 77, 79, 81, 84, 81, 79, 77, 76, 74, 72}));
  // five bars, and the last chord rings on to bar 6's second beat
  EXPECT_EQ(records[records.size() - 2].type, "End_track");
  // Five bars of four quarters are 20, and bar 6's second beat begins at 21: tick 8064 with 384 to
  // a quarter, 16128 with 768. midicsv closes with an end-of-file record, which is why the track's
  // end is the last but one.
  EXPECT_EQ(records[records.size() - 2].time, 21 * quarter);
}

INSTANTIATE_TEST_SUITE_P(Bundled, ExampleTune,
                         ::testing::Values(TuneCase{"tune-22k-mono8.wav", 384, false},
                                           TuneCase{"tune-44k-stereo16.wav", 768, true}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           // Cuts "22k-mono8" out of "tune-22k-mono8.wav". It cannot serve as the
                           // name itself, since GoogleTest allows only letters, digits and
                           // underscores there.
                           return n.substr(5, n.find('.') - 5) == "22k-mono8" ? std::string("mono8_22050")
                                                                             : std::string("stereo16_44100");
                         });

}  // namespace
