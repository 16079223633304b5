// The piano roll of notes: row k - low for key k, column i for the frame
// of time [i / fs, (i + 1) / fs). A note marks the frames from the one
// holding its start to the one before the one holding its end, and at
// least its first frame, however short it is; where notes overlap the
// louder velocity stands. Times are taken to the microsecond (the tempo
// map's unit, which read() gives exactly), so that a note at 0.29 s lies
// in frame 29 at 100 frames a second although 0.29 * 100 is 28.99... in
// floating point.
#include "pianoroll.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nfpy {

namespace {

// No roll has this many frames: beyond it, memory would not hold one row.
constexpr double toomanyframes = 4503599627370496.0;  // 2**52

bool sometime(double t) { return std::isfinite(t) && t >= 0; }

// The frame holding a time; the time in seconds is first made whole
// microseconds, the frame then floor(micros * fs / 10**6).
double frameof(double seconds, double fs) { return std::floor(std::nearbyint(seconds * 1e6) * fs / 1e6); }
// The frames that begin before a time.
double framesbefore(double seconds, double fs) { return std::ceil(std::nearbyint(seconds * 1e6) * fs / 1e6); }

// The frames [first, end) of a note of valid times: at least one.
void span(double start, double end, double fs, int64_t* first, int64_t* after) {
  *first = static_cast<int64_t>(frameof(start, fs));
  *after = std::max(static_cast<int64_t>(frameof(end, fs)), *first + 1);
}

// The first note that has no frames (-2: too many), or -1; *needed: the
// frames the notes need.
int64_t check(const RollNotes& notes, double fs, int64_t* needed) {
  const Column<double> start(notes.start), end(notes.end);
  const Column<uint8_t> key(notes.key);
  *needed = 0;
  for (py::ssize_t i = 0; i < start.size(); ++i) {
    double s = start[i], e = end[i];
    if (!sometime(s) || !sometime(e) || e < s || key[i] > 127) return i;
    if (frameof(e, fs) >= toomanyframes) return -2;
    int64_t first, after;
    span(s, e, fs, &first, &after);
    *needed = std::max(*needed, after);
  }
  return -1;
}

void mark(uint8_t* row, int64_t first, int64_t end, uint8_t value) {
  for (int64_t f = first; f < end; ++f) row[f] = std::max(row[f], value);
}

void fill(const RollNotes& notes, const RollShape& shape, int64_t frames, uint8_t* roll) {
  const Column<double> start(notes.start), end(notes.end);
  const Column<uint8_t> key(notes.key), velocity(notes.velocity), channel(notes.channel);
  for (py::ssize_t i = 0; i < key.size(); ++i) {
    int k = key[i];
    if (k < shape.low || k >= shape.high || (shape.skipchannel >= 0 && channel[i] == shape.skipchannel)) continue;
    int64_t first, after;
    span(start[i], end[i], shape.fs, &first, &after);
    if (shape.onsets) after = first + 1;
    uint8_t value = shape.binary ? 1 : velocity[i];
    mark(roll + static_cast<int64_t>(k - shape.low) * frames, std::min(first, frames), std::min(after, frames), value);
  }
}

}  // namespace

py::tuple pianoroll(const RollNotes& notes, const RollShape& shape) {
  requirecolumns("notes", notes.start, notes.end, notes.key, notes.velocity);
  if (shape.skipchannel >= 0) requirecolumns("notes", notes.start, notes.channel);
  int64_t needed = 0, bad;
  {
    py::gil_scoped_release nogil;
    bad = check(notes, shape.fs, &needed);
  }
  if (bad != -1) return py::make_tuple(py::none(), bad);
  double until = sometime(shape.until) ? framesbefore(shape.until, shape.fs) : 0;
  if (!(until < toomanyframes)) return py::make_tuple(py::none(), -2);
  int64_t count = shape.frames >= 0 ? shape.frames : std::max(needed, static_cast<int64_t>(until));
  py::ssize_t rows = std::max(shape.high - shape.low, 0);
  py::array_t<uint8_t> roll({rows, static_cast<py::ssize_t>(count)});
  uint8_t* cells = roll.mutable_data();
  {
    py::gil_scoped_release nogil;
    std::memset(cells, 0, static_cast<size_t>(rows) * static_cast<size_t>(count));
    fill(notes, shape, count, cells);
  }
  return py::make_tuple(roll, -1);
}

}  // namespace nfpy
