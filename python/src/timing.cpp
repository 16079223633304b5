// The tempo map of a File's tempos, and ticks timed by it both ways, for
// whole arrays at once without the GIL.
#include "timing.h"

#include <cmath>
#include <stdexcept>

#include <notaflux/smftempomap.h>

namespace nfpy {

using notaflux::SmfTempoMap;

namespace {

void buildmap(SmfTempoMap& map, int16_t format, int16_t division, const TempoColumns& tempos) {
  py::ssize_t n = tempos.tick.size();
  if (tempos.track.size() != n || tempos.tempo.size() != n) {
    throw py::value_error("the tempos' columns differ in length");
  }
  const uint16_t* track = tempos.track.data();
  const uint32_t* tick = tempos.tick.data();
  const uint32_t* tempo = tempos.tempo.data();
  map.reset(format, division);
  for (py::ssize_t i = 0; i < n; ++i) map.addtempo(static_cast<int16_t>(track[i]), tick[i], tempo[i]);
  map.finish();
}

// The microsecond nearest to seconds; beyond every tick's as UINT64_MAX.
uint64_t tomicros(double seconds) {
  double micros = std::nearbyint(seconds * 1e6);
  return micros >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(micros);
}

// The earliest tick of the nearest time to micros: the last tick at or
// before it, or the one after when that is nearer; of ticks that share
// one microsecond, the first.
uint32_t nearesttick(const SmfTempoMap& map, uint64_t micros, int16_t track) {
  uint32_t before = map.tickat(micros, track);
  uint64_t at = map.micros(before, track);
  if (before < UINT32_MAX && micros - at > map.micros(before + 1, track) - micros) return before + 1;
  // the first tick of that microsecond
  return at == 0 ? 0 : map.tickat(at - 1, track) + 1;
}

}  // namespace

py::array_t<double> tickstoseconds(int16_t format, int16_t division, const TempoColumns& tempos,
                                   const py::array_t<uint32_t, py::array::c_style | py::array::forcecast>& ticks,
                                   int16_t track) {
  SmfTempoMap map;
  buildmap(map, format, division, tempos);
  py::array_t<double> out(ticks.size());
  const uint32_t* in = ticks.data();
  double* seconds = out.mutable_data();
  py::ssize_t n = ticks.size();
  {
    py::gil_scoped_release nogil;
    for (py::ssize_t i = 0; i < n; ++i) seconds[i] = static_cast<double>(map.micros(in[i], track)) / 1e6;
  }
  return out;
}

py::array_t<uint32_t> secondstoticks(int16_t format, int16_t division, const TempoColumns& tempos,
                                     const py::array_t<double, py::array::c_style | py::array::forcecast>& seconds,
                                     int16_t track, bool nearest) {
  SmfTempoMap map;
  buildmap(map, format, division, tempos);
  py::array_t<uint32_t> out(seconds.size());
  const double* in = seconds.data();
  uint32_t* ticks = out.mutable_data();
  py::ssize_t n = seconds.size();
  {
    py::gil_scoped_release nogil;
    for (py::ssize_t i = 0; i < n; ++i) {
      uint64_t micros = tomicros(in[i]);
      ticks[i] = nearest ? nearesttick(map, micros, track) : map.tickat(micros, track);
    }
  }
  return out;
}

}  // namespace nfpy
