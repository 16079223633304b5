// SmfSummary: what a Standard MIDI File holds, in a few figures: duration
// from the tempo map, events and notes per track and per channel (events
// counted as they stand in the file), tempo changes, time and key
// signatures, track names and programs. Fed with the typed events of one
// walk, or built from a file by summarize().
#ifndef NOTAFLUX_SMFSUMMARY_H
#define NOTAFLUX_SMFSUMMARY_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "smfevent.h"

namespace notaflux {

class SmfSummary {
public:
  struct Counts {
    long events = 0;
    long notes = 0;     // note-ons with a velocity, decoded or raw
    std::string name;   // a track's first track name, as its bytes
    bool named = false;
  };
  // Where a listed event falls.
  struct Place {
    int16_t track;
    uint32_t tick;
    uint64_t micros;
  };
  struct Tempo {
    Place at;
    uint32_t msperbeat;
  };
  struct Signature {
    Place at;
    int16_t first;   // numerator, or sharps (negative: flats)
    int16_t second;  // denominator, or minor (0 or 1)
  };

  // The first `kept` tempo changes and signatures are kept, the others only
  // counted, so that a long file needs no more memory than a short one.
  explicit SmfSummary(size_t kept = 20) : kept_(kept) {}

  void header(int16_t format, int16_t ntracks, int16_t division);
  void track(int16_t n) { tracks[n]; }
  // Every event of the walk but the framing ones (header, track, time,
  // progress, endfile), timed (e.micros) by the file's tempo map.
  void add(const SmfEvent& e);
  // What add() counts of `n` events of a track (`notes` of them notes), on
  // a channel (0..15) or none (-1): for a walk that tallies its channel
  // messages itself and hands over the sums.
  void count(int16_t track, int16_t channel, long n, long notes);
  // A time the file reaches (a track's end): the duration is the latest.
  void reach(uint64_t micros) {
    if (micros > durationmicros) durationmicros = micros;
  }

  bool seenheader = false;
  int16_t format = 0;
  int16_t ntracks = 0;
  int16_t division = 0;
  uint64_t durationmicros = 0;
  long events = 0;
  long notes = 0;
  std::map<int16_t, Counts> tracks;
  std::map<int16_t, Counts> channels;  // 0..15
  std::vector<Tempo> tempos;
  long tempocount = 0;
  std::vector<Signature> timesigs;
  long timesigcount = 0;
  std::vector<Signature> keysigs;
  long keysigcount = 0;
  std::set<std::pair<int16_t, int16_t>> programs;  // (channel, program)

  // "F major", "C# minor": the name of a key signature.
  static std::string keyname(int16_t sharps, int16_t minor);

private:
  Counts& trackcounts(int16_t track);

  size_t kept_;
};

// Reads a whole file into a summary, timed by its tempo map, going on past
// long pauses. Returns readfile()'s result: 1 when the whole file was read.
// Errors and warnings are handed to report (when given) as the reader's
// error and warning texts, with kind "error" or "warning".
int summarize(FILE* file, SmfSummary* summary,
              void (*report)(void* context, const char* kind, const char* text) = nullptr,
              void* context = nullptr);
int summarize(const char* name, SmfSummary* summary,
              void (*report)(void* context, const char* kind, const char* text) = nullptr,
              void* context = nullptr);

}  // namespace notaflux

#define NOTAFLUX_SMFSUMMARY_DECLARED
#include "globalnames.h"

#endif
