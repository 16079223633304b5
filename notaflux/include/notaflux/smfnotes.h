// SmfNoteReader: the notes of a Standard MIDI File with their durations.
// Every note-on is paired with the note-off of the same track, channel and
// key; a key struck again while it sounds ends the note before; a note
// still sounding at the end of its track ends there. Times come from the
// file's tempo map (format 2: each track's own).
#ifndef NOTAFLUX_SMFNOTES_H
#define NOTAFLUX_SMFNOTES_H

#include <cstdint>
#include <cstdio>
#include <unordered_map>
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
  struct Sounding {
    uint32_t tick;
    int16_t velocity;
  };
  static uint32_t keyof(int16_t track, int16_t channel, int16_t key) {
    return static_cast<uint32_t>(static_cast<uint16_t>(track)) << 16 | static_cast<uint32_t>(channel & 0x0F) << 8 |
           static_cast<uint32_t>(key & 0xFF);
  }
  void end(uint32_t key, const Sounding& s, uint32_t tick);
  void endnotes(int16_t track, uint32_t tick);
  void endall();

  SmfTempoMap map_;
  std::unordered_map<uint32_t, Sounding> sounding_;
  std::vector<uint32_t> lasttick_;  // of each track's last event, index track - 1
};

// All notes of a file, sorted by start time, then track, channel and key. Returns what readfile returns; on an error the notes
// read before it are kept.
int readnotes(const char* name, std::vector<SmfNote>* notes);
int readnotes(FILE* file, std::vector<SmfNote>* notes);

}  // namespace notaflux

#define NOTAFLUX_SMFNOTES_DECLARED
#include "globalnames.h"

#endif
