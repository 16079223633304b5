// The writer's file framing: header and track chunks, lengths and the track
// count filled in afterwards, the byte encoders and the write position.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <notaflux/smfwriter.h>

#include "hex.h"
#include "tempfile.h"
#include "writercapture.h"

namespace {

// Most tests here hand a short body of writer calls to a helper and compare the resulting bytes
// with hex worked out by hand: written gives the whole finished file, trackevents the events of
// one track without its end. Tests that look at the FILE itself, or that expect an abort, open
// their own SmfWriter on a path in a temporary directory. Expected text with bars or uneven
// spacing passes through unhex and hex first, so grouping does not affect the comparison.
const char* const assertline = ", file NOTAFLUX, line [0-9]+";

// The result is a regular expression for EXPECT_DEATH, so a caller must escape parentheses in the
// condition. The line number is matched by digits alone, which lets the writer's source shift
// without breaking these tests.
std::string assertion(const char* condition) { return std::string("Assertion failed: ") + condition + assertline; }

// A writer over a file of the test's directory, for tests that look at the
// writer's members or die.
struct WriterFixture : ::testing::Test {
  // dir must stay declared before path: members are initialised in declaration order, and path's
  // initialiser calls dir.
  TempDir dir;
  std::string path = dir.path("out.mid");
};

// The body neither ends the track nor passes a track count, yet the file has both: closing ends
// the open track, then fills in the length 4 and replaces the count 0 by 1.
TEST(Framing, HeaderAndEmptyTrack) {
  Bytes file = written([](CapturingWriter& w) {
    w.header(0, 0, 384);
    w.track();
  });
  EXPECT_EQ(hex(file), hex(unhex("4D 54 68 64 00 00 00 06 | 00 00 00 01 01 80"   // MThd 6, format 0, 1 track, 384
                                 "4D 54 72 6B 00 00 00 04 | 00 FF 2F 00")));      // MTrk 4, end of track
}

// The first length is 8: four bytes for the note with its delta and four for the end of track that
// the second track() call brings about.
TEST(Framing, TwoTracksCountAndOwnLengths) {
  Bytes file = written([](CapturingWriter& w) {
    w.header(1, 0, 96);
    w.track();
    w.noteon(0, 60, 100);
    w.track();
  });
  EXPECT_EQ(hex(file), hex(unhex("4D 54 68 64 00 00 00 06 00 01 00 02 00 60"
                                 "4D 54 72 6B 00 00 00 08 | 00 90 3C 64 | 00 FF 2F 00"
                                 "4D 54 72 6B 00 00 00 04 | 00 FF 2F 00")));
}

// The second endtrack finds no open track, so the 5 ticks before it reach no event and the length
// stays 4.
TEST(Framing, EndtrackTwiceWritesOnce) {
  Bytes file = written([](CapturingWriter& w) {
    w.header(0, 0, 384);
    w.track();
    w.endtrack();
    w.time(5);
    w.endtrack();
  });
  EXPECT_EQ(hex(file), hex(unhex("4D 54 68 64 00 00 00 06 00 00 00 01 01 80"
                                 "4D 54 72 6B 00 00 00 04 00 FF 2F 00")));
}

// Skipping 14 bytes leaves out the header chunk: four of name, four of length, six of data.
TEST(Framing, PendingTimeBecomesEndOfTrackDelta) {
  Bytes file = written([](CapturingWriter& w) {
    w.header(0, 0, 384);
    w.track();
    w.time(10);
    w.endtrack();
  });
  EXPECT_EQ(hex(Bytes(file.begin() + 14, file.end())), "4D 54 72 6B 00 00 00 04 0A FF 2F 00");
}

// Offset 10 is the track count, after the eight bytes of chunk header and two of format. The 3
// ticks are used up by the first track's end, so the note in the second starts at delta 0.
TEST(Framing, TrackWhileOpenEndsTheFirst) {
  Bytes file = written([](CapturingWriter& w) {
    w.header(1, 0, 384);
    w.track();
    w.time(3);
    w.track();
    w.noteon(1, 64, 1);
  });
  EXPECT_EQ(hex(Bytes(file.begin() + 10, file.end())),
            hex(unhex("00 02 01 80"
                      "4D 54 72 6B 00 00 00 04 | 03 FF 2F 00"       // the pending time ends the first
                      "4D 54 72 6B 00 00 00 08 | 00 91 40 01 00 FF 2F 00")));
}

// The count passed to header is replaced once a track has been started; with none, the 7 stands as
// given.
TEST(Framing, NoTrackLeavesHeaderCount) {
  Bytes file = written([](CapturingWriter& w) { w.header(1, 7, 480); });
  EXPECT_EQ(hex(file), "4D 54 68 64 00 00 00 06 00 01 00 07 01 E0");
}

// A second finish and then the destructor both run after the file is complete, and neither may add
// to it.
TEST(Framing, FinishOnceThenNothing) {
  TempDir dir;
  std::string path = dir.path("out.mid");
  {
    SmfWriter w(path.c_str());
    w.header(0, 0, 384);
    w.track();
    w.finish();
    w.finish();
    EXPECT_EQ(w.file(), nullptr);
  }
  // 14 bytes of header, 8 of track header and 4 of end of track; a repeated ending would make the
  // file longer.
  EXPECT_EQ(readfilebytes(path).size(), 26u);
}

// The stream stands at the end of the old text when the writer gets it, so finding the header at
// offset 0 shows that the writer moved to the start. Mode w+b lets the test read back through the
// same stream.
TEST(Framing, CallersFileWrittenFromStartAndLeftOpen) {
  TempDir dir;
  std::string path = dir.path("out.mid");
  FILE* file = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(file, nullptr);
  std::fputs("old contents that are longer than the header", file);
  {
    SmfWriter w(nullptr, file);
    w.header(0, 0, 384);
  }
  // C also requires a reposition or flush between writing and reading on an update stream, so the
  // fread below depends on this seek.
  EXPECT_EQ(std::fseek(file, 0, SEEK_SET), 0);  // still open
  Bytes start(14);
  ASSERT_EQ(std::fread(start.data(), 1, start.size(), file), start.size());
  EXPECT_EQ(hex(start), "4D 54 68 64 00 00 00 06 00 00 00 00 01 80");
  std::fclose(file);
}

// Opening alone creates the file: nothing is written before the delete, and it exists afterwards.
TEST(Framing, NewYieldsAWriter) {
  TempDir dir;
  std::string path = dir.path("out.mid");
  SmfWriter* w = new SmfWriter(path.c_str());
  ASSERT_NE(w, nullptr);
  EXPECT_NE(w->file(), nullptr);
  EXPECT_EQ(w->getpos(), 0);
  EXPECT_EQ(w->ntracks(), 0);
  delete w;
  EXPECT_TRUE(fileexists(path));
}

// The directory "missing" is not there, so the open fails. The calls that follow must still run
// through with a null file.
TEST(Framing, UnopenableFileLeavesNoFile) {
  TempDir dir;
  std::string path = dir.path("missing/out.mid");
  SmfWriter w(path.c_str());
  EXPECT_EQ(w.file(), nullptr);
  w.header(0, 0, 384);
  w.track();
  w.noteon(0, 60, 100);
  w.finish();  // nothing to write to, and nothing reported
  EXPECT_FALSE(fileexists(path));
}

// A quantity is split into 7-bit groups, highest first, with the top bit set on all but the last
// byte: 128 is 1 * 128 + 0, hence 81 00. bytes is compared without unhex, so it must be spelled
// exactly as hex prints it.
struct VarlenCase {
  const char* name;
  uint32_t value;
  const char* bytes;
};

// googletest finds this by argument-dependent lookup; without it a failure would show the struct
// as raw bytes.
void PrintTo(const VarlenCase& c, std::ostream* os) { *os << c.name; }

class Varlen : public ::testing::TestWithParam<VarlenCase> {};

// The empty log matters for the largest value, which has to count as valid and not as clamped.
TEST_P(Varlen, Bytes) {
  const VarlenCase& c = GetParam();
  std::vector<std::string> log;
  Bytes bytes = trackevents([&](CapturingWriter& w) { w.putvarlen(c.value); }, &log);
  EXPECT_EQ(hex(bytes), c.bytes);
  EXPECT_TRUE(log.empty());
}

// The values sit on both sides of a change in length: 127 and 128, 16383 and 16384. 0x0FFFFFFF
// fills all 28 bits that four groups can hold. Case names become part of the test name, so they
// must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Writer, Varlen,
                         ::testing::Values(VarlenCase{"zero", 0, "00"}, VarlenCase{"seven_bits", 127, "7F"},
                                           VarlenCase{"eight_bits", 128, "81 00"},
                                           VarlenCase{"fourteen_bits", 16383, "FF 7F"},
                                           VarlenCase{"fifteen_bits", 16384, "81 80 00"},
                                           VarlenCase{"largest", 0x0FFFFFFF, "FF FF FF 7F"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bits above an encoder's width are dropped: 0x12345 through put16 leaves 0x2345, and 0x7654321
// through put24 leaves 0x654321.
TEST(Encoders, FixedWidthBigEndian) {
  Bytes bytes = trackevents([](CapturingWriter& w) {
    w.putbyte(0x1234);      // 34
    w.put16(0x12345);       // 23 45
    w.put24(0x7654321);     // 65 43 21
    w.put32(0xDEADBEEF);    // DE AD BE EF
    const uint8_t raw[] = {1, 2, 3};
    w.putbytes(3, raw);     // 01 02 03
    // Neither this call nor the next adds a byte: a count of zero, then a null source despite its
    // count of 3.
    w.putbytes(0, raw);
    w.putbytes(3, nullptr);
  });
  EXPECT_EQ(hex(bytes), "34 23 45 65 43 21 DE AD BE EF 01 02 03");
}

TEST(Encoders, PutbytesLongerThanTheWindow) {
  Bytes data(3000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  Bytes bytes = trackevents([&](CapturingWriter& w) {
    w.putbytes(static_cast<uint16_t>(data.size()), data.data());
    // The data starts at 22, after the 14-byte header chunk and the 8-byte track header.
    EXPECT_EQ(w.getpos(), 22 + 3000);
  });
  EXPECT_EQ(bytes, data);
}

TEST(Encoders, SetposOverwritesInPlace) {
  Bytes bytes = trackevents([](CapturingWriter& w) {
    w.put32(0x01020304);
    // Three back from the end of four bytes is the second one, so AA replaces 02.
    w.setpos(w.getpos() - 3);
    w.putbyte(0xAA);
    // Without this return to the end, BB would overwrite the 03 that follows the patched byte.
    w.setpos(w.midilength());
    w.putbyte(0xBB);
  });
  EXPECT_EQ(hex(bytes), "01 AA 03 04 BB");
}

// 33 is a position that no copy starts or ends at, so finding it again shows it was restored. The
// first copy takes pieces of 256, 256 and 88 bytes; the second asks for 50 but gets the 10 left
// before byte 700; the null file gives none.
TEST(Encoders, PutfilebytesCopiesAndKeepsTheSourcePosition) {
  TempDir dir;
  Bytes source(700);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i);
  std::string sourcepath = dir.file("source.bin", source);
  FILE* file = std::fopen(sourcepath.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fseek(file, 33, SEEK_SET), 0);
  Bytes bytes = trackevents([&](CapturingWriter& w) {
    w.putfilebytes(file, 5, 600);   // more than two 256-byte pieces
    w.putfilebytes(file, 690, 50);  // cut off by the end of the file
    w.putfilebytes(nullptr, 0, 5);
  });
  EXPECT_EQ(std::ftell(file), 33);
  std::fclose(file);
  Bytes expected = Bytes(source.begin() + 5, source.begin() + 605) + Bytes(source.begin() + 690, source.end());
  EXPECT_EQ(bytes, expected);
}

struct RunningStatusCase {
  const char* name;
  int16_t userunning;
  std::function<void(SmfWriter&)> body;
  const char* bytes;
};

void PrintTo(const RunningStatusCase& c, std::ostream* os) { *os << c.name; }

// userunningstatus is a global shared with other tests, so its value is saved and put back, also
// after a failed expectation.
class RunningStatus : public ::testing::TestWithParam<RunningStatusCase> {
protected:
  void SetUp() override { saved_ = userunningstatus; }
  void TearDown() override { userunningstatus = saved_; }

private:
  int16_t saved_ = 1;
};

TEST_P(RunningStatus, Bytes) {
  const RunningStatusCase& c = GetParam();
  userunningstatus = c.userunning;
  EXPECT_EQ(hex(trackevents([&](CapturingWriter& w) { c.body(w); })), hex(unhex(c.bytes)));
}

// The leading 00 of an event is its delta, which stays even where the status is left out.
INSTANTIATE_TEST_SUITE_P(
    Writer, RunningStatus,
    ::testing::Values(
        RunningStatusCase{"noteon_twice", 1,
                          [](SmfWriter& w) {
                            w.noteon(0, 60, 100);
                            w.noteon(0, 62, 100);
                          },
                          "00 90 3C 64 00 3E 64"},
        RunningStatusCase{"noteon_twice_switched_off", 0,
                          [](SmfWriter& w) {
                            w.noteon(0, 60, 100);
                            w.noteon(0, 62, 100);
                          },
                          "00 90 3C 64 00 90 3E 64"},
        RunningStatusCase{"noteoff_twice", 1,
                          [](SmfWriter& w) {
                            // Velocity 64 keeps this a true note-off, status 0x80 + 3. With
                            // velocity 0 after a note-on, the writer would send a note-on status
                            // instead.
                            w.noteoff(3, 60, 64);
                            w.noteoff(3, 62, 64);
                          },
                          "00 83 3C 40 00 3E 40"},
        RunningStatusCase{"control_twice", 1,
                          [](SmfWriter& w) {
                            // A controller status is repeated even when unchanged; the shortening
                            // applies to notes.
                            w.control(0, 7, 100);
                            w.control(0, 7, 100);
                          },
                          "00 B0 07 64 00 B0 07 64"},
        RunningStatusCase{"other_channel", 1,
                          [](SmfWriter& w) {
                            w.noteon(0, 60, 100);
                            w.noteon(1, 60, 100);
                          },
                          "00 90 3C 64 00 91 3C 64"},
        RunningStatusCase{"tempo_between", 1,
                          [](SmfWriter& w) {
                            // The meta event between the notes cancels running status, so 90 has
                            // to be written again. 500000 is 0x07A120.
                            w.noteon(0, 60, 100);
                            w.tempo(500000);
                            w.noteon(0, 62, 100);
                          },
                          "00 90 3C 64 | 00 FF 51 03 07 A1 20 | 00 90 3E 64"},
        RunningStatusCase{"realtime_between", 1,
                          [](SmfWriter& w) {
                            w.noteon(0, 60, 100);
                            w.timingclock();
                            w.noteon(0, 62, 100);
                          },
                          "00 90 3C 64 | 00 F8 | 00 90 3E 64"},
        RunningStatusCase{"putcode_records_status", 1,
                          [](SmfWriter& w) {
                            // The second 95 is left out as running status, while both C0 bytes are
                            // written.
                            w.putcode(0x95);
                            w.putcode(0x95);
                            w.putcode(0xC0);
                            w.putcode(0xC0);
                          },
                          "95 C0 C0"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both tracks play the same note, so a status carried over from the first would leave the second
// without its 90. The last eight bytes are that note and the end of track.
TEST(RunningStatusReset, TrackWritesTheStatusAgain) {
  Bytes file = written([](CapturingWriter& w) {
    w.header(1, 0, 384);
    w.track();
    w.noteon(0, 60, 100);
    w.track();
    EXPECT_EQ(w.runningstatus_, -1);
    EXPECT_EQ(w.tracktime(), 0u);
    w.noteon(0, 60, 100);
  });
  EXPECT_EQ(hex(Bytes(file.end() - 8, file.end())), "00 90 3C 64 00 FF 2F 00");
}

using WriterDeath = WriterFixture;

// The end itself is a valid position, since appending starts there; one past it and -1 abort.
// EXPECT_DEATH runs its statement in a child process, so w stays usable between the checks.
TEST_F(WriterDeath, SetposOutsideTheData) {
  SmfWriter w(path.c_str());
  w.header(0, 0, 384);
  w.setpos(w.midilength());
  EXPECT_EQ(w.getpos(), 14);
  EXPECT_DEATH(w.setpos(w.midilength() + 1), assertion("pos >= 0 && pos <= midilength\\(\\)"));
  EXPECT_DEATH(w.setpos(-1), assertion("pos >= 0 && pos <= midilength\\(\\)"));
}

// 0x7F is the largest value without the status bit.
TEST_F(WriterDeath, PutcodeBelowStatus) {
  SmfWriter w(path.c_str());
  EXPECT_DEATH(w.putcode(0x7F), assertion("code >= 0x80"));
}

}  // namespace
