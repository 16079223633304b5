// The event parser: each case is one track's events (after the header of a
// format 0 file with division 96) and what the callbacks receive.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

#include "readerfixture.h"

namespace {

// Runs short hand-written MIDI tracks through the reader and compares the callbacks it logs, line
// by line, with an expected list. The parameterised suites share one test body: a case's hex text
// becomes a complete file through readtrackevents, a RecordingReader reads it, and the lines
// around the track's events are cut off before the comparison. Three separate tests cover what
// such a row can't hold: a long generated message, the reader's tempo after the read, and a loop
// over all 256 time signature exponents. Each read has its own temporary file and reader, so no
// state passes from one case to the next.
struct EventCase {
  // Also becomes the test's name through the lambda at the end of each suite, so it may hold only
  // letters, digits and underscores and must be unique within its suite.
  const char* name;
  const char* events;  // the track's data bytes
  // Flags of SmfReader, combined with | where a case needs two, as in rawsystem_with_plainsysex.
  // They are set on the reader before the read starts.
  uint16_t options;
  // Adds a "time" line before each event. The pitch-bend-range cases need it: a recognised
  // sequence of three control changes logs "time 0" once, an unrecognised one logs it three times.
  bool logtime;
  // What readfile() returns: 1 for a completed read, 0 for one that stopped at an error. The rows
  // with 0 therefore end their log with an "error" line.
  int result;
  // The complete expected list in order, so an additional, absent or swapped callback fails the
  // case. Numbers are decimal for channel messages, while data bytes and meta types are in hex: 3C
  // appears as 60 in a note-on but as 3C in a raw event.
  Log log;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EventCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

// Needs no members, since each test builds its own reader. The suites below instantiate this one
// class under different prefixes, which must differ from each other.
class ParseEvent : public ::testing::TestWithParam<EventCase> {};

TEST_P(ParseEvent, DeliversCallbacks) {
  const EventCase& c = GetParam();
  // The track's length field is computed from the events, so a row can't state a wrong chunk
  // length; the track walk tests do that. Progress lines are switched off here, as they would
  // depend on the file's size.
  Reading r = readtrackevents(c.events, c.options, c.logtime);
  // A non-fatal check, so that after a wrong result the log is still compared and shows how far
  // the parser came.
  EXPECT_EQ(r.result, c.result);
  EXPECT_EQ(r.log, c.log);
}

// With no flag set, events are decoded and go to their specific callbacks, and the sysex
// comparison and the pitch-bend-range look-ahead are active.
const uint16_t none = 0;

// Channel messages, running status, warnings and the controller dispatch.
INSTANTIATE_TEST_SUITE_P(Channel, ParseEvent, ::testing::Values(
    EventCase{"note_on_velocity_0_is_note_off_then_running_status",
              "00 90 3C 00"   // note-on, velocity 0
              " 00 3E 40",    // running status 0x90
              none, false, 1, {"noteoff 0 60 0", "noteon 0 62 64"}},
    EventCase{"note_off_keeps_its_velocity", "00 83 3C 40", none, false, 1, {"noteoff 3 60 64"}},
    EventCase{"first_data_byte_without_running_status", "00 3C 40", none, false, 0,
              {"error illegal midi command 3C"}},
    EventCase{"running_status_survives_meta_sysex_and_system",
              "00 90 3C 40"
              " 00 FF 01 01 41"  // text "A"
              " 00 3E 40"
              " 00 F0 02 01 F7"  // sysex with a length field
              " 00 40 40"
              " 00 F8"           // timing clock
              " 00 41 40",
              none, false, 1,
              {"noteon 0 60 64", "text 01 1 text 41", "noteon 0 62 64", "sysex 2 01 F7", "noteon 0 64 64",
               "timingclock", "noteon 0 65 64"}},
    EventCase{"invalid_note_and_velocity_warn_before_the_call", "00 91 80 40 00 91 3C 80", none, false, 1,
              {"warning invalid note value used", "noteon 1 128 64", "warning invalid note velocity used",
               "noteon 1 60 128"}},
    EventCase{"invalid_control_value_warns", "00 B0 07 80", none, false, 1,
              {"warning invalid control value used", "volume 0 128"}},
    EventCase{"invalid_program_warns", "00 C5 80", none, false, 1, {"warning invalid program used", "program 5 128"}},
    EventCase{"other_channel_messages",
              "00 A2 3C 10"   // polyphonic pressure
              " 00 C3 05"     // program
              " 00 D4 20"     // channel pressure
              " 00 E5 00 40"  // pitch bend, centre
              " 00 E5 7F 7F",
              none, false, 1,
              {"polyaftertouch 2 60 16", "program 3 5", "aftertouch 4 32", "pitchbend 5 8192", "pitchbend 5 16383"}},
    EventCase{"controller_dispatch",
              "00 B0 00 01 00 01 02 00 02 03 00 03 04 00 04 05 00 05 06 00 06 07 00 07 08 00 0A 09"
              " 00 0B 0A 00 20 0B 00 40 0C 00 5B 0D 00 5D 0E 00 60 0F 00 61 10 00 64 11 00 65 12"
              " 00 66 13 00 B0 E6 14",
              none, false, 1,
              {"bank 0 1", "modulation 0 2", "breath 0 3", "control 0 3 4", "foot 0 5", "portamentotime 0 6",
               "dataentry 0 7", "volume 0 8", "pan 0 9", "expression 0 10", "banklsb 0 11", "sustain 0 12",
               "reverb 0 13", "chorus 0 14", "dataincrement 0 15", "datadecrement 0 16", "rpnlsb 0 17",
               "rpnmsb 0 18", "control 0 102 19", "control 0 230 20"}},
    EventCase{"plaincontrol_sends_everything_to_control", "00 B0 07 64 00 B0 65 00 00 B0 64 00 00 B0 06 0C",
              SmfReader::plaincontrol, false, 1,
              {"control 0 7 100", "control 0 101 0", "control 0 100 0", "control 0 6 12"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The pitch-bend-range look-ahead.
INSTANTIATE_TEST_SUITE_P(BendRange, ParseEvent, ::testing::Values(
    EventCase{"full_status_bytes_give_bendrange", "00 B0 65 00 00 B0 64 00 00 B0 06 0C", none, true, 1,
              {"time 0", "bendrange 0 12"}},
    EventCase{"running_status_is_not_recognised", "00 B0 65 00 00 64 00 00 06 0C", none, true, 1,
              {"time 0", "rpnmsb 0 0", "time 0", "rpnlsb 0 0", "time 0", "dataentry 0 12"}},
    EventCase{"other_rpn_is_not_recognised", "00 B0 65 05 00 B0 64 00 00 B0 06 0C", none, true, 1,
              {"time 0", "rpnmsb 0 5", "time 0", "rpnlsb 0 0", "time 0", "dataentry 0 12"}},
    EventCase{"other_channel_in_the_sequence", "00 B3 65 00 00 B3 64 00 00 B2 06 0C", none, false, 1,
              {"rpnmsb 3 0", "rpnlsb 3 0", "dataentry 2 12"}},
    EventCase{"sequence_cut_by_the_end_of_the_data", "00 B0 65 00 00 B0 64 00 00 B0 06", none, false, 0,
              {"rpnmsb 0 0", "rpnlsb 0 0", "error unexpected end of file"}}),
    [](const auto& info) { return std::string(info.param.name); });

// System messages and undefined status bytes.
INSTANTIATE_TEST_SUITE_P(System, ParseEvent, ::testing::Values(
    EventCase{"system_common_and_real_time", "00 F2 01 02 00 F3 05 00 F6 00 F8 00 FA 00 FB 00 FC 00 FE", none, false,
              1,
              {"songposition 257", "songselect 5", "tunerequest", "timingclock", "songstart", "songcontinue",
               "songstop", "activesensing"}},
    EventCase{"status_F1", "00 F1", none, false, 0, {"error unexpected command byte F1"}},
    EventCase{"status_F4", "00 F4", none, false, 0, {"error unexpected command byte F4"}},
    EventCase{"status_F5", "00 F5", none, false, 0, {"error unexpected command byte F5"}},
    EventCase{"status_F9", "00 F9", none, false, 0, {"error unexpected command byte F9"}},
    EventCase{"status_FD", "00 FD", none, false, 0, {"error unexpected command byte FD"}}),
    [](const auto& info) { return std::string(info.param.name); });

// System exclusive: length field or scan, and the four built-in messages.
// A message that ends the file would go to filesysex (no room left behind
// it), so each is followed by another event.
INSTANTIATE_TEST_SUITE_P(Sysex, ParseEvent, ::testing::Values(
    EventCase{"gm_on_with_length_field", "00 F0 05 7E 7F 09 01 F7 00 FF 2F 00", none, false, 1, {"gmon", "endoftrack"}},
    EventCase{"gm_on_without_length_field", "00 F0 7E 7F 09 01 F7 00 FF 2F 00", none, false, 1, {"gmon", "endoftrack"}},
    EventCase{"plainsysex_gm_on_with_length_field", "00 F0 05 7E 7F 09 01 F7 00 FF 2F 00", SmfReader::plainsysex,
              false, 1, {"sysex 5 7E 7F 09 01 F7", "endoftrack"}},
    EventCase{"plainsysex_gm_on_without_length_field", "00 F0 7E 7F 09 01 F7 00 FF 2F 00", SmfReader::plainsysex,
              false, 1, {"sysex 5 7E 7F 09 01 F7", "endoftrack"}},
    EventCase{"gs_reset_device_13", "00 F0 0A 41 13 42 12 40 00 7F 00 41 F7 00 F8", none, false, 1, {"gsreset", "timingclock"}},
    EventCase{"gs_exit", "00 F0 0A 41 10 42 12 40 00 7F 7F 42 F7 00 F8", none, false, 1, {"gsexit", "timingclock"}},
    EventCase{"xg_on_device_1F", "00 F0 08 43 1F 4C 00 00 7E 00 F7 00 F8", none, false, 1, {"xgon", "timingclock"}},
    EventCase{"gs_reset_device_20_is_plain", "00 F0 0A 41 20 42 12 40 00 7F 00 41 F7 00 F8", none, false, 1,
              {"sysex 10 41 20 42 12 40 00 7F 00 41 F7", "timingclock"}},
    EventCase{"length_field_not_ending_in_F7_is_scanned", "00 F0 03 01 02 03 F7 00 F8", none, false, 1,
              {"sysex 5 03 01 02 03 F7", "timingclock"}},
    EventCase{"F7_inside_a_checked_length_does_not_end_it", "00 F0 03 01 F7 F7 00 F8", none, false, 1, {"sysex 3 01 F7 F7", "timingclock"}},
    EventCase{"huge_four_byte_length_field_is_scanned", "00 F0 FF FF FF 7F 01 F7 00 F8", none, false, 1,
              {"sysex 6 FF FF FF 7F 01 F7", "timingclock"}},
    EventCase{"F7_status_is_sysex_too", "00 F7 02 01 F7 00 F8", none, false, 1, {"sysex 2 01 F7", "timingclock"}},
    EventCase{"no_F7_before_the_track_end", "00 F0 03 01 02", none, false, 0, {"error end of sysex not found"}},
    EventCase{"status_at_the_track_end", "00 F0", none, false, 0, {"error end of sysex not found"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Meta events decoded by type.
INSTANTIATE_TEST_SUITE_P(Meta, ParseEvent, ::testing::Values(
    EventCase{"tempo", "00 FF 51 03 07 A1 20", none, false, 1, {"tempo 500000"}},
    EventCase{"tempo_longer_field_reads_three_bytes", "00 FF 51 04 0F 42 40 00 00 F8", none, false, 1,
              {"tempo 1000000", "timingclock"}},
    EventCase{"time_signature", "00 FF 58 04 06 03 18 08", none, false, 1, {"timesig 6 8 24 8"}},
    EventCase{"time_signature_exponent_0", "00 FF 58 04 04 00 18 08", none, false, 1, {"timesig 4 1 24 8"}},
    EventCase{"time_signature_exponent_15", "00 FF 58 04 04 0F 18 08", none, false, 1, {"timesig 4 -32768 24 8"}},
    EventCase{"time_signature_exponent_16", "00 FF 58 04 04 10 18 08", none, false, 1, {"timesig 4 0 24 8"}},
    EventCase{"time_signature_exponent_31", "00 FF 58 04 04 1F 18 08", none, false, 1, {"timesig 4 0 24 8"}},
    EventCase{"time_signature_exponent_255", "00 FF 58 04 04 FF 18 08", none, false, 1, {"timesig 4 0 24 8"}},
    EventCase{"key_signature_flats", "00 FF 59 02 FD 01", none, false, 1, {"keysig -3 1"}},
    EventCase{"key_signature_out_of_range", "00 FF 59 02 08 00", none, false, 1, {"meta 59 2 08 00"}},
    EventCase{"key_signature_minor_2", "00 FF 59 02 00 02", none, false, 1, {"meta 59 2 00 02"}},
    EventCase{"channel_prefix_of_length_2", "00 FF 20 02 00 00", none, false, 1, {"meta 20 2 00 00"}},
    EventCase{"channel_prefix_and_port", "00 FF 20 01 05 00 FF 21 01 02", none, false, 1,
              {"channelprefix 5", "port 2"}},
    EventCase{"sequence_number", "00 FF 00 02 01 07 00 FF 00 01 07", none, false, 1,
              {"seqnumber 263", "meta 00 1 07"}},
    EventCase{"smpte_offset", "00 FF 54 05 61 02 03 04 05 00 FF 54 04 61 02 03 04", none, false, 1,
              {"smpteoffset 3 1 2 3 4 5", "meta 54 4 61 02 03 04"}},
    EventCase{"text_types_with_and_without_names",
              "00 FF 01 01 41 00 FF 02 01 42 00 FF 03 01 43 00 FF 04 01 44 00 FF 05 01 45"
              " 00 FF 06 01 46 00 FF 07 01 47 00 FF 08 01 48 00 FF 09 01 49 00 FF 0F 00",
              none, false, 1,
              {"text 01 1 text 41", "text 02 1 copyright 42", "text 03 1 trackname 43", "text 04 1 instrument 44",
               "text 05 1 lyric 45", "text 06 1 marker 46", "text 07 1 cuepoint 47", "text 08 1 - 48",
               "text 09 1 - 49", "text 0F 0 -"}},
    EventCase{"other_types_are_plain_meta", "00 FF 7F 03 00 00 41 00 FF 2F 00", none, false, 1,
              {"meta 7F 3 00 00 41", "endoftrack"}},
    EventCase{"end_of_track_with_garbage_after_it",
              "00 FF 2F 00"
              " 00 F8",  // two more bytes inside the chunk: read as an event
              none, false, 1, {"warning 2 bytes garbage at end of track 1", "endoftrack", "timingclock"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Raw delivery options.
INSTANTIATE_TEST_SUITE_P(Raw, ParseEvent, ::testing::Values(
    EventCase{"rawnote", "00 90 3C 40 00 80 3C 00 00 91 80 00", SmfReader::rawnote, false, 1,
              {"event 90 2 3C 40", "event 80 2 3C 00", "warning invalid note value used", "event 91 2 80 00"}},
    EventCase{"rawpolyaftertouch", "00 A1 3C 10 00 90 3C 40", SmfReader::rawpolyaftertouch, false, 1,
              {"event A1 2 3C 10", "noteon 0 60 64"}},
    EventCase{"rawcontrol", "00 B2 07 64 00 B2 65 00 00 B2 64 00 00 B2 06 0C", SmfReader::rawcontrol, false, 1,
              {"event B2 2 07 64", "event B2 2 65 00", "event B2 2 64 00", "event B2 2 06 0C"}},
    EventCase{"rawprogram", "00 C3 05", SmfReader::rawprogram, false, 1, {"event C3 1 05"}},
    EventCase{"rawaftertouch", "00 D4 20", SmfReader::rawaftertouch, false, 1, {"event D4 1 20"}},
    EventCase{"rawpitchbend", "00 E5 00 40", SmfReader::rawpitchbend, false, 1, {"event E5 2 00 40"}},
    EventCase{"rawsystem_meta_and_system_messages",
              "00 FF 51 03 0F 42 40 00 F8 00 F2 01 02 00 F3 05 00 FF 2F 00", SmfReader::rawsystem, false, 1,
              {"event FF 5 51 03 0F 42 40", "event F8 0", "event F2 2 01 02", "event F3 1 05", "event FF 2 2F 00"}},
    EventCase{"rawsystem_sysex_in_memory_is_still_compared", "00 F0 05 7E 7F 09 01 F7 00 F0 02 01 F7 00 F8",
              SmfReader::rawsystem, false, 1, {"gmon", "sysex 2 01 F7", "event F8 0"}},
    EventCase{"rawsystem_with_plainsysex", "00 F0 05 7E 7F 09 01 F7 00 F7 02 01 F7 00 F8",
              SmfReader::rawsystem | SmfReader::plainsysex, false, 1,
              {"event F0 5 7E 7F 09 01 F7", "event F0 2 01 F7", "event F8 0"}},
    EventCase{"plainmeta", "00 FF 51 03 0F 42 40 00 FF 58 04 06 03 18 08 00 FF 03 01 41 00 FF 2F 00",
              SmfReader::plainmeta, false, 1,
              {"meta 51 3 0F 42 40", "meta 58 4 06 03 18 08", "meta 03 1 41", "endoftrack"}},
    EventCase{"skipevents_frames_only", "00 90 3C 40 00 FF 2F 00", SmfReader::skipevents, false, 1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Lengths of 128 and more take a two-byte field: 200 = 81 48.
TEST(ParseSysex, TwoByteLengthField) {
  Bytes data;
  // The mask keeps the filler below 0x80: it runs from 0 to 127 and then from 0 to 70. No F7 can
  // occur before the final one, so the message has a single possible end.
  for (int i = 0; i < 199; ++i) data.push_back(static_cast<uint8_t>(i & 0x7F));
  // The closing F7 counts towards the length field: 199 filler bytes and this one make 200, which
  // is 1 * 128 + 0x48.
  data.push_back(0xF7);
  // The end of track behind the message is needed, because a sysex that ends the file would be
  // delivered by filesysex and not as bytes in memory.
  Reading r = readtrackevents("00 F0 81 48 " + hex(data) + " 00 FF 2F 00");
  EXPECT_EQ(r.result, 1);
  // This also proves that the length field was accepted. Had the parser scanned for F7 instead,
  // the field would count as data and the line would read "sysex 202 81 48" and so on.
  EXPECT_EQ(r.log, (Log{"sysex 200 " + hex(data), "endoftrack"}));
}

// A tempo event sets the reader's tempo; under rawsystem or plainmeta it
// does not.
TEST(ParseTempo, SetsTempoOnlyWhenDecoded) {
  // 500000 is the tempo a reader has before any tempo event, so finding it afterwards means that
  // the event was delivered but not applied. The event's value is 0F 42 40 = 15 * 65536 + 66 * 256
  // + 64 = 1000000.
  struct Case {
    uint16_t options;
    uint32_t tempo;
  } cases[] = {{0, 1000000}, {SmfReader::rawsystem, 500000}, {SmfReader::plainmeta, 500000}};
  for (const Case& c : cases) {
    // Declared before the reader, so it is destroyed after it and the directory outlives the
    // reader that uses its file.
    TempDir dir;
    std::string path = dir.file("t.mid", onetrack("00 FF 51 03 0F 42 40"));  // tempo 1000000
    // Built here and not through readtrackevents, whose Reading returns only the result and the
    // log while this test needs tempo_ from the reader itself.
    RecordingReader reader(path.c_str());
    reader.options_ = c.options;
    // A failed read leaves the whole test function, so the remaining option values are not tried.
    ASSERT_EQ(reader.readfile(), 1);
    // The options are added to the message because the cases have no names to tell them apart.
    EXPECT_EQ(reader.tempo_, c.tempo) << "options " << c.options;
  }
}

}  // namespace

namespace {

// Every exponent a file can hold: 1 << exponent in 16 bits, 0 from 16 on.
TEST(ParseTimeSignature, EveryExponent) {
  std::string events;
  Log expected;
  for (int e = 0; e < 256; ++e) {
    // The text takes 8 groups of 3 characters and a terminator, 25 in all.
    char event[32];
    // The trailing space separates this event from the next one appended, and %02X gives exactly
    // two digits for the whole range of e.
    std::snprintf(event, sizeof event, "00 FF 58 04 04 %02X 18 08 ", e);
    events += event;
    // The range check comes first because shifting a 32-bit value by 32 or more is undefined, and
    // e goes up to 255. The casts then reproduce the signed 16-bit result: e = 3 gives 8, e = 14
    // gives 16384, and e = 15 gives 32768, which becomes -32768.
    int16_t denominator = e < 16 ? static_cast<int16_t>(static_cast<uint16_t>(1u << e)) : 0;
    expected.push_back("timesig 4 " + std::to_string(denominator) + " 24 8");
  }
  // All 256 events go into one track of 2048 bytes, so the read also continues beyond the first
  // 1024-byte window.
  Reading r = readtrackevents(events);
  EXPECT_EQ(r.result, 1);
  // Line e of the log belongs to exponent e, so the index of the first difference names the
  // failing exponent.
  EXPECT_EQ(r.log, expected);
}

}  // namespace
