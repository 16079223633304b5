// The track walk: callback order, progress, time before every event, large
// pauses, the stated chunk end, the channel look-ahead, the clocks as the
// callbacks see them, and positioning at a track.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>

#include "readerfixture.h"

namespace {

// Logs the clocks with every note, as a front end would read them.
class ClockReader : public RecordingReader {
public:
  using RecordingReader::RecordingReader;
  void noteon(int16_t c, int16_t note, int16_t velocity) override {
    RecordingReader::noteon(c, note, velocity);
    clocks();
  }
  void noteoff(int16_t c, int16_t note, int16_t velocity) override {
    RecordingReader::noteoff(c, note, velocity);
    clocks();
  }

private:
  void clocks() {
    add("at track " + std::to_string(curtrack_) + " ticks " + std::to_string(curticks_) + " ms " +
        std::to_string(curmillis_) + " rest " + std::to_string(millirest_));
  }
};

Log readclocks(const Bytes& file, bool logprogress = true) {
  TempDir dir;
  std::string path = dir.file("walk.mid", file);
  ClockReader reader(path.c_str());
  reader.logprogress = logprogress;
  int result = reader.readfile();
  reader.log.push_back("result " + std::to_string(result));
  return reader.log;
}

TEST(TrackWalk, WholeFileInOrder) {
  Bytes file = mthd(1, 2) +                                    // 14 bytes
               mtrk(unhex("00 FF 51 03 07 A1 20 00 FF 2F 00")) +  // data at 22..32
               mtrk(unhex("00 90 3C 40 60 80 3C 40 00 FF 2F 00"));  // data at 41..52, 53 in all
  EXPECT_EQ(readclocks(file),
            (Log{"header 1 2 96",
                 "track 1 11 -1", "progress 41", "time 0", "tempo 500000", "progress 54", "time 0", "endoftrack",
                 "endtrack 1",
                 "track 2 12 0", "progress 77", "time 0", "noteon 0 60 64", "at track 2 ticks 0 ms 0 rest 0",
                 "progress 84", "time 96", "noteoff 0 60 64", "at track 2 ticks 96 ms 500 rest 0", "progress 92",
                 "time 0", "endoftrack", "endtrack 2",
                 "progress 100", "endfile", "result 1"}));
}

// The clocks start again with every track; the tempo goes on from the
// tracks read before.
TEST(TrackWalk, TempoCarriesOverToTheNextTrack) {
  Bytes file = mthd(1, 2) + mtrk(unhex("00 FF 51 03 0F 42 40 01 90 3C 40")) + mtrk(unhex("60 90 3C 40 01 80 3C 40"));
  EXPECT_EQ(readclocks(file, false),
            (Log{"header 1 2 96", "track 1 11 0", "time 0", "tempo 1000000", "time 1", "noteon 0 60 64",
                 "at track 1 ticks 1 ms 10 rest 40000", "endtrack 1", "track 2 8 0", "time 96", "noteon 0 60 64",
                 "at track 2 ticks 96 ms 1000 rest 0", "time 1", "noteoff 0 60 64",
                 "at track 2 ticks 97 ms 1010 rest 40000", "endtrack 2", "endfile", "result 1"}));
}

TEST(TrackWalk, DeltaOf0x1000000EndsTheTrackWithoutTime) {
  Bytes file = mthd(1, 2) + mtrk(unhex("00 90 3C 40 88 80 80 00 80 3C 40")) + mtrk(unhex("00 FF 2F 00"));
  EXPECT_EQ(readclocks(file, false),
            (Log{"header 1 2 96", "track 1 11 0", "time 0", "noteon 0 60 64", "at track 1 ticks 0 ms 0 rest 0",
                 "largepause 16777216", "warning Unrealistic large pause found", "endtrack 1", "track 2 4 -1",
                 "time 0", "endoftrack", "endtrack 2", "endfile", "result 1"}));
}

// At division 96 and 500000 us a tick is 5 ms and 20000/96000: a delta of
// 720000 is an hour, and its event is still read before the track ends.
TEST(TrackWalk, HourLongPauseEndsTheTrackAfterItsEvent) {
  Bytes file = onetrack("00 90 3C 40 AB F8 7F 80 3C 40"  // 719999 ticks
                        " AB F9 00 90 3E 40"             // 720000 ticks
                        " 00 80 3E 40");
  EXPECT_EQ(readclocks(file, false),
            (Log{"header 0 1 96", "track 1 20 0", "time 0", "noteon 0 60 64", "at track 1 ticks 0 ms 0 rest 0",
                 "time 719999", "noteoff 0 60 64", "at track 1 ticks 719999 ms 3749994 rest 76000", "time 720000",
                 "largepause 720000", "warning Unrealistic large pause found", "noteon 0 62 64",
                 "at track 1 ticks 1439999 ms 3600000 rest 0", "endtrack 1", "endfile", "result 1"}));
}

// Track 1 states 8 bytes more than its events: the next chunk's tag and
// length are parsed as events with the running status, and the next chunk
// is looked for where the stated length ends.
TEST(TrackWalk, StatedLengthWinsOverTheEvents) {
  Bytes file = mthd(1, 2) + mtrk(unhex("00 90 3C 40"), 12) + mtrk(unhex("00 80 3C 40"));
  EXPECT_EQ(readbytes(file, ReadOptions{0, 0, true, false}).log,
            (Log{"header 1 2 96", "track 1 12 0", "time 0", "noteon 0 60 64",
                 "time 77", "noteon 0 84 114",  // 4D | 54 72
                 "time 107", "noteoff 0 0 0",   // 6B | 00 00
                 "time 0", "noteoff 0 4 0",     // 00 | 04, and 00 of the next data
                 "warning event runs past end of track 1", "endtrack 1", "error missing midi track MTrk"}));
}

// An event whose bytes (or the delta before it) reach past the stated end
// of its chunk, into the next chunk's tag, is delivered as read and
// followed by a warning; the next chunk is looked for at the stated end.
struct OverrunCase {
  const char* name;
  const char* events;  // track 1; track 2 ("4D 54 72 6B 00 00 00 04 00 FF 2F 00") follows
  uint32_t stated;     // track 1's length field; 0: the length of its events
  Log log;             // after the line of track 1
};
void PrintTo(const OverrunCase& c, std::ostream* os) { *os << c.name; }

class Overrun : public ::testing::TestWithParam<OverrunCase> {};

TEST_P(Overrun, WarnsAfterTheEvent) {
  const OverrunCase& c = GetParam();
  Bytes events = unhex(c.events);
  Bytes file = mthd(1, 2) + mtrk(events, c.stated ? c.stated : static_cast<uint32_t>(events.size())) +
               mtrk(unhex("00 FF 2F 00"));
  Log log = readbytes(file, ReadOptions{0, 0, true, false}).log;
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(Log(log.begin() + 2, log.end()), c.log);
}

const char* const overrun = "warning event runs past end of track 1";
const Log secondtrack = {"endtrack 1", "track 2 4 -1", "time 0", "endoftrack", "endtrack 2", "endfile"};

Log with(Log first, const Log& rest) {
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

INSTANTIATE_TEST_SUITE_P(
    TrackWalk, Overrun,
    ::testing::Values(
        OverrunCase{"ends_at_the_end", "00 90 3C 40", 0, with({"time 0", "noteon 0 60 64"}, secondtrack)},
        OverrunCase{"channel_message", "00 90 3C", 0,  // | 4D
                    with({"time 0", "noteon 0 60 77", overrun}, secondtrack)},
        OverrunCase{"running_status", "00 90 3C 40 00 3E", 0,  // | 4D
                    with({"time 0", "noteon 0 60 64", "time 0", "noteon 0 62 77", overrun}, secondtrack)},
        OverrunCase{"meta_data", "00 FF 01 03 41", 0,  // | 4D 54
                    with({"time 0", "text 01 3 text 41 4D 54", overrun}, secondtrack)},
        OverrunCase{"delta", "00 90 3C 40 83", 0,  // | 4D, then 54 72 with the running status
                    with({"time 0", "noteon 0 60 64", "time 461", "noteon 0 84 114", overrun}, secondtrack)},
        // The pitch-bend-range look-ahead takes eight bytes more.
        OverrunCase{"bendrange_sequence", "00 B0 65 00 | 00 B0 64 00 00 B0 06 0C", 4,
                    {"time 0", "bendrange 0 12", overrun, "endtrack 1", "error missing midi track MTrk"}}),
    [](const ::testing::TestParamInfo<OverrunCase>& info) { return std::string(info.param.name); });

TEST(TrackWalk, GarbageWarningNamesTheTrack) {
  Bytes file = mthd(1, 2) + mtrk(unhex("00 FF 2F 00")) + mtrk(unhex("00 FF 2F 00 00 F8 00 FE"));
  EXPECT_EQ(readbytes(file, ReadOptions{0, 0, false, false}).log,
            (Log{"header 1 2 96", "track 1 4 -1", "endoftrack", "endtrack 1", "track 2 8 -1",
                 "warning 4 bytes garbage at end of track 2", "endoftrack", "timingclock", "activesensing",
                 "endtrack 2", "endfile"}));
}

struct ChannelCase {
  const char* name;
  Bytes file;
  uint16_t options;
  int16_t mode;
  const char* trackline;
};
void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

class TrackChannel : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(TrackChannel, LookAheadFindsTheChannel) {
  const ChannelCase& c = GetParam();
  ReadOptions how{c.options, c.mode, false, false};
  Reading r = readbytes(c.file, how);
  ASSERT_GE(r.log.size(), 2u);
  EXPECT_EQ(r.log[1], c.trackline);
}

Bytes longtext(size_t n) {
  Bytes text(n, 0x41);
  return unhex("00 FF 01 88 4C") + text;  // 0x88 0x4C = 1100
}

INSTANTIATE_TEST_SUITE_P(Scan, TrackChannel, ::testing::Values(
    ChannelCase{"meta_only", onetrack("00 FF 03 01 41 00 FF 2F 00"), 0, 0, "track 1 9 -1"},
    ChannelCase{"two_channels", onetrack("00 92 3C 40 00 95 3C 40 00 82 3C 40"), 0, 0, "track 1 12 -2"},
    ChannelCase{"one_channel_with_running_status", onetrack("00 93 3C 40 10 3C 00 00 C3 05 00 B3 07 64"), 0, 0,
                "track 1 14 3"},
    ChannelCase{"sysex_meta_and_system_skipped",
                onetrack("00 F0 05 7E 7F 09 01 F7 00 FF 03 01 41 00 F2 01 02 00 F3 01 00 F8 00 D4 10"), 0, 0,
                "track 1 25 4"},
    ChannelCase{"scan_stops_at_an_undefined_status", onetrack("00 F4 00 95 3C 40"), 0, 0, "track 1 6 -1"},
    // Only the first window is looked at: through 1024 bytes the note after
    // a 1100-byte text is not seen; held whole, it is.
    ChannelCase{"first_window_only", mthd(0, 1) + mtrk(longtext(1100) + unhex("00 91 3C 40")), 0, 0,
                "track 1 1109 -1"},
    ChannelCase{"whole_file_in_memory", mthd(0, 1) + mtrk(longtext(1100) + unhex("00 91 3C 40")), 0, 1,
                "track 1 1109 1"},
    ChannelCase{"skipevents", onetrack("00 93 3C 40"), SmfReader::skipevents, 0, "track 1 4 -1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Files larger than 21 MB overflow a 32-bit percentage product. The events
// are spread over a sparse file by text events of up to 0x0FFFFFFF bytes
// (left in the file), the last file exactly 2^31 - 1 bytes long.
struct SizeCase {
  const char* name;
  std::vector<uint32_t> texts;
  uint32_t tracklength;  // 0: the true length
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

// Delta 0 and a text event's type and four-byte length: 7 bytes.
Bytes texthead(uint32_t n) {
  return unhex("00 FF 01") + Bytes{static_cast<uint8_t>(0x80 | (n >> 21)), static_cast<uint8_t>(0x80 | ((n >> 14) & 0x7F)),
                                   static_cast<uint8_t>(0x80 | ((n >> 7) & 0x7F)), static_cast<uint8_t>(n & 0x7F)};
}

class LargeFileProgress : public ::testing::TestWithParam<SizeCase> {};

TEST_P(LargeFileProgress, PercentIsRightForEverySize) {
  const SizeCase& c = GetParam();
  TempDir dir;
  std::string path = dir.path("large.mid");
  std::vector<int64_t> eventpos;
  int64_t length = 22;
  for (uint32_t n : c.texts) {
    eventpos.push_back(length);
    length += 7 + static_cast<int64_t>(n);
  }
  eventpos.push_back(length);
  length += 4;
  {
    std::ofstream out(path, std::ios::binary);
    auto put = [&](int64_t pos, const Bytes& b) {
      out.seekp(pos);
      out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    };
    uint32_t tracklength = c.tracklength ? c.tracklength : static_cast<uint32_t>(length - 22);
    put(0, mthd(0, 1) + unhex("4D 54 72 6B") + be32(tracklength));
    for (size_t i = 0; i < c.texts.size(); ++i) {
      uint32_t n = c.texts[i];
      put(eventpos[i], texthead(n));
    }
    put(eventpos.back(), unhex("00 FF 2F 00"));
  }
  ASSERT_LE(length, INT32_MAX);
  Log expected;
  long last = 0;
  for (int64_t pos : eventpos) {
    long percent = static_cast<long>(pos * 100 / length);
    if (percent != last) expected.push_back("progress " + std::to_string(percent));
    last = percent;
  }
  expected.push_back("progress 100");

  RecordingReader reader(path.c_str());
  reader.logtime = false;
  EXPECT_EQ(reader.readfile(), 1);
  Log progress;
  for (const std::string& line : reader.log)
    if (line.rfind("progress", 0) == 0) progress.push_back(line);
  EXPECT_EQ(progress, expected);
  EXPECT_EQ(reader.log.back(), "endfile");
}

const uint32_t full = 0x0FFFFFFF;
INSTANTIATE_TEST_SUITE_P(Sparse, LargeFileProgress, ::testing::Values(
    SizeCase{"30_MB", {15000000, 15000000}, 0},
    SizeCase{"2_GiB", {full, full, full, full, full, full, full, 268435380}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A chunk that claims more than a 2^31 - 1 byte file ends in the failed
// read at the end of the data, as it does in a small file.
TEST(LargeFile, ChunkClaimingMoreThanTheLargestFile) {
  TempDir dir;
  std::string path = dir.path("large.mid");
  const int64_t length = INT32_MAX;
  {
    std::ofstream out(path, std::ios::binary);
    Bytes head = mthd(0, 1) + unhex("4D 54 72 6B FF FF FF FF");
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    int64_t pos = 22;
    while (length - pos > 7 + static_cast<int64_t>(full)) {
      Bytes text = texthead(full);
      out.seekp(pos);
      out.write(reinterpret_cast<const char*>(text.data()), 7);
      pos += 7 + full;
    }
    uint32_t n = static_cast<uint32_t>(length - pos - 7);
    Bytes last = texthead(n);
    out.seekp(pos);
    out.write(reinterpret_cast<const char*>(last.data()), 7);
    out.seekp(length - 1);
    out.put(0);
  }
  RecordingReader reader(path.c_str());
  reader.logtime = false;
  reader.logprogress = false;
  EXPECT_EQ(reader.readfile(), 0);
  ASSERT_GE(reader.log.size(), 2u);
  EXPECT_EQ(reader.log[reader.log.size() - 2], "error unexpected end of file");
  EXPECT_EQ(reader.log.back(), "error unexpected end of file");
  EXPECT_EQ(reader.readpos_, INT32_MAX);
}

TEST(SeekTrack, FindsEachTrackTag) {
  // Header of length 10, then tracks of 4, 8 and 4 data bytes.
  Bytes file = unhex("4D 54 68 64 00 00 00 0A 00 01 00 03 00 60 00 00 00 00") +  // 18 bytes
               mtrk(unhex("00 FF 2F 00")) +                                   // tag at 18
               mtrk(unhex("00 90 3C 40 00 FF 2F 00")) +                       // tag at 30
               mtrk(unhex("00 95 3C 40"));                                    // tag at 46
  TempDir dir;
  std::string path = dir.file("seek.mid", file);
  RecordingReader reader(path.c_str());
  struct Case {
    int16_t n;
    int32_t pos;
  } cases[] = {{0, -1}, {-1, -1}, {4, -1}, {1, 18}, {2, 30}, {3, 46}};
  for (const Case& c : cases) EXPECT_EQ(reader.seektrack(c.n), c.pos) << "track " << c.n;
  EXPECT_TRUE(reader.log.empty());
  EXPECT_EQ(reader.ntracks_, 3);
  EXPECT_EQ(reader.millidivisor_, 96000);
  EXPECT_EQ(reader.tempo_, 500000u);

  reader.logtime = false;
  reader.logprogress = false;
  ASSERT_EQ(reader.seektrack(3), 46);
  EXPECT_EQ(reader.readtrack(reader.curtrack_), 1);
  EXPECT_EQ(reader.log, (Log{"track 3 4 5", "noteon 5 60 64", "endtrack 3"}));
}

TEST(SeekTrack, LengthsPastTheDataFail) {
  struct Case {
    const char* name;
    Bytes file;
    int16_t n;
    int32_t pos;
  } cases[] = {
      {"header_length_FFFFFFFF", unhex("4D 54 68 64 FF FF FF FF 00 01 00 02 00 60") + mtrk(unhex("00 FF 2F 00")), 2,
       -1},
      {"track_length_FFFFFFFF", mthd(1, 3) + mtrk(unhex("00 FF 2F 00"), 0xFFFFFFFF) + mtrk(unhex("00 FF 2F 00")) +
                                    mtrk(unhex("00 FF 2F 00")),
       3, -1},
      {"not_a_track", mthd(1, 2) + unhex("4D 54 72 6C 00 00 00 00") + mtrk(unhex("00 FF 2F 00")), 2, -1},
      {"no_header", mtrk(unhex("00 FF 2F 00")), 1, -1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir.file("seek.mid", c.file);
    RecordingReader reader(path.c_str());
    EXPECT_EQ(reader.seektrack(c.n), c.pos) << c.name;
  }
}

}  // namespace
