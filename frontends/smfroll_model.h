// What smfroll draws, read from a file in one walk: the notes as the
// library pairs them (each one as it is while there are few enough to
// draw one by one, else merged per key at the picture's resolution, so
// that memory does not grow with the file), the programs of each channel,
// the track names, the time signatures and the duration.
#ifndef NOTAFLUX_FRONTENDS_SMFROLL_MODEL_H
#define NOTAFLUX_FRONTENDS_SMFROLL_MODEL_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <notaflux/smfnotes.h>
#include <notaflux/smftempomap.h>

constexpr int16_t drumchannel = 9;

// Times that add up past 64 bits stay at the last microsecond.
inline uint64_t saturatingsum(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Which notes are drawn, and over which time.
struct Selection {
  int16_t track = 0;     // 1-based; 0 for all
  int16_t channel = -1;  // 0..15; -1 for all
  uint64_t from = 0;     // microseconds
  uint64_t to = 0;       // microseconds; 0 for the file's end
  bool hasto = false;
};

// The notes of the selection. Up to `cap` notes in the time range are kept
// each as it is; beyond, every note goes into a grid of `columns` columns
// per channel and key, whose columns double in length as later notes come,
// and which says where some note of that key sounds.
class NoteStore {
public:
  NoteStore(const Selection& s, size_t cap, int columns);

  void add(const SmfNote& n);

  bool merged() const { return merged_; }
  const std::vector<SmfNote>& notes() const { return notes_; }

  // A stretch of time in which a key of a channel sounds.
  struct Run {
    uint64_t start;
    uint64_t end;
  };
  // The runs of a channel's key in start order, from the grid (merged()).
  std::vector<Run> runs(int16_t channel, int16_t key) const;
  bool hasrow(int16_t channel, int16_t key) const { return rows_[row(channel, key)] != nullptr; }

  // Over every note of the selection, whatever its time: the keys of the
  // pitched channels (lowest > highest when there are none), the drum keys
  // and the channels that sound.
  int16_t lowest = 127;
  int16_t highest = 0;
  bool drumkeys[128] = {};
  bool channels[16] = {};
  uint64_t lastend = 0;  // the latest end of a note
  long count = 0;        // notes of the selection in the time range

private:
  static int row(int16_t channel, int16_t key) { return (channel & 15) << 7 | (key & 127); }
  void tomerged();
  void mark(const SmfNote& n);
  void widen();

  Selection sel_;
  size_t cap_;
  int columns_;
  bool merged_ = false;
  std::vector<SmfNote> notes_;
  // Grid: for each channel and key (or none), +1 where a note begins to
  // cover a column and -1 after its last column; column i covers
  // [origin + i * width, origin + (i + 1) * width).
  std::unique_ptr<std::vector<int32_t>> rows_[16 * 128];
  uint64_t origin_ = 0;
  uint64_t width_ = 1;
};

struct TimeSig {
  uint32_t tick;
  int16_t numerator;
  int16_t denominator;
  int16_t track;
};

// What the legend, the bar lines and the title need.
struct RollFacts {
  std::string name;  // the file as given
  int16_t format = 0;
  int16_t ntracks = 0;
  int16_t division = 0;
  int16_t tracksread = 0;                              // the tracks the file holds, as read
  uint64_t duration = 0;                               // microseconds: the latest end of a track or a note
  std::map<int16_t, std::string> tracknames;           // the first name of each track, its bytes
  std::map<int16_t, std::vector<int16_t>> programs;    // of each channel, in the order first met
  std::vector<TimeSig> timesigs;                       // by track, then in tick order
  const SmfTempoMap* map = nullptr;                    // the reader's, while it lives
  // Format 2: the sequences (a track each) play one after another, each
  // from where the one before it ends. Index track - 1: its last tick and
  // where it begins, in microseconds. Empty for formats 0 and 1, whose
  // tracks play side by side from 0.
  std::vector<uint32_t> sequenceends;
  std::vector<uint64_t> sequencestarts;
  uint64_t sequencestart(int16_t track) const {
    return track >= 1 && static_cast<size_t>(track) <= sequencestarts.size() ? sequencestarts[track - 1] : 0;
  }
};

// Reads a file into a store and its facts; the problems it meets go to
// stderr as "FILE: KIND: TEXT", each text once.
class RollReader : public SmfNoteReader {
public:
  RollReader(const char* name, NoteStore* store, RollFacts* facts);

  // Reads the open file; false when it could not be read whole.
  bool read(FILE* file);

  void error(const char* text) override;
  void warning(const char* text) override;
  void header(int16_t format, int16_t ntracks, int16_t division) override;
  void track(int16_t n, int32_t length, int16_t channel) override;
  void note(const SmfNote& n) override;
  void endoftrack() override;
  void program(int16_t channel, int16_t program) override;
  void text(int16_t type, int16_t length, const char* name, const uint8_t* data) override;
  void timesig(int16_t numerator, int16_t denominator, int16_t clocks, int16_t notated32nds) override;

private:
  void report(const char* kind, const char* text);
  void placesequences();

  const char* name_;
  NoteStore* store_;
  RollFacts* facts_;
  int errors_ = 0;
  bool headerread_ = false;
  std::set<std::string> told_;
};

#endif
