// A reader that turns every callback into one line of text, copying the
// event data during the call (it is valid only then). Errors and warnings
// are logged instead of printed.
//
// Line format: the callback's name, then its arguments in order, blank
// separated. Integers are decimal, except status bytes and meta types,
// which are two upper-case hex digits. Byte payloads follow their length as
// hex pairs. A text name is the name or "-" when null. A file argument is
// "file" (or "nofile" when null), followed by position and length.
//   header 1 2 96        track 1 20 -1       time 0        noteon 0 60 100
//   event 90 2 3C 64     meta 59 2 08 00     text 03 5 trackname 48 65 6C 6C 6F
//   sysex 5 7E 7F 09 01 F7                   filesysex file 22 3000
//   error missing midi header MThd           warning wrong midi type
//
// Recording<SmfMergedReader> works too; note that a base constructor that
// reads (the merged reader's open) runs before these overrides exist.
#ifndef NOTAFLUX_TEST_RECORDING_H
#define NOTAFLUX_TEST_RECORDING_H

#include <cstdio>
#include <string>
#include <vector>

#include <notaflux/smfreader.h>

#include "hex.h"

template <class Base>
class Recording : public Base {
public:
  explicit Recording(const char* name = nullptr, FILE* file = nullptr, int16_t mode = 0)
      : Base(name, file, mode) {}

  std::vector<std::string> log;
  bool logprogress = true;  // progress lines
  bool logtime = true;      // time lines

  void error(const char* text) override { add("error " + std::string(text)); }
  void warning(const char* text) override { add("warning " + std::string(text)); }

  void header(int16_t format, int16_t ntracks, int16_t division) override {
    add("header", {format, ntracks, division});
  }
  void track(int16_t n, int32_t length, int16_t channel) override { add("track", {n, length, channel}); }
  void endtrack(int16_t n) override { add("endtrack", {n}); }
  void time(int32_t delta) override {
    if (logtime) add("time", {delta});
  }
  void event(int16_t status, int16_t length, const uint8_t* data) override {
    add("event " + hex2(status) + payload(length, data));
  }
  void fileevent(int16_t status, FILE* file, int32_t pos, int32_t length) override {
    add("fileevent " + hex2(status) + fileref(file, pos, length));
  }
  void meta(int16_t type, int16_t length, const uint8_t* data) override {
    add("meta " + hex2(type) + payload(length, data));
  }
  void filemeta(int16_t type, FILE* file, int32_t pos, int32_t length) override {
    add("filemeta " + hex2(type) + fileref(file, pos, length));
  }
  void text(int16_t type, int16_t length, const char* name, const uint8_t* data) override {
    add("text " + hex2(type) + " " + std::to_string(static_cast<uint16_t>(length)) + " " +
        (name ? name : "-") + bytes(static_cast<uint16_t>(length), data));
  }
  void endoftrack() override { add("endoftrack"); }
  void channelprefix(int16_t channel) override { add("channelprefix", {channel}); }
  void port(int16_t port) override { add("port", {port}); }
  void seqnumber(int16_t number) override { add("seqnumber", {number}); }
  void smpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds, int16_t frames,
                   int16_t subframes) override {
    add("smpteoffset", {rate, hours, minutes, seconds, frames, subframes});
  }
  void timesig(int16_t numerator, int16_t denominator, int16_t clocks, int16_t n32) override {
    add("timesig", {numerator, denominator, clocks, n32});
  }
  void tempo(int32_t msperbeat) override { add("tempo", {msperbeat}); }
  void keysig(int16_t sharps, int16_t minor) override { add("keysig", {sharps, minor}); }
  void program(int16_t channel, int16_t program) override { add("program", {channel, program}); }
  void control(int16_t channel, int16_t controller, int16_t value) override {
    add("control", {channel, controller, value});
  }
  void bank(int16_t c, int16_t v) override { add("bank", {c, v}); }
  void modulation(int16_t c, int16_t v) override { add("modulation", {c, v}); }
  void breath(int16_t c, int16_t v) override { add("breath", {c, v}); }
  void foot(int16_t c, int16_t v) override { add("foot", {c, v}); }
  void portamentotime(int16_t c, int16_t v) override { add("portamentotime", {c, v}); }
  void dataentry(int16_t c, int16_t v) override { add("dataentry", {c, v}); }
  void volume(int16_t c, int16_t v) override { add("volume", {c, v}); }
  void pan(int16_t c, int16_t v) override { add("pan", {c, v}); }
  void expression(int16_t c, int16_t v) override { add("expression", {c, v}); }
  void banklsb(int16_t c, int16_t v) override { add("banklsb", {c, v}); }
  void sustain(int16_t c, int16_t v) override { add("sustain", {c, v}); }
  void reverb(int16_t c, int16_t v) override { add("reverb", {c, v}); }
  void chorus(int16_t c, int16_t v) override { add("chorus", {c, v}); }
  void dataincrement(int16_t c, int16_t v) override { add("dataincrement", {c, v}); }
  void datadecrement(int16_t c, int16_t v) override { add("datadecrement", {c, v}); }
  void rpnlsb(int16_t c, int16_t v) override { add("rpnlsb", {c, v}); }
  void rpnmsb(int16_t c, int16_t v) override { add("rpnmsb", {c, v}); }
  void bendrange(int16_t c, int16_t range) override { add("bendrange", {c, range}); }
  void noteon(int16_t c, int16_t note, int16_t velocity) override { add("noteon", {c, note, velocity}); }
  void noteoff(int16_t c, int16_t note, int16_t velocity) override { add("noteoff", {c, note, velocity}); }
  void pitchbend(int16_t c, int16_t value) override { add("pitchbend", {c, value}); }
  void polyaftertouch(int16_t c, int16_t note, int16_t pressure) override {
    add("polyaftertouch", {c, note, pressure});
  }
  void aftertouch(int16_t c, int16_t pressure) override { add("aftertouch", {c, pressure}); }
  void songposition(int16_t position) override { add("songposition", {position}); }
  void songselect(uint8_t song) override { add("songselect", {song}); }
  void tunerequest() override { add("tunerequest"); }
  void timingclock() override { add("timingclock"); }
  void songstart() override { add("songstart"); }
  void songcontinue() override { add("songcontinue"); }
  void songstop() override { add("songstop"); }
  void activesensing() override { add("activesensing"); }
  void sysex(int16_t length, const uint8_t* data) override { add("sysex" + payload(length, data)); }
  void filesysex(FILE* file, int32_t pos, int32_t length) override {
    add("filesysex" + fileref(file, pos, length));
  }
  void xgon() override { add("xgon"); }
  void gmon() override { add("gmon"); }
  void gsreset() override { add("gsreset"); }
  void gsexit() override { add("gsexit"); }
  void endfile() override { add("endfile"); }
  void largepause(int32_t delta) override {
    add("largepause", {delta});
    Base::largepause(delta);  // keeps the reader's warning
  }
  void progress(int16_t percent) override {
    if (logprogress) add("progress", {percent});
  }

protected:
  void add(const std::string& line) { log.push_back(line); }
  void add(const char* name, std::initializer_list<long> args) {
    std::string line = name;
    for (long a : args) line += " " + std::to_string(a);
    log.push_back(line);
  }
  static std::string hex2(int16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value) & 0xFFFFu);
    return text;
  }
  static std::string bytes(uint16_t n, const uint8_t* data) {
    if (n == 0 || data == nullptr) return "";
    return " " + hex(data, n);
  }
  static std::string payload(int16_t length, const uint8_t* data) {
    uint16_t n = static_cast<uint16_t>(length);
    return " " + std::to_string(n) + bytes(n, data);
  }
  static std::string fileref(FILE* file, int32_t pos, int32_t length) {
    return std::string(file ? " file " : " nofile ") + std::to_string(pos) + " " + std::to_string(length);
  }
};

using RecordingReader = Recording<SmfReader>;

#endif
