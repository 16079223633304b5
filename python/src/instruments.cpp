// The program of every note: a note plays with the last program change on
// its track and channel at or before the tick it begins, or, where its
// track has none and the tracks are one sequence, with the channel's last
// of any track (a format 1 file often sets every channel's program in its
// first track). A change at the very tick of a note counts as before it:
// files write the change first, and the arrays keep no order between a
// note and a change of one tick.
#include "instruments.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace nfpy {

namespace {

struct Change {
  uint16_t track;
  uint8_t channel;
  uint32_t tick;
  uint8_t program;
};

bool placedbefore(const Change& a, const Change& b) {
  if (a.track != b.track) return a.track < b.track;
  if (a.channel != b.channel) return a.channel < b.channel;
  return a.tick < b.tick;
}

// The program changes of a file by track, channel and tick; of two at
// one tick the later in the file is the one in force after it.
class ProgramMap {
public:
  ProgramMap() = default;
  explicit ProgramMap(std::vector<Change> changes) : changes_(std::move(changes)) {
    std::stable_sort(changes_.begin(), changes_.end(), placedbefore);
  }

  int16_t at(uint16_t track, uint8_t channel, uint32_t tick) const {
    const Change note{track, channel, tick, 0};
    auto after = std::upper_bound(changes_.begin(), changes_.end(), note, placedbefore);
    if (after == changes_.begin()) return -1;
    const Change& last = *(after - 1);
    if (last.track != track || last.channel != channel) return -1;
    return last.program;
  }

private:
  std::vector<Change> changes_;
};

// Both maps: by track and channel, and by channel alone where the tracks
// share their channels.
class NotePrograms {
public:
  NotePrograms(std::vector<Change> changes, bool shared) {
    if (shared) {
      std::vector<Change> bychannel = changes;
      for (Change& c : bychannel) c.track = 0;
      bychannel_ = ProgramMap(std::move(bychannel));
    }
    bytrack_ = ProgramMap(std::move(changes));
    shared_ = shared;
  }

  int16_t at(uint16_t track, uint8_t channel, uint32_t tick) const {
    int16_t own = bytrack_.at(track, channel, tick);
    return own >= 0 || !shared_ ? own : bychannel_.at(0, channel, tick);
  }

private:
  ProgramMap bytrack_, bychannel_;
  bool shared_ = false;
};

}  // namespace

void fillnoteprograms(NoteRecord* notes, size_t n, const ProgramRecord* programs, size_t nprograms, bool shared) {
  std::vector<Change> changes(nprograms);
  for (size_t i = 0; i < nprograms; ++i) {
    changes[i] = Change{programs[i].track, programs[i].channel, programs[i].tick, programs[i].program};
  }
  const NotePrograms map(std::move(changes), shared);
  for (size_t i = 0; i < n; ++i) notes[i].program = map.at(notes[i].track, notes[i].channel, notes[i].starttick);
}

py::array_t<int16_t> noteprograms(const ColumnArray<uint16_t>& notetracks, const ColumnArray<uint8_t>& notechannels,
                                  const ColumnArray<uint32_t>& noteticks, const ColumnArray<uint16_t>& tracks,
                                  const ColumnArray<uint8_t>& channels, const ColumnArray<uint32_t>& ticks,
                                  const ColumnArray<uint8_t>& programs, bool shared) {
  requirecolumns("notes", notetracks, notechannels, noteticks);
  requirecolumns("programs", tracks, channels, ticks, programs);
  const Column<uint16_t> nt(notetracks), pt(tracks);
  const Column<uint8_t> nc(notechannels), pc(channels), pp(programs);
  const Column<uint32_t> nk(noteticks), pk(ticks);
  py::array_t<int16_t> out(nt.size());
  int16_t* o = out.mutable_data();
  {
    py::gil_scoped_release nogil;
    std::vector<Change> changes(static_cast<size_t>(pt.size()));
    for (py::ssize_t i = 0; i < pt.size(); ++i) changes[static_cast<size_t>(i)] = Change{pt[i], pc[i], pk[i], pp[i]};
    const NotePrograms map(std::move(changes), shared);
    for (py::ssize_t i = 0; i < nt.size(); ++i) o[i] = map.at(nt[i], nc[i], nk[i]);
  }
  return out;
}

}  // namespace nfpy
