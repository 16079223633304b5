// smfdump --csv: the comma-separated form of a MIDI file that midicsv
// writes and csvmidi reads (midicsv(5)): a Header record, each track from
// Start_track to End_track with one record per event, then End_of_file.
// Every record is "track, tick, Type[, values]"; texts are quoted, with a
// quote doubled, a backslash doubled and every other byte that Latin-1
// does not print as a backslash and three octal digits.
//
// The reader delivers every channel message raw and every meta event and
// system-exclusive message undecoded (csvoptions), so that the records
// carry the file's own bytes: a note-on of velocity 0 stays a note-on.
#ifndef NOTAFLUX_FRONTENDS_CSVSINK_H
#define NOTAFLUX_FRONTENDS_CSVSINK_H

#include <cstdint>
#include <vector>

#include <notaflux/smfreader.h>

#include "dumpreader.h"
#include "textout.h"

// The reader options the CSV records are made from.
constexpr uint16_t csvoptions = notaflux::SmfReader::rawnote | notaflux::SmfReader::rawpolyaftertouch |
                                notaflux::SmfReader::rawcontrol | notaflux::SmfReader::rawprogram |
                                notaflux::SmfReader::rawaftertouch | notaflux::SmfReader::rawpitchbend |
                                notaflux::SmfReader::plainmeta | notaflux::SmfReader::plainsysex;

class CsvSink final : public Sink {
public:
  explicit CsvSink(Output& out) : out_(out) {}

  void header(const char* file, int16_t format, int16_t ntracks, int16_t division) override;
  void track(int16_t n, int32_t length, int16_t channel, bool scanned) override;
  void endtrack(const Stamp& at) override;
  void event(const Stamp& at, const notaflux::SmfEvent& e) override;
  bool failed() const override { return out_.failed(); }
  // The End_of_file record, after a file read to its end.
  void endfile();

  // The status byte that introduced the system-exclusive message being
  // delivered (0xF0, or 0xF7 for a packet): the reader passes both as 0xF0,
  // and only the caller, which sees the reader, can tell them apart.
  void setsysexstatus(uint8_t status) { sysexstatus_ = status; }

private:
  Line& record(const Stamp& at, const char* type);
  void channelmessage(const Stamp& at, const notaflux::SmfEvent& e);
  void metaevent(const Stamp& at, int32_t type, const uint8_t* data, size_t n);
  void sysexevent(const Stamp& at, const uint8_t* data, size_t n);
  void systemmessage(const Stamp& at, const notaflux::SmfEvent& e);
  void endoftrack(int16_t track, uint32_t tick);
  // The event's bytes, from memory or read back from the file.
  bool bytesof(const notaflux::SmfEvent& e, const uint8_t** data, size_t* n);

  Output& out_;
  int16_t track_ = 0;
  bool ended_ = false;  // the track's End_track has been written
  uint8_t sysexstatus_ = 0xF0;
  std::vector<uint8_t> held_;
};

// The plain reader feeding a CsvSink: tells the sink which status byte
// began each system-exclusive message, from the byte at the event's start.
template <class Base>
class CsvDumper final : public Dumper<Base, CsvSink> {
public:
  CsvDumper(const char* name, CsvSink& sink, const notaflux::SmfTempoMap* map)
      : Dumper<Base, CsvSink>(name, sink, map), csv_(sink) {}

  void sysex(int16_t length, const uint8_t* data) override {
    csv_.setsysexstatus(statusatstart());
    Dumper<Base, CsvSink>::sysex(length, data);
  }
  void filesysex(FILE* file, int32_t pos, int32_t length) override {
    csv_.setsysexstatus(statusatstart());
    Dumper<Base, CsvSink>::filesysex(file, pos, length);
  }

private:
  // A message's status byte is never a running status, so it is in the file
  // at eventstart_; it is read from the stream's window when the window
  // holds it, else from the file, whose position is put back.
  uint8_t statusatstart() {
    const int32_t at = this->eventstart_;
    if (this->buffer_ != nullptr && at >= this->bufpos_ && at - this->bufpos_ < this->buffill_)
      return this->buffer_[at - this->bufpos_];
    FILE* file = this->file();
    if (file == nullptr) return 0xF0;
    long back = std::ftell(file);
    int byte = EOF;
    if (back >= 0 && std::fseek(file, at, SEEK_SET) == 0) byte = std::fgetc(file);
    if (back >= 0) std::fseek(file, back, SEEK_SET);
    return byte == 0xF7 ? 0xF7 : 0xF0;
  }

  CsvSink& csv_;
};

#endif
