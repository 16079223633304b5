// A reader that turns every callback into one line of text, copying the
// event data during the call (it is valid only then), through the typed
// event adaptor. Errors and warnings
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

#include <notaflux/smfevent.h>
#include <notaflux/smfreader.h>

#include "hex.h"

template <class Base>
class Recording : public SmfEventAdaptor<Base> {
public:
  explicit Recording(const char* name = nullptr, FILE* file = nullptr, int16_t mode = 0)
      : SmfEventAdaptor<Base>(name, file, mode) {
    this->everycall();
    this->want(SmfEvent::Kind::time);
  }

  std::vector<std::string> log;
  bool logprogress = true;  // progress lines
  bool logtime = true;      // time lines

  void error(const char* text) override { add("error " + std::string(text)); }
  void warning(const char* text) override { add("warning " + std::string(text)); }

  // Kinds with a payload print their first value (status or type) in hex,
  // then the payload; the others their channel and values in decimal.
  void onevent(const SmfEvent& e) override {
    using K = SmfEvent::Kind;
    if ((e.kind == K::time && !logtime) || (e.kind == K::progress && !logprogress)) return;
    std::string line = SmfEvent::name(e.kind);
    if (SmfEvent::payload(e.kind) != SmfEvent::Payload::none && SmfEvent::valuecount(e.kind) > 0)
      line += " " + hex2(e.values[0]);
    switch (SmfEvent::payload(e.kind)) {
      case SmfEvent::Payload::bytes: add(line + payload(e.length, e.data)); return;
      case SmfEvent::Payload::infile: add(line + fileref(e.file, e.pos, e.length)); return;
      case SmfEvent::Payload::text:
        add(line + " " + std::to_string(e.length) + " " + (e.textname ? e.textname : "-") + bytes(e.length, e.data));
        return;
      case SmfEvent::Payload::none: break;
    }
    if (SmfEvent::haschannel(e.kind)) line += " " + std::to_string(e.channel);
    for (int i = 0; i < SmfEvent::valuecount(e.kind); ++i) line += " " + std::to_string(e.values[i]);
    add(line);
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
  static std::string bytes(int32_t n, const uint8_t* data) {
    if (n <= 0 || data == nullptr) return "";
    return " " + hex(data, static_cast<size_t>(n));
  }
  static std::string payload(int32_t length, const uint8_t* data) {
    return " " + std::to_string(length) + bytes(length, data);
  }
  static std::string fileref(FILE* file, int32_t pos, int32_t length) {
    return std::string(file ? " file " : " nofile ") + std::to_string(pos) + " " + std::to_string(length);
  }
};

using RecordingReader = Recording<SmfReader>;

#endif
