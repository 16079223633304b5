// Ticks and seconds of a File, both ways, by the library's tempo map built
// from the File's tempos: the times read() gives, for any ticks.
#ifndef NOTAFLUX_PYTHON_TIMING_H
#define NOTAFLUX_PYTHON_TIMING_H

#include <pybind11/numpy.h>

#include <cstdint>

namespace nfpy {

namespace py = pybind11;

// The tempo events of a sequence, as File.tempos holds them (columns of
// equal length, in their order: the last of one tick holds from it).
struct TempoColumns {
  py::array_t<uint16_t, py::array::c_style | py::array::forcecast> track;
  py::array_t<uint32_t, py::array::c_style | py::array::forcecast> tick;
  py::array_t<uint32_t, py::array::c_style | py::array::forcecast> tempo;
};

// The seconds (float64, whole microseconds as read() gives them) of every
// tick on track's sequence.
py::array_t<double> tickstoseconds(int16_t format, int16_t division, const TempoColumns& tempos,
                                   const py::array_t<uint32_t, py::array::c_style | py::array::forcecast>& ticks,
                                   int16_t track);
// The tick of every time (seconds, finite and not negative): nearest, the
// earliest tick of the nearest microsecond; else the last tick at or
// before it (SmfTempoMap::tickat).
py::array_t<uint32_t> secondstoticks(int16_t format, int16_t division, const TempoColumns& tempos,
                                     const py::array_t<double, py::array::c_style | py::array::forcecast>& seconds,
                                     int16_t track, bool nearest);

}  // namespace nfpy

#endif
