// vexolan-encode's work: a Standard MIDI File, read through the library and
// timed by its tempo events, into a recording in the layout vexolan reads.
//
// Every event is placed at its time in the recording's ticks (768 a
// quarter note at 500000 µs, 651.04 µs each; 384 at 22050 samples a
// second), rounded to the nearest. The tracks of formats 0 and 1 are merged
// in time order; the sequences of a format 2 file follow one another, each
// from the end of the one before. Notes are paired as the library pairs
// them (per track, channel and key; a re-struck key ends the note before;
// a note sounding at the end of its track ends there). What a recording
// cannot carry is counted, never dropped unseen.
//
// With spread set, a note struck while three sound on its channel goes onto
// a channel that the file leaves free (channelspread.h), which begins with
// the same set-up and follows the channel's controllers, programs and
// bends from then on; its note-offs go where it went.
//
// A recording holds fewer than 65536 frames whatever its length (a frame
// takes at least 1/65536 of the file), so a file with more events is
// carried in time order until the recording is full.
#ifndef VEXOLAN_ENCODER_H
#define VEXOLAN_ENCODER_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "channelspread.h"
#include "samplecoder.h"

// What went into the recording and what was left out of it.
struct EncodeCounts {
  // carried
  uint32_t notes = 0;
  uint32_t controllers = 0;
  uint32_t programs = 0;
  uint32_t pitchbends = 0;
  uint32_t spreadnotes = 0;  // of the notes, those on channels taken for full ones
  uint32_t copies = 0;       // controllers, programs and pitch bends those channels follow
  // left out because the format has no place for them
  uint32_t sysex = 0;           // system exclusive messages
  uint32_t meta = 0;            // meta events other than tempo and end of track
  uint32_t system = 0;          // system common and real-time messages
  uint32_t aftertouch = 0;      // channel pressure
  uint32_t polyaftertouch = 0;  // key pressure
  uint32_t fourthnotes = 0;     // notes struck while three sounded on their channel, not spread
  uint32_t nofreechannel = 0;   // such notes, to be spread, when no free channel was left
  uint32_t sharedkeys = 0;      // notes struck on a key another track held on their channel
  uint32_t strayoffs = 0;       // note-offs of no sounding note
  uint32_t offvelocities = 0;   // note-off velocities other than 0 and 64 (the notes are carried)
  uint32_t badvalues = 0;       // channel messages with a data value beyond 7 bits
  // left out because the recording was full
  uint32_t notespastfull = 0;
  uint32_t notescutshort = 0;   // sounding when it filled up: they end where it ends
  uint32_t otherspastfull = 0;  // controllers, programs and pitch bends

  uint64_t leftout() const;
};

// The left-out counts by the names the summary gives them, in its order.
struct LeftOutName {
  const char* name;
  uint32_t EncodeCounts::*count;
};
extern const LeftOutName leftoutnames[];
extern const int leftoutnamecount;

struct EncodeResult {
  EncodeCounts counts;
  int32_t length = 0;  // of the recording, in bytes
  int32_t frames = 0;
  uint64_t sourcemicros = 0;    // where the file ends
  uint64_t recordedmicros = 0;  // where the recording's track ends
  bool full = false;            // the recording filled up before the file ended
  ChannelSpread spread;         // the channels taken for full ones
};

class MidiEncoder {
public:
  explicit MidiEncoder(const RecordingFormat& format);

  // The reader's errors and warnings ("error" or "warning", the text); by
  // default printed as "NAME: error: TEXT", each warning text once.
  std::function<void(const char* kind, const char* text)> report;

  // Whether fourth notes are spread onto free channels; finding those
  // takes read() a walk of its own through the file.
  bool spread = false;

  // Reads the whole file (from its start, left open) and works out the
  // recording. False after a read error.
  bool read(FILE* in, const char* name);

  // The header, the set-up block and the frames; false when writing failed.
  bool write(FILE* out);

  const EncodeResult& result() const { return result_; }
  const SetupBlock& setup() const { return setup_; }

  // An event as placed, at a tick of the recording.
  struct Planned {
    uint32_t tick;
    FrameEvent event;
  };
  const std::vector<Planned>& events() const { return events_; }

private:
  friend class EventPlanner;
  void plan(bool overflowed, uint64_t endmicros);
  // What a recording of a length carries beyond the count of its events:
  // the track time it reaches, the frames it takes, and whether the silence
  // after them reads as silence.
  struct Carriage {
    uint32_t reached = 0;
    int32_t frames = 0;
    bool clean = false;
  };
  // The events a recording of length carries, whole ticks only; with
  // carriage, when not all of them fit and a note still sounds where they
  // stop, also a rest toward the first one left out, so that the note
  // sounds on for as long as the recording goes on.
  size_t carried(int32_t length, Carriage* carriage = nullptr) const;
  // Whether a note sounds after the first count events.
  bool soundingafter(size_t count) const { return count < sounding_.size() && sounding_[count] > 0; }

  RecordingFormat format_;
  std::vector<Planned> events_;
  // per channel, the index in events_ of its first note-on, program and
  // volume, reverb, chorus and pan (SIZE_MAX for none)
  struct FirstEvents {
    size_t note;
    size_t value[5];
  };
  FirstEvents first_[16];
  size_t cut_;  // the events carried: [0, cut_)
  std::vector<uint8_t> sounding_;  // the notes sounding after the first i events, for i = 0..size
  SetupBlock setup_;
  EncodeResult result_;
};

#endif
