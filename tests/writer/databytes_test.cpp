// Data bytes of channel and system common messages stay below 0x80: a
// higher one would read as a status byte. The writer reports it and writes
// 127 in its place; raw events keep their bytes.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <notaflux/smfwriter.h>

#include "hex.h"
#include "writercapture.h"

namespace {

const char* const limited = "warning data byte above 127 written as 127";

struct DataCase {
  const char* name;
  std::function<void(SmfWriter&)> body;
  const char* bytes;
  std::vector<std::string> log;
};

void PrintTo(const DataCase& c, std::ostream* os) { *os << c.name; }

class DataBytes : public ::testing::TestWithParam<DataCase> {};

TEST_P(DataBytes, StayBelow128) {
  const DataCase& c = GetParam();
  std::vector<std::string> log;
  EXPECT_EQ(hex(trackevents([&](CapturingWriter& w) { c.body(w); }, &log)), hex(unhex(c.bytes)));
  EXPECT_EQ(log, c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Writer, DataBytes,
    ::testing::Values(
        DataCase{"note_and_velocity", [](SmfWriter& w) { w.noteon(9, 0x80, 0x90); }, "00 99 7F 7F", {limited}},
        // Under running status too, where the first byte would otherwise be taken for a status.
        DataCase{"running_note",
                 [](SmfWriter& w) {
                   w.noteon(0, 60, 100);
                   w.noteon(0, 0x85, 100);
                 },
                 "00 90 3C 64 | 00 7F 64",
                 {limited}},
        // A note-on of velocity 128 stays a note-on.
        DataCase{"velocity_128", [](SmfWriter& w) { w.noteon(1, 60, 0x80); }, "00 91 3C 7F", {limited}},
        DataCase{"note_off", [](SmfWriter& w) { w.noteoff(0, 60, 0xC0); }, "00 80 3C 7F", {limited}},
        DataCase{"both_bytes_one_report", [](SmfWriter& w) { w.polyaftertouch(1, 0xFF, 0x81); }, "00 A1 7F 7F",
                 {limited}},
        DataCase{"controller", [](SmfWriter& w) { w.control(2, 0x87, 1); }, "00 B2 7F 01", {limited}},
        DataCase{"shorthand_value", [](SmfWriter& w) { w.volume(0, 200); }, "00 B0 07 7F", {limited}},
        // The low 8 bits first, as for every data byte: 0x190 is 0x90.
        DataCase{"program", [](SmfWriter& w) { w.program(0, 0x190); }, "00 C0 7F", {limited}},
        DataCase{"aftertouch", [](SmfWriter& w) { w.aftertouch(3, -1); }, "00 D3 7F", {limited}},
        DataCase{"songselect", [](SmfWriter& w) { w.songselect(0x85); }, "00 F3 7F", {limited}},
        DataCase{"each_event_reported",
                 [](SmfWriter& w) {
                   w.program(0, 0x80);
                   w.program(1, 0x80);
                 },
                 "00 C0 7F 00 C1 7F",
                 {limited, limited}},
        DataCase{"raw_event_as_given",
                 [](SmfWriter& w) {
                   static const uint8_t data[2] = {0x80, 0x80};
                   w.event(0x99, 2, data);
                 },
                 "00 99 80 80",
                 {}},
        DataCase{"below_128_unreported", [](SmfWriter& w) { w.noteon(0, 0x17F, 0x7F); }, "00 90 7F 7F", {}}),
    [](const ::testing::TestParamInfo<DataCase>& info) { return std::string(info.param.name); });

}  // namespace
