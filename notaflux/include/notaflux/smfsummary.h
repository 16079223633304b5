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
#include "smftempomap.h"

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

// Builds a summary from one walk whose events carry no time yet, so that
// the file is read once: the few figures that need a time (the listed
// tempo changes and signatures, and each track's latest time, for the
// duration) are timed by finish(), once the walk is over, by a tempo map
// chosen then. The builder gathers one from the tempo events of the walk;
// that is the map SmfTempoMap::read() finds when the walk read every track
// the header states with no warning and no error and had its tempo events
// decoded, as the quick pass frames the file as the reader does.
//
// Channel messages, nearly every event of a file, may come as counts
// (channelmessage, or the SmfSummaryTally reader), the others as typed
// events (add). The counts of the track being read reach the summary when
// another track's event comes, and at finish(): cheapest for a walk that
// goes track after track, and right for one in time order too.
class SmfSummaryBuilder {
public:
  explicit SmfSummaryBuilder(SmfSummary& summary) : summary_(summary) {}

  void header(int16_t format, int16_t ntracks, int16_t division) {
    summary_.header(format, ntracks, division);
    walked_.reset(format, division);
  }
  void track(int16_t n) { summary_.track(n); }
  void endtrack(int16_t track, uint32_t tick) { reach(track, tick); }
  // Any event of a typed walk: the header, a track's start and its end
  // frame the summary (header, track, endtrack), every other is add()ed.
  void feed(const SmfEvent& e);
  // Every event of the walk but the framing ones, untimed: times come
  // from finish().
  void add(const SmfEvent& e);
  // A channel message of track at tick, as add() counts one (note: a
  // note-on with a velocity).
  void channelmessage(int16_t track, uint32_t tick, int16_t channel, bool note) {
    if (track != track_) return firstofnexttrack(track, tick, channel, note);
    if (tick > highesttick_) highesttick_ = tick;
    tally(channel, note);
  }

  // Times the summary once the walk is over (call once): by the map of
  // the walk's tempo events where that is the file's (clean: the walk read
  // every track the header states with no warning and no error; and the
  // reader's options decode tempo events, neither plainmeta nor rawsystem),
  // else by the map read from file. Returns the map used, which lives as
  // long as the builder.
  const SmfTempoMap& finish(FILE* file, bool clean, uint16_t options);
  // Times the summary by map, the walk being over.
  void finish(const SmfTempoMap& map);

private:
  struct Tally {
    long events = 0;
    long notes = 0;
  };
  // no track (the reader numbers none -1)
  static constexpr int16_t notrack = -1;

  // Keeps the highest tick of the track being read: a track's times never
  // fall as its ticks rise, so its latest time is that of its highest tick.
  void reach(int16_t track, uint32_t tick) {
    if (track != track_) {
      nexttrack(track, tick);
    } else if (tick > highesttick_) {
      highesttick_ = tick;
    }
  }
  // Out of line, so that the other messages need no registers saved.
  void firstofnexttrack(int16_t track, uint32_t tick, int16_t channel, bool note);
  void nexttrack(int16_t track, uint32_t tick);
  void tally(int16_t channel, bool note) {
    Tally& t = tallies_[channel & 15];
    ++t.events;
    t.notes += note;
  }
  // Hands the track's counts and highest tick over.
  void settle();

  SmfSummary& summary_;
  SmfTempoMap walked_;
  int16_t track_ = notrack;
  uint32_t highesttick_ = 0;
  Tally tallies_[16];
  std::map<int16_t, uint32_t> highest_;  // each track's highest tick, once it is left
};

// A reader whose channel messages go to a builder's counts without a typed
// event; every other callback stays Base's (a reader class over
// SmfEventAdaptor, say, whose constructor takes the arguments after the
// builder). Note-ons are notes as the summary counts them: the reader
// hands those of velocity 0 to noteoff.
template <class Base>
class SmfSummaryTally : public Base {
public:
  template <class... Args>
  explicit SmfSummaryTally(SmfSummaryBuilder& builder, Args&&... args)
      : Base(std::forward<Args>(args)...), builder_(builder) {}

  void noteon(int16_t c, int16_t, int16_t) override { tally(c, true); }
  void noteoff(int16_t c, int16_t, int16_t) override { tally(c, false); }
  void polyaftertouch(int16_t c, int16_t, int16_t) override { tally(c, false); }
  void control(int16_t c, int16_t, int16_t) override { tally(c, false); }
  void aftertouch(int16_t c, int16_t) override { tally(c, false); }
  void pitchbend(int16_t c, int16_t) override { tally(c, false); }

private:
  void tally(int16_t channel, bool note) { builder_.channelmessage(this->curtrack_, this->curticks_, channel, note); }

  SmfSummaryBuilder& builder_;
};

// Reads a whole file into a summary, timed by its tempo map, going on past
// long pauses. Returns readfile()'s result: 1 when the whole file was read;
// 0 too when the header's track count disagrees with the file
// (checktrackcount), whose text comes first as a warning. Errors and
// warnings are handed to report (when given) as the reader's error and
// warning texts, with kind "error" or "warning".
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
