// File.pianoroll(): notes as a matrix of keys by frames of time.
#ifndef NOTAFLUX_PYTHON_PIANOROLL_H
#define NOTAFLUX_PYTHON_PIANOROLL_H

#include <pybind11/numpy.h>

#include <cstdint>

#include "columns.h"

namespace nfpy {

// What a piano roll is made of: the notes' columns, and how to lay them.
struct RollNotes {
  ColumnArray<double> start, end;               // seconds
  ColumnArray<uint8_t> key, velocity, channel;  // channel: empty unless skipchannel >= 0
};

struct RollShape {
  double fs;        // frames a second
  int low, high;    // the keys of the rows, low <= key < high
  int64_t frames;   // the frames to make, or -1: as many as the notes need
  double until;     // with frames -1, at least the frames before this time (seconds: the file's end)
  bool onsets;      // mark only the frame where each note begins
  bool binary;      // 1 where a note sounds, not its velocity
  int skipchannel;  // the notes of this channel are left out (-1: none)
};

// (roll, bad): the uint8 roll of high - low rows by the frames, and -1; or
// (None, row) for the first note whose times are no times (negative, not
// finite, an end before the start) or whose key is beyond 127, or (None,
// -2) when the roll would have more frames than any memory holds.
py::tuple pianoroll(const RollNotes& notes, const RollShape& shape);

}  // namespace nfpy

#endif
