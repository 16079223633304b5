// SmfNoteReader: the notes of a Standard MIDI File with their durations.
// Every note-on is paired with the note-off of the same track, channel and
// key; a key struck again while it sounds ends the note before; a note
// still sounding at the end of its track ends there. Times come from the
// file's tempo map (format 2: each track's own).
#ifndef NOTAFLUX_SMFNOTES_H
#define NOTAFLUX_SMFNOTES_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "smfmergedreader.h"
#include "smftempomap.h"

namespace notaflux {

struct SmfNote {
  int16_t track;     // 1-based
  int16_t channel;   // 0..15
  int16_t key;       // as read: 0..127 in a well-formed file
  int16_t velocity;  // of the note-on
  uint32_t starttick;
  uint32_t endtick;
  uint64_t startmicros;
  uint64_t endmicros;
};

// The one order of notes: by start time, then track, start tick, channel,
// key, end tick and velocity (the last two decide between notes that a
// key struck again at one tick begins).
bool notebefore(const SmfNote& a, const SmfNote& b);

// The same order over any record of a note with SmfNote's fields but its
// start time, which start(note) gives: for callers that keep notes in
// records of their own (packed for an array, say).
template <class Note, class Start>
bool notebeforeby(const Note& a, const Note& b, Start start) {
  if (start(a) != start(b)) return start(a) < start(b);
  if (a.track != b.track) return a.track < b.track;
  if (a.starttick != b.starttick) return a.starttick < b.starttick;
  if (a.channel != b.channel) return a.channel < b.channel;
  if (a.key != b.key) return a.key < b.key;
  if (a.endtick != b.endtick) return a.endtick < b.endtick;
  return a.velocity < b.velocity;
}

// Pairs the note-ons of one track with their ends, per channel and key: a
// note-off ends the note that sounds on its key; a key struck again while
// it sounds ends the note before; whatever still sounds when the track
// ends, ends there. A flat table of channel x key slots (keys as read,
// 0..255), a channel's 256 slots made when it first sounds. Each sounding
// note carries an id of the caller's choosing.
class SmfNotePairer {
public:
  struct Sounding {
    uint32_t tick;
    uint32_t id;
    int16_t velocity;
  };

  // A note-on: true, with the note that the key was sounding in *ended,
  // when it strikes a sounding key again; then s sounds.
  bool noteon(int16_t channel, int16_t key, const Sounding& s, Sounding* ended) {
    Slot& slot = slotof(channel, key);
    bool struck = slot.on;
    if (struck) *ended = slot.note;
    else ++sounding_;
    slot.note = s;
    slot.on = true;
    return struck;
  }
  // A note-off: true, with the note it ends in *ended; false when its key
  // was silent.
  bool noteoff(int16_t channel, int16_t key, Sounding* ended) {
    Slot* channelslots = channels_[channel & 0x0F].get();
    if (channelslots == nullptr) return false;
    Slot& slot = channelslots[key & 0xFF];
    if (!slot.on) return false;
    *ended = slot.note;
    slot.on = false;
    --sounding_;
    return true;
  }
  // Ends every sounding note: f(channel, key, sounding) in order of
  // channel, then key.
  template <class F>
  void endall(F&& f) {
    for (int16_t channel = 0; channel < 16 && sounding_ > 0; ++channel) {
      Slot* slots = channels_[channel].get();
      if (slots == nullptr) continue;
      for (int16_t key = 0; key < 256; ++key) {
        if (!slots[key].on) continue;
        slots[key].on = false;
        --sounding_;
        f(channel, key, slots[key].note);
      }
    }
  }
  bool empty() const { return sounding_ == 0; }

private:
  struct Slot {
    Sounding note;
    bool on;
  };
  Slot& slotof(int16_t channel, int16_t key) {
    std::unique_ptr<Slot[]>& slots = channels_[channel & 0x0F];
    if (!slots) slots.reset(new Slot[256]());
    return slots[key & 0xFF];
  }
  std::unique_ptr<Slot[]> channels_[16];
  uint32_t sounding_ = 0;
};

class SmfNoteReader : public SmfMergedReader {
public:
  // Constructed detached, so that a subclass's error and warning see the
  // header: open(name, file, mode), then readfile().
  SmfNoteReader();
  ~SmfNoteReader() override;
  // Reads the tempo map, then walks the tracks merged in time order; note()
  // is called as each note ends, so notes come in order of their ends.
  // The walk goes on past long pauses. Returns 1 when the whole file was read.
  int readfile() override;

  // Called once for every note, when it ends.
  virtual void note(const SmfNote& n);

  const SmfTempoMap& tempomap() const { return map_; }

  // the reader's callbacks that pairing uses
  void noteon(int16_t channel, int16_t note, int16_t velocity) override;
  void noteoff(int16_t channel, int16_t note, int16_t velocity) override;
  void endoftrack() override;
  void endfile() override;

private:
  void end(int16_t track, int16_t channel, int16_t key, const SmfNotePairer::Sounding& s, uint32_t tick);
  SmfNotePairer* pairerof(int16_t track, bool make);
  void endnotes(int16_t track, uint32_t tick);
  void endall();

  SmfTempoMap map_;
  std::vector<SmfNotePairer> pairers_;  // of each track that sounded a note, index track - 1
  std::vector<uint32_t> lasttick_;  // of each track's last event, index track - 1
};

// All notes of a file, in the order of notebefore. Returns what readfile returns; on an error the notes
// read before it are kept.
int readnotes(const char* name, std::vector<SmfNote>* notes);
int readnotes(FILE* file, std::vector<SmfNote>* notes);

}  // namespace notaflux

#define NOTAFLUX_SMFNOTES_DECLARED
#include "globalnames.h"

#endif
