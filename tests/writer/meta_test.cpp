// Writer: meta events, system exclusive and raw events, from memory and
// from another open file, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include <notaflux/smfwriter.h>

#include "hex.h"
#include "tempfile.h"
#include "writercapture.h"

namespace {

using Body = std::function<void(CapturingWriter&)>;

// expected is a std::string, unlike its counterpart in FileCase, because one row builds its text
// at run time with repeated.
struct MemoryCase {
  const char* name;
  Body body;
  std::string expected;  // the track's events, end of track left out
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class MetaFromMemory : public ::testing::TestWithParam<MemoryCase> {};

// Both sides go through hex, so a mismatch is shown as readable bytes, and the rows are free to
// group theirs with bars.
TEST_P(MetaFromMemory, WritesTheseBytes) {
  EXPECT_EQ(hex(trackevents(GetParam().body)), hex(unhex(GetParam().expected)));
}

// A message with its own F0 and F7, passed with length 0 so that the F7 marks where it stops.
const uint8_t gmwithends[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
// The body of a raw meta event after its FF: type 2F, then length 0.
const uint8_t endoftrack[] = {0x2F, 0x00};
// Note 60 and velocity 100, the data bytes that follow a note status.
const uint8_t notebytes[] = {0x3C, 0x64};
// Type 59, length 2, then two flats as the signed byte FE and 0 for major.
const uint8_t rawkeysig[] = {0x59, 0x02, 0xFE, 0x00};

std::string repeated(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Rows start with delta 00 unless their body passes time first. A negative key goes out in two's
// complement, so -2 is FE. The first SMPTE byte joins rate and hours: rate 1 and hour 10 give 0x20
// + 0x0A = 0x2A.
const MemoryCase memorycases[] = {
    {"keysig_flats", [](CapturingWriter& w) { w.keysig(-2, 0); }, "00 FF 59 02 FE 00"},
    {"keysig_minor", [](CapturingWriter& w) { w.keysig(3, 1); }, "00 FF 59 02 03 01"},
    {"smpteoffset", [](CapturingWriter& w) { w.smpteoffset(1, 10, 20, 30, 12, 0); },
     "00 FF 54 05 2A 14 1E 0C 00"},
    // rate 3 in bits 5 and 6, hours cut to five bits
    {"smpteoffset_rate_and_hours_masked", [](CapturingWriter& w) { w.smpteoffset(3, 0x3F, 0, 0, 0, 0); },
     "00 FF 54 05 7F 00 00 00 00"},
    {"seqnumber", [](CapturingWriter& w) { w.seqnumber(1); }, "00 FF 00 02 00 01"},
    {"seqnumber_big_endian", [](CapturingWriter& w) { w.seqnumber(0x1234); }, "00 FF 00 02 12 34"},
    {"channelprefix", [](CapturingWriter& w) { w.channelprefix(9); }, "00 FF 20 01 09"},
    {"port", [](CapturingWriter& w) { w.port(1); }, "00 FF 21 01 01"},
    {"text", [](CapturingWriter& w) { w.text(3, 5, "Piano"); }, "00 FF 03 05 50 69 61 6E 6F"},
    {"text_long_length_is_varlen",
     [](CapturingWriter& w) {
       // 200 is 1 * 128 + 72, so the length field takes two bytes, 81 48.
       const std::string t(200, 'a');
       w.text(1, 200, t.c_str());
     },
     "00 FF 01 81 48" + repeated(" 61", 200)},
    {"meta_empty", [](CapturingWriter& w) { w.meta(0x7F, 0, nullptr); }, "00 FF 7F 00"},
    // a length without data would announce bytes that never follow
    {"meta_length_without_data", [](CapturingWriter& w) { w.meta(0x7F, 3, nullptr); }, "00 FF 7F 00"},
    {"meta_after_pending_time",
     [](CapturingWriter& w) {
       w.time(10);
       w.keysig(0, 0);
     },
     "0A FF 59 02 00 00"},
    {"meta_status_breaks_running_status",
     [](CapturingWriter& w) {
       // A meta event ends running status, so the second note needs its 90 again although the
       // channel is the same.
       w.noteon(0, 60, 100);
       w.keysig(0, 0);
       w.noteon(0, 62, 100);
     },
     "00 90 3C 64 | 00 FF 59 02 00 00 | 00 90 3E 64"},
    {"gmon", [](CapturingWriter& w) { w.gmon(); }, "00 F0 05 7E 7F 09 01 F7"},
    {"gsreset", [](CapturingWriter& w) { w.gsreset(); }, "00 F0 0A 41 10 42 12 40 00 7F 00 41 F7"},
    {"gsexit", [](CapturingWriter& w) { w.gsexit(); }, "00 F0 0A 41 10 42 12 40 00 7F 7F 42 F7"},
    {"xgon", [](CapturingWriter& w) { w.xgon(); }, "00 F0 08 43 10 4C 00 00 7E 00 F7"},
    {"sysex_with_both_ends",
     [](CapturingWriter& w) {
       // The leading F0 is written as the status and not counted; the length 3 covers 43 10 F7.
       const Bytes m = unhex("F0 43 10 F7");
       w.sysex(4, m.data());
     },
     "00 F0 03 43 10 F7"},
    {"sysex_end_added",
     [](CapturingWriter& w) {
       // The writer appends the missing F7 and counts it, which makes the length 3 for two bytes
       // of input.
       const Bytes m = unhex("43 10");
       w.sysex(2, m.data());
     },
     "00 F0 03 43 10 F7"},
    {"sysex_length_0_with_F0", [](CapturingWriter& w) { w.sysex(0, gmwithends); }, "00 F0 05 7E 7F 09 01 F7"},
    {"sysex_stops_at_the_first_F7",
     [](CapturingWriter& w) {
       // The two bytes after the first F7 are dropped even though the given length of 4 covers
       // them.
       const Bytes m = unhex("43 F7 10 F7");
       w.sysex(4, m.data());
     },
     "00 F0 02 43 F7"},
    {"sysex_length_0_stops_at_the_first_F7",
     [](CapturingWriter& w) {
       // With length 0 the F7 is what stops the reading, so such a message has to contain one.
       const Bytes m = unhex("43 F7 10 F7");
       w.sysex(0, m.data());
     },
     "00 F0 02 43 F7"},
    // a length that covers only the F0 is an empty message, not "no limit"
    {"sysex_only_F0",
     [](CapturingWriter& w) {
       // Nothing is left after the F0, so the message consists of the added F7 alone, with length
       // 1.
       const Bytes m = unhex("F0");
       w.sysex(1, m.data());
     },
     "00 F0 01 F7"},
    {"sysex_null_writes_nothing",
     [](CapturingWriter& w) {
       // The refused message must not use up the pending time: the 3 ticks show up as the delta of
       // the key signature.
       w.time(3);
       w.sysex(4, nullptr);
       w.keysig(0, 0);
     },
     "03 FF 59 02 00 00"},
    {"sysex_breaks_running_status",
     [](CapturingWriter& w) {
       // The message's F0 ends running status just as a meta event does, so 90 returns on the
       // second note.
       w.noteon(0, 60, 100);
       w.gmon();
       w.noteon(0, 62, 100);
     },
     "00 90 3C 64 | 00 F0 05 7E 7F 09 01 F7 | 00 90 3E 64"},
    {"event_end_of_track_keeps_the_delta",
     [](CapturingWriter& w) {
       // An end of track passed as a raw event is left out, because more events may follow it, as
       // here, and the writer ends the track itself. Its 5 ticks stay pending and go to the next
       // event.
       w.time(5);
       w.event(0xFF, 2, endoftrack);
       w.keysig(0, 0);
     },
     "05 FF 59 02 00 00"},
    {"event_raw_meta", [](CapturingWriter& w) { w.event(0xFF, 4, rawkeysig); }, "00 FF 59 02 FE 00"},
    {"event_note_under_running_status",
     [](CapturingWriter& w) {
       // event takes part in the same running status as noteon, so just the delta and the two data
       // bytes are written.
       w.noteon(0, 60, 100);
       w.event(0x90, 2, notebytes);
     },
     "00 90 3C 64 | 00 3C 64"},
    {"event_sysex_is_sysex",
     [](CapturingWriter& w) {
       // With status F0, event follows the rules of sysex: the repeated F0 in the data is not
       // written twice.
       const Bytes m = unhex("F0 43 10 F7");
       w.event(0xF0, 4, m.data());
     },
     "00 F0 03 43 10 F7"},
    {"event_sysex_adds_the_end",
     [](CapturingWriter& w) {
       const Bytes m = unhex("43 10");
       w.event(0xF0, 2, m.data());
     },
     "00 F0 03 43 10 F7"},
};

// A further row in the array is enough for a further test; its name has to be unique and valid
// inside a test name.
INSTANTIATE_TEST_SUITE_P(Writer, MetaFromMemory, ::testing::ValuesIn(memorycases),
                         [](const ::testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

// The file-based operations read from a source file whose position the
// caller has left at byte 1; it must be there again afterwards.
using FileBody = std::function<void(CapturingWriter&, FILE*)>;

// source is hex text that becomes the whole content of a temporary file. The offsets used in body
// count from its first byte, not from where the stream stands.
struct FileCase {
  const char* name;
  const char* source;
  FileBody body;
  const char* expected;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class MetaFromFile : public ::testing::TestWithParam<FileCase> {};

// The position is checked inside the callback, right after the operation, so it is not affected by
// what follows when the track is completed.
TEST_P(MetaFromFile, WritesTheseBytesAndKeepsTheSourcePosition) {
  const FileCase& c = GetParam();
  TempDir dir;
  FILE* source = std::fopen(dir.file("source.bin", unhex(c.source)).c_str(), "rb");
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(std::fseek(source, 1, SEEK_SET), 0);
  const Bytes events = trackevents([&](CapturingWriter& w) {
    c.body(w, source);
    EXPECT_EQ(std::ftell(source), 1) << "source position moved";
  });
  std::fclose(source);
  EXPECT_EQ(hex(events), hex(unhex(c.expected)));
}

// Offset and length come last in these calls. In the first row, offset 2 and length 3 pick 41 42
// 43. In the second, 10 bytes are asked for but 3 remain, so the length field says 3. For a system
// exclusive message a leading F0 counts towards the length asked for, but not towards the one
// written: 6 becomes 5.
const FileCase filecases[] = {
    {"filemeta", "00 11 41 42 43 22", [](CapturingWriter& w, FILE* f) { w.filemeta(5, f, 2, 3); },
     "00 FF 05 03 41 42 43"},
    // the length field must not promise more than the file holds
    {"filemeta_cut_to_the_file", "00 11 41 42 43", [](CapturingWriter& w, FILE* f) { w.filemeta(5, f, 2, 10); },
     "00 FF 05 03 41 42 43"},
    {"filemeta_offset_past_the_end", "00 11", [](CapturingWriter& w, FILE* f) { w.filemeta(5, f, 9, 3); },
     "00 FF 05 00"},
    {"filesysex", "00 7E 7F 09 01 F7 00", [](CapturingWriter& w, FILE* f) { w.filesysex(f, 1, 5); },
     "00 F0 05 7E 7F 09 01 F7"},
    {"filesysex_leading_F0", "00 F0 7E 7F 09 01 F7", [](CapturingWriter& w, FILE* f) { w.filesysex(f, 1, 6); },
     "00 F0 05 7E 7F 09 01 F7"},
    {"filesysex_end_added", "43 10 4C 00", [](CapturingWriter& w, FILE* f) { w.filesysex(f, 0, 3); },
     "00 F0 04 43 10 4C F7"},
    {"filesysex_stops_at_the_first_F7", "43 F7 10 F7", [](CapturingWriter& w, FILE* f) { w.filesysex(f, 0, 4); },
     "00 F0 02 43 F7"},
    // a message cut off by the file's end: only the bytes that are there
    {"filesysex_cut_off_by_the_file_end", "00 43 10", [](CapturingWriter& w, FILE* f) { w.filesysex(f, 1, 5); },
     "00 F0 03 43 10 F7"},
    {"filesysex_at_the_file_end_writes_nothing", "43 10",
     [](CapturingWriter& w, FILE* f) {
       // Offset 2 is already the end of this two-byte file. With no message to write, the 5 ticks
       // stay pending for the key signature.
       w.time(5);
       w.filesysex(f, 2, 5);
       w.keysig(0, 0);
     },
     "05 FF 59 02 00 00"},
    {"filesysex_without_file_writes_nothing", "43 10",
     [](CapturingWriter& w, FILE*) {
       // A null file is handled like an empty range: no event, and the pending time is kept.
       w.time(5);
       w.filesysex(nullptr, 0, 2);
       w.keysig(0, 0);
     },
     "05 FF 59 02 00 00"},
    // length 0: up to the first F7, as for a message in memory
    {"filesysex_length_0", "00 41 42 F7 43 F7", [](CapturingWriter& w, FILE* f) { w.filesysex(f, 1, 0); },
     "00 F0 03 41 42 F7"},
    {"filesysex_length_0_leading_F0", "F0 41 42 F7 43", [](CapturingWriter& w, FILE* f) { w.filesysex(f, 0, 0); },
     "00 F0 03 41 42 F7"},
    {"filesysex_length_0_no_F7_before_the_end", "00 41 42", [](CapturingWriter& w, FILE* f) { w.filesysex(f, 1, 0); },
     "00 F0 03 41 42 F7"},
    {"filesysex_only_F0", "F0 41 F7", [](CapturingWriter& w, FILE* f) { w.filesysex(f, 0, 1); }, "00 F0 01 F7"},
    {"fileevent_note", "00 3C 64", [](CapturingWriter& w, FILE* f) { w.fileevent(0x90, f, 1, 2); }, "00 90 3C 64"},
    {"fileevent_sysex_is_filesysex", "00 7E 7F 09 01 F7",
     [](CapturingWriter& w, FILE* f) { w.fileevent(0xF0, f, 1, 5); }, "00 F0 05 7E 7F 09 01 F7"},
    // only events too large for the reader's window come this way, so an
    // end of track is not looked for
    {"fileevent_meta_is_copied_as_it_is", "2F 00", [](CapturingWriter& w, FILE* f) { w.fileevent(0xFF, f, 0, 2); },
     "00 FF 2F 00"},
};

INSTANTIATE_TEST_SUITE_P(Writer, MetaFromFile, ::testing::ValuesIn(filecases),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// A length field or a copy that stopped at a window's edge would show up here, where the short
// rows above cannot reveal it.
TEST(MetaFromFileLarge, FileSysexLongerThanTheWindowArrivesWhole) {
  // 3000 data bytes and the F7: more than one window and one copy piece
  Bytes message;
  // The mask keeps the data below 0x80, so no F7 turns up early and ends the message before its
  // 3000 bytes.
  for (int i = 0; i < 3000; ++i) message.push_back(static_cast<uint8_t>(i & 0x7F));
  message.push_back(0xF7);
  TempDir dir;
  FILE* source = std::fopen(dir.file("source.bin", unhex("F0") + message).c_str(), "rb");
  ASSERT_NE(source, nullptr);
  // 3002 covers the F0, the 3000 data bytes and the closing F7.
  const Bytes events = trackevents([&](CapturingWriter& w) { w.filesysex(source, 0, 3002); });
  std::fclose(source);
  // The F0 is not counted, which leaves 3001 = 23 * 128 + 57, written as 97 39.
  EXPECT_EQ(hex(events), hex(unhex("00 F0 97 39") + message));  // 3001 = 0x0BB9
}

// The writer is created inside the death statement, so it lives in the child process. The second
// call passes no file and no length and must still abort: the status is checked even when there is
// nothing to copy.
TEST(MetaDeath, RawEventWithADataByteAsStatus) {
  const uint8_t data[] = {0x3C, 0x64};
  EXPECT_DEATH(trackevents([&](CapturingWriter& w) { w.event(0x3C, 2, data); }),
               "Assertion failed: code >= 0x80, file NOTAFLUX, line [0-9]+");
  EXPECT_DEATH(trackevents([&](CapturingWriter& w) { w.fileevent(0x7F, nullptr, 0, 0); }),
               "Assertion failed: code >= 0x80, file NOTAFLUX, line [0-9]+");
}

}  // namespace
