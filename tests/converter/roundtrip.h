// Round trips through vexolan-encode and vexolan: what a MIDI file holds,
// read through the library's note pairing and tempo map, the encoder's
// summary as printed, and the comparison of a file F with the file G that
// comes back from its recording.
#ifndef VEXOLAN_TEST_ROUNDTRIP_H
#define VEXOLAN_TEST_ROUNDTRIP_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <notaflux/smfnotes.h>

// A file as the recording should carry it. Times are µs from the start of
// the performance: the tracks of formats 0 and 1 side by side, the
// sequences of format 2 one after another.
struct FileView {
  struct Value {
    int16_t channel;
    char kind;  // 'p' program, 'c' controller, 'b' pitch bend
    int32_t number;
    int32_t value;
    uint64_t micros;
  };
  bool read = false;
  std::vector<SmfNote> notes;  // readnotes' pairing
  std::vector<Value> values;   // in the order of the walk
  // counts of what a recording leaves out, by the summary's names
  std::map<std::string, uint32_t> leftout;
  uint64_t endmicros = 0;  // of the latest event
};
FileView viewfile(const std::string& path);

// The two lines of vexolan-encode's summary.
struct Summary {
  bool found = false;
  uint32_t notes = 0, controllers = 0, programs = 0, pitchbends = 0;
  std::map<std::string, uint32_t> leftout;  // only those it names
  bool full = false;
  uint32_t count(const std::string& name) const {
    auto it = leftout.find(name);
    return it == leftout.end() ? 0 : it->second;
  }
};
Summary parsesummary(const std::string& err);

// Compares F with G, whose first setupevents programs and controllers are
// the set-up block; tick is the recording's tick in µs. Returns the
// differences found, none when G carries F as the summary says.
std::vector<std::string> compareroundtrip(const FileView& f, const FileView& g, const Summary& s, int setupevents,
                                          double tick);

// The microseconds of one tick of the recording at a sample rate.
double tickmicros(uint32_t rate);

#endif
