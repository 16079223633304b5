// A recording that cannot carry the whole file: it goes on as far as it can,
// and vexolan-encode's summary gives its length as what it carries, which
// is where the track that vexolan makes of it ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <notaflux/smfreader.h>

#include "runprogram.h"
#include "tempfile.h"
#include "writercapture.h"

namespace {

// The end of the one track of a converted file, in the summary's form.
std::string trackend(const std::string& path) {
  struct End : SmfReader {
    uint32_t tick = 0;
    void endoftrack() override { tick = curticks_; }
  } end;
  FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr);
  if (!f) return "";
  end.open(nullptr, f, SmfStream::readwindow);
  EXPECT_EQ(end.readfile(), 1);
  const uint64_t micros = uint64_t{end.tick} * 500000 / static_cast<uint64_t>(end.unitsperbeat_);
  std::fclose(f);
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(micros / 1000000),
                static_cast<unsigned long long>(micros / 1000 % 1000));
  return text;
}

struct FullCase {
  const char* name;
  std::function<void(SmfWriter&)> body;
  double leastseconds;  // that the recording carries
  double mostseconds;
};
void PrintTo(const FullCase& c, std::ostream* os) { *os << c.name; }

class FullRecording : public ::testing::TestWithParam<FullCase> {};

TEST_P(FullRecording, LastsAsLongAsItCanAndSaysWhatItCarries) {
  const FullCase& c = GetParam();
  TempDir dir;
  dir.file("in.mid", written([&](CapturingWriter& w) { c.body(w); }));
  const Outcome encoded = runprogram(
      VEXOLAN_ENCODE_PATH, {"--rate", "1000", "--bits", "8", "--channels", "1", "in.mid", "out.wav"}, dir.dir());
  ASSERT_EQ(encoded.status, 0) << encoded.err;
  std::smatch full, recording;
  ASSERT_TRUE(std::regex_search(encoded.err, full, std::regex(": the recording is full at ([0-9.]+) s of ")))
      << encoded.err;
  ASSERT_TRUE(std::regex_search(encoded.err, recording, std::regex(": recording: [^\n]*, ([0-9.]+) s, [0-9]+ bytes\n")))
      << encoded.err;
  EXPECT_EQ(recording[1].str(), full[1].str()) << encoded.err;
  EXPECT_GE(std::stod(full[1].str()), c.leastseconds) << encoded.err;
  EXPECT_LE(std::stod(full[1].str()), c.mostseconds) << encoded.err;
  const Outcome decoded = runprogram(VEXOLAN_PATH, {"out.wav", "back.mid"}, dir.dir());
  ASSERT_EQ(decoded.status, 0);
  EXPECT_EQ(trackend(dir.path("back.mid")), full[1].str());
}

INSTANTIATE_TEST_SUITE_P(
    Full, FullRecording,
    ::testing::Values(
        // a recording holds fewer than 65536 frames, one per 254 ticks of
        // rest: about three hours of a note held for 16 days
        FullCase{"one_note_held_longer_than_any_recording",
                 [](SmfWriter& w) {
                   w.header(0, 0, 96);
                   w.track();
                   w.noteon(0, 60, 100);
                   w.time(0x0FFFFFFF);
                   w.noteon(0, 60, 0);
                 },
                 10000.0, 11000.0},
        // bursts of 30 events take frames faster than the music takes
        // time: the samples run on past the last frame that fits
        FullCase{"more_events_than_frames",
                 [](SmfWriter& w) {
                   w.header(0, 0, 96);
                   w.track();
                   for (int i = 0; i < 4000; i++) {
                     w.time(10);
                     for (int16_t k = 0; k < 30; k++) w.control(0, 1, k);
                   }
                 },
                 60.0, 200.0},
        // nothing sounds in the pause before the end: no frames go to it
        FullCase{"a_pause_longer_than_any_recording_at_the_end",
                 [](SmfWriter& w) {
                   w.header(0, 0, 96);
                   w.track();
                   for (int16_t k = 40; k < 60; k++) {
                     w.noteon(0, k, 100);
                     w.time(48);
                     w.noteon(0, k, 0);
                   }
                   w.time(0x0FFFFFFF);
                 },
                 5.0, 5.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
