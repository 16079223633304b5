// SmfTempoMap: the time of every tick of a Standard MIDI File, from its
// tempo events. Formats 0 and 1 share one map built from the tempo events
// of all tracks in tick order; in format 2 every track is a sequence of its
// own with its own map. A SMPTE division (negative: frames per second and
// ticks per frame) times ticks by the frame rate and ignores tempo events.
// All answers are exact integer arithmetic in 64 bits, rounded down.
#ifndef NOTAFLUX_SMFTEMPOMAP_H
#define NOTAFLUX_SMFTEMPOMAP_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace notaflux {

class SmfTempoMap {
public:
  // One tempo change: from tick on, msperbeat microseconds per quarter
  // note. units is the time of tick in 1/division microseconds.
  struct Change {
    uint32_t tick;
    uint32_t msperbeat;
    uint64_t units;
  };

  // A map of no file: division 0, every tick at time 0.
  SmfTempoMap();

  // Builds the map from a file: one quick pass over the tracks that the
  // header announces, framed as the reader frames them (the header found
  // behind a wrapper, running status, the tempo event's three bytes), in
  // memory that grows only with the tempo events. A file that breaks off
  // keeps the tempo events found before. Returns 1 when every track was
  // walked to its end, 0 when the walk stopped early or the file is no
  // MIDI file; no message is printed (the reading proper reports). The
  // FILE form reads from the file's beginning and leaves its position
  // wherever the walk ended.
  int read(const char* name);
  int read(FILE* file);

  // Building by hand: reset, add the tempo events in any order (track is
  // 1-based; equal ticks keep the order of the calls, so the last one
  // added holds from that tick), then finish.
  void reset(int16_t format, int16_t division);
  void addtempo(int16_t track, uint32_t tick, uint32_t msperbeat);
  void finish();

  int16_t format() const { return format_; }
  int16_t division() const { return division_; }
  bool smpte() const { return division_ < 0; }
  // Frames per second of a SMPTE division (24, 25, 29 for 30 drop-frame,
  // that is 29.97, or 30) and ticks per frame; 0 for a metric division.
  int16_t framespersecond() const { return smpte() ? static_cast<int16_t>(-(division_ >> 8)) : 0; }
  int16_t ticksperframe() const { return smpte() ? static_cast<int16_t>(division_ & 0xFF) : 0; }

  // The time of a tick from the start of the sequence that holds track
  // (in formats 0 and 1 every track shares one; a track outside the file
  // gets the default tempo of 500000). A division of 0 puts every tick at 0.
  uint64_t micros(uint32_t tick, int16_t track = 1) const {
    // Events are mostly asked for in tick order, within the stretch of the
    // last look-up.
    if (tick - spanstart_ < spanlength_ && (track == spantrack_ || spantrack_ == anytrack)) {
      return quotient(spanunits_ + static_cast<uint64_t>(tick - spanstart_) * spantempo_);
    }
    return lookupmicros(tick, track);
  }
  uint64_t millis(uint32_t tick, int16_t track = 1) const { return micros(tick, track) / 1000; }
  // The last tick whose time is at or before micros (UINT32_MAX when every
  // tick is, as with a division of 0).
  uint32_t tickat(uint64_t micros, int16_t track = 1) const;
  // Microseconds per quarter note in force at tick (500000 before the first
  // tempo event; 0 for a SMPTE or zero division).
  uint32_t tempoat(uint32_t tick, int16_t track = 1) const;

  // The tempo changes of the sequence that holds track, in tick order, the
  // first at tick 0 always (500000 unless the file sets another there).
  const std::vector<Change>& changes(int16_t track = 1) const { return sequence(track); }
  // Tempo events read from the file for that sequence.
  size_t tempocount(int16_t track = 1) const;

private:
  const std::vector<Change>& sequence(int16_t track) const;
  const Change& changeat(const std::vector<Change>& changes, uint32_t tick) const;
  uint64_t lookupmicros(uint32_t tick, int16_t track) const;
  void forgetspan() const;
  // units / unitsdivisor_ by the divisor's reciprocal, which falls short of
  // the quotient by at most one for any 64-bit number: one comparison
  // makes it exact.
  uint64_t quotient(uint64_t units) const {
#ifdef __SIZEOF_INT128__
    __extension__ typedef unsigned __int128 wide;
    uint64_t q = static_cast<uint64_t>(static_cast<wide>(units) * reciprocal_ >> 64);
    if (units - q * unitsdivisor_ >= unitsdivisor_) ++q;
    return q;
#else
    return units / unitsdivisor_;
#endif
  }

  int16_t format_;
  int16_t division_;
  // A tick of msperbeat lasts msperbeat / unitsdivisor_ µs: the division
  // for a metric one; for SMPTE every sequence is one change whose
  // msperbeat is 10^6 (× 1001 at 29.97 frames) over frames × ticks per
  // frame (× 30000).
  uint64_t unitsdivisor_;
  uint64_t reciprocal_;  // UINT64_MAX / unitsdivisor_
  // Tempo events added to each sequence.
  std::vector<size_t> counts_;
  // One sequence for formats 0 and 1; one per track in format 2, index 0
  // for track 1.
  std::vector<std::vector<Change>> sequences_;
  std::vector<Change> fallback_;
  // The change found by the last look-up, where the next usually is, and
  // the ticks [spanstart_, spanstart_ + spanlength_) that it covers, for
  // spantrack_ (or every track).
  enum : int16_t { anytrack = INT16_MIN };
  mutable size_t hint_;
  mutable const std::vector<Change>* hintsequence_;
  mutable uint32_t spanstart_;
  mutable uint32_t spanlength_;
  mutable uint64_t spanunits_;
  mutable uint32_t spantempo_;
  mutable int16_t spantrack_;
};

}  // namespace notaflux

#define NOTAFLUX_SMFTEMPOMAP_DECLARED
#include "globalnames.h"

#endif
