// SmfScore: a whole Standard MIDI File in memory as columns. For each
// track, in file order, one set of arrays per kind of event (a struct of
// arrays: every field of a kind in a vector of its own), the notes paired
// with their ends; the header, the file's tempo map, microsecond times on
// request, and the problems met while loading. The loader reads the bytes
// exactly as SmfReader reads them through its window (mode 0, with large
// pauses read on as keeppauses does) and reports the same errors and
// warnings, but walks each track once over the bytes in memory, with no
// callback per event. SmfReader stays the way to stream a file in
// constant memory.
#ifndef NOTAFLUX_SMFSCORE_H
#define NOTAFLUX_SMFSCORE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "smftempomap.h"

namespace notaflux {

class SmfWriter;

// An error or a warning, with the text the reader gives it, the track
// (1-based; 0 while the header is read) and the tick in that track where
// the reader stood when it reported it.
struct SmfProblem {
  bool error;
  int16_t track;
  uint32_t tick;
  std::string text;
};

// What every column of events holds: each row's tick from its track's
// start, its place among the track's events (0, 1, 2, ... in file order,
// which orders rows of different kinds at one tick) and, once settimes()
// ran, its time in microseconds.
struct SmfColumns {
  std::vector<uint32_t> tick;
  std::vector<uint32_t> order;
  std::vector<uint64_t> micros;
  size_t size() const { return tick.size(); }
  bool empty() const { return tick.empty(); }
  void reserve(size_t n) {
    tick.reserve(n);
    order.reserve(n);
  }
};

// Notes: each note-on with the event that ended it. offvelocity is the
// note-off's velocity, or -1 when no note-off ended the note (the key was
// struck again, an end-of-track event came, or the track ended); endorder
// is the place of that ending event (the track's event count when the
// track simply ran out). Rows are in the order of the note-ons.
struct SmfNoteColumns {
  std::vector<uint32_t> starttick, endtick;
  std::vector<uint32_t> startorder, endorder;
  std::vector<uint8_t> channel, key, velocity;
  std::vector<int16_t> offvelocity;
  std::vector<uint64_t> startmicros, endmicros;
  size_t size() const { return starttick.size(); }
};

// A channel message of a channel and up to two data bytes, as read: the
// note-offs that ended no note (key, velocity), control changes
// (controller, value), programs (program), channel pressure (pressure),
// polyphonic pressure (key, pressure). Pitch bends have their own 14-bit
// value column.
struct SmfChannelColumns : SmfColumns {
  std::vector<uint8_t> channel, first, second;
};
struct SmfBendColumns : SmfColumns {
  std::vector<uint8_t> channel;
  std::vector<uint16_t> value;  // first data byte + 128 × second; 8192 is the centre
};
struct SmfTempoColumns : SmfColumns {
  std::vector<uint32_t> msperbeat;
};
// Time signatures with their four bytes as read; denominator() is
// 1 << exponent in 16 bits, as the reader passes it (0 beyond 15).
struct SmfTimesigColumns : SmfColumns {
  std::vector<uint8_t> numerator, exponent, clocks, notated32nds;
  int16_t denominator(size_t i) const;
};
// Key signatures in range (-7..7, 0 or 1); others are kept as meta events.
struct SmfKeysigColumns : SmfColumns {
  std::vector<int8_t> sharps;
  std::vector<uint8_t> minor;
};
// Events that carry bytes: texts (kind = meta type 1..15), system
// exclusive (kind = F0 or F7, the status byte; bytes as framed after the
// status byte and its length field, the closing F7 included), other meta
// events (kind = type) and system common and real-time messages (kind =
// status, bytes = the data bytes). The bytes of row i are
// bytes[offset[i] .. offset[i] + length[i]) of the track. A meta event
// longer than the reader's 1024-byte window is not decoded, as the reader
// leaves it in the file: a text type is still a text, any other type (a
// tempo or an end of track among them) an other meta event.
struct SmfByteColumns : SmfColumns {
  std::vector<uint8_t> kind;
  std::vector<uint32_t> offset, length;
};

struct SmfTrack {
  int16_t number = 0;   // 1-based
  uint32_t length = 0;  // the chunk's stated length
  // Whether the walk reached the chunk's end; false for the track where
  // loading stopped on an error (its events up to there are kept).
  bool complete = false;
  uint32_t events = 0;  // events read (every order below it is used)
  uint32_t endtick = 0;  // the tick of the last event read

  SmfNoteColumns notes;
  SmfChannelColumns offs;      // note-offs that ended no note: key, velocity
  SmfChannelColumns controls;  // controller, value
  SmfChannelColumns programs;  // program
  SmfChannelColumns pressures;     // channel pressure
  SmfChannelColumns keypressures;  // key, pressure
  SmfBendColumns bends;
  SmfTempoColumns tempos;
  SmfTimesigColumns timesigs;
  SmfKeysigColumns keysigs;
  SmfByteColumns texts;
  SmfByteColumns sysex;
  SmfByteColumns metas;
  SmfByteColumns systems;
  SmfColumns ends;  // end-of-track events
  std::vector<uint8_t> bytes;

  const uint8_t* data(const SmfByteColumns& c, size_t i) const { return bytes.data() + c.offset[i]; }
};

class SmfScore {
public:
  SmfScore();

  // Loading: every form replaces what the score held and returns 1 when
  // the whole file was read without an error, 0 otherwise; what was read
  // before an error is kept, and problems() tells why. A path is read as
  // SmfReader::openpath takes it ("-" is standard input; pipes and devices
  // are read to their end); failures to get at it are the error "cannot
  // open NAME: REASON".
  int load(const char* path);
  int load(const uint8_t* data, size_t size);

  // The header: found is false when no header passed its checks.
  bool found() const { return found_; }
  int16_t format() const { return format_; }
  int16_t ntracks() const { return ntracks_; }  // as stated
  int16_t division() const { return division_; }
  // The tracks read, in file order (tracks().size() is the count found).
  const std::vector<SmfTrack>& tracks() const { return tracks_; }
  std::vector<SmfTrack>& tracks() { return tracks_; }
  // Whether the whole file was read: every stated track to its end.
  bool complete() const { return complete_; }

  const std::vector<SmfProblem>& problems() const { return problems_; }
  // The first error, or null.
  const SmfProblem* firsterror() const;

  // The tempo map of the tempo events loaded (format 2: each track's own).
  const SmfTempoMap& tempomap() const { return map_; }
  // Fills the micros columns of every kind (startmicros and endmicros of
  // the notes) from the tempo map, in one pass over each track.
  void settimes();
  // Whether settimes() may use a second thread for a large score (a few
  // MiB of times), which makes the times' fresh memory present ahead of
  // their computing and so takes most of the cost of first touching it
  // off the calling thread. On by default; the times are the same.
  void setpagehelper(bool on) { pagehelper_ = on; }
  bool hastimes() const { return hastimes_; }

  // Writes every event of every track at its tick, in file order, through
  // the writer (whose header and tracks it begins and ends).
  void write(SmfWriter& w) const;

  // The columns' own bytes (their sizes, not their reservations).
  size_t columnbytes() const;

private:
  friend class SmfScoreLoader;
  void clear();
  void buildmap();

  bool found_ = false;
  bool complete_ = false;
  bool hastimes_ = false;
  bool pagehelper_ = true;
  int16_t format_ = 0;
  int16_t ntracks_ = 0;
  int16_t division_ = 0;
  std::vector<SmfTrack> tracks_;
  std::vector<SmfProblem> problems_;
  SmfTempoMap map_;
};

}  // namespace notaflux

#define NOTAFLUX_SMFSCORE_DECLARED
#include "globalnames.h"

#endif
