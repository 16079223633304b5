// SmfTempoMap: tempo events gathered by one pass of the reader, sorted into
// tick order per sequence, and the exact conversions between ticks and
// microseconds that they give.
#include <notaflux/smftempomap.h>

#include <notaflux/smfreader.h>

#include <algorithm>
#include <new>

namespace {

const uint32_t defaulttempo = 500000;

// Delivers nothing but tempo events: channel messages and system events go
// to the raw callbacks, which do nothing, so the parser only frames them.
class TempoScan : public SmfReader {
public:
  explicit TempoScan(SmfTempoMap& map) : map_(map) {
    options_ = rawnote | rawpolyaftertouch | rawcontrol | rawprogram | rawaftertouch | rawpitchbend |
               plainsysex | keeppauses;
  }
  void error(const char*) override {}
  void warning(const char*) override {}
  void largepause(int32_t) override {}
  void header(int16_t format, int16_t, int16_t division) override {
    map_.reset(format, division);
    if (division < 0) options_ |= skipevents;  // a SMPTE clock does not follow tempo events
  }
  void tempo(int32_t msperbeat) override { map_.addtempo(curtrack_, curticks_, static_cast<uint32_t>(msperbeat)); }

private:
  SmfTempoMap& map_;
};

}  // namespace

SmfTempoMap::SmfTempoMap() : format_(0), division_(0), unitsdivisor_(0), hint_(0), hintsequence_(nullptr) {
  reset(0, 0);
  finish();
}

int SmfTempoMap::read(const char* name) {
  reset(0, 0);
  TempoScan scan(*this);
  scan.open(name, nullptr, SmfStream::readwindow);
  int ok = scan.readfile();
  finish();
  return ok;
}

int SmfTempoMap::read(FILE* file) {
  reset(0, 0);
  TempoScan scan(*this);
  scan.open(nullptr, file, SmfStream::readwindow);
  int ok = scan.readfile();
  finish();
  return ok;
}

void SmfTempoMap::reset(int16_t format, int16_t division) {
  format_ = format;
  division_ = division;
  sequences_.clear();
  counts_.clear();
  hintsequence_ = nullptr;
  hint_ = 0;
  if (division > 0) {
    unitsdivisor_ = static_cast<uint64_t>(division);
  } else if (division < 0) {
    int64_t frames = framespersecond();
    unitsdivisor_ = static_cast<uint64_t>(frames == 29 ? 30000 : frames) * static_cast<uint64_t>(ticksperframe());
  } else {
    unitsdivisor_ = 0;
  }
}

void SmfTempoMap::addtempo(int16_t track, uint32_t tick, uint32_t msperbeat) {
  if (smpte()) return;
  size_t index = format_ == 2 && track > 1 ? static_cast<size_t>(track - 1) : 0;
  if (index >= sequences_.size()) {
    sequences_.resize(index + 1);
    counts_.resize(index + 1);
  }
  // Before finish() a sequence holds the events as added; units is unused.
  sequences_[index].push_back(Change{tick, msperbeat, 0});
  ++counts_[index];
}

void SmfTempoMap::finish() {
  if (sequences_.empty()) {
    sequences_.resize(1);
    counts_.resize(1);
  }
  uint32_t pertick = defaulttempo;
  if (smpte()) {
    pertick = static_cast<uint32_t>(framespersecond() == 29 ? 1001000000u : 1000000u);
  }
  for (std::vector<Change>& events : sequences_) {
    std::stable_sort(events.begin(), events.end(),
                     [](const Change& a, const Change& b) { return a.tick < b.tick; });
    std::vector<Change> changes;
    changes.reserve(events.size() + 1);
    changes.push_back(Change{0, pertick, 0});
    for (const Change& e : events) {
      Change& last = changes.back();
      if (e.tick == last.tick) {
        last.msperbeat = e.msperbeat;
        continue;
      }
      uint64_t units = last.units + static_cast<uint64_t>(e.tick - last.tick) * last.msperbeat;
      changes.push_back(Change{e.tick, e.msperbeat, units});
    }
    changes.shrink_to_fit();
    events.swap(changes);
  }
  fallback_.assign(1, Change{0, pertick, 0});
  hintsequence_ = nullptr;
  hint_ = 0;
}

const std::vector<SmfTempoMap::Change>& SmfTempoMap::sequence(int16_t track) const {
  if (format_ != 2 || smpte()) return sequences_[0];
  if (track < 1 || static_cast<size_t>(track) > sequences_.size()) return fallback_;
  return sequences_[static_cast<size_t>(track - 1)];
}

size_t SmfTempoMap::tempocount(int16_t track) const {
  if (smpte()) return 0;
  if (format_ != 2) return counts_[0];
  if (track < 1 || static_cast<size_t>(track) > counts_.size()) return 0;
  return counts_[static_cast<size_t>(track - 1)];
}

// Events are mostly asked for in tick order: the change of the last
// look-up, or the one after it, is tried before a binary search.
const SmfTempoMap::Change& SmfTempoMap::changeat(const std::vector<Change>& changes, uint32_t tick) const {
  size_t n = changes.size();
  if (hintsequence_ == &changes && hint_ < n && changes[hint_].tick <= tick) {
    if (hint_ + 1 == n || changes[hint_ + 1].tick > tick) return changes[hint_];
    if (hint_ + 2 == n || changes[hint_ + 2].tick > tick) return changes[++hint_];
  }
  auto after = std::upper_bound(changes.begin(), changes.end(), tick,
                                [](uint32_t t, const Change& c) { return t < c.tick; });
  hintsequence_ = &changes;
  hint_ = static_cast<size_t>(after - changes.begin()) - 1;  // the first change is at tick 0
  return changes[hint_];
}

uint64_t SmfTempoMap::micros(uint32_t tick, int16_t track) const {
  if (unitsdivisor_ == 0) return 0;
  const Change& c = changeat(sequence(track), tick);
  return (c.units + static_cast<uint64_t>(tick - c.tick) * c.msperbeat) / unitsdivisor_;
}

uint32_t SmfTempoMap::tempoat(uint32_t tick, int16_t track) const {
  if (unitsdivisor_ == 0 || smpte()) return 0;
  return changeat(sequence(track), tick).msperbeat;
}

// The time of tick t is floor(U(t) / d) with U the units: it is at or
// before micros exactly when U(t) <= (micros + 1) × d - 1.
uint32_t SmfTempoMap::tickat(uint64_t micros, int16_t track) const {
  if (unitsdivisor_ == 0) return UINT32_MAX;
  const std::vector<Change>& changes = sequence(track);
  // Units stay below 2^63; a time beyond that is after every tick.
  if (micros >= (UINT64_C(1) << 63) / unitsdivisor_) return UINT32_MAX;
  uint64_t limit = (micros + 1) * unitsdivisor_ - 1;
  auto after = std::upper_bound(changes.begin(), changes.end(), limit,
                                [](uint64_t u, const Change& c) { return u < c.units; });
  const Change& c = *(after - 1);
  if (c.msperbeat == 0) return UINT32_MAX;
  uint64_t tick = c.tick + (limit - c.units) / c.msperbeat;
  return tick > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(tick);
}
