#include "smfroll_model.h"

#include <algorithm>

#include "cli.h"

NoteStore::NoteStore(const Selection& s, size_t cap, int columns) : sel_(s), cap_(cap), columns_(columns) {}

void NoteStore::add(const SmfNote& n) {
  // Track 0 and a negative channel each mean no filter.
  if ((sel_.track != 0 && n.track != sel_.track) || (sel_.channel >= 0 && n.channel != sel_.channel)) return;
  if (n.key < 0 || n.key > 127) return;
  bool drum = n.channel == drumchannel;
  if (drum) {
    drumkeys[n.key] = true;
  } else {
    lowest = std::min(lowest, n.key);
    highest = std::max(highest, n.key);
  }
  channels[n.channel & 15] = true;
  // Key range, channels and last end are taken before the time test, so notes outside the selected
  // range count too.
  lastend = std::max(lastend, n.endmicros);
  // A drum is a mark at its start; a note is in the range while it sounds
  // in it (one of no length, where it is).
  uint64_t end = drum ? n.startmicros : n.endmicros;
  // With from at 1000000, a note from 500000 to 1000000 is out, but one of no length at 1000000
  // stays.
  if (end < sel_.from || (end == sel_.from && n.startmicros < end)) return;
  if (sel_.hasto && (n.startmicros > sel_.to || (n.startmicros == sel_.to && end > n.startmicros))) return;
  ++count;
  if (merged_) {
    mark(n);
    return;
  }
  notes_.push_back(n);
  if (notes_.size() > cap_) tomerged();
}

void NoteStore::tomerged() {
  merged_ = true;
  origin_ = sel_.from;
  uint64_t extent = (sel_.hasto ? sel_.to : lastend) - sel_.from + 1;
  // Rounds up so the columns cover the extent: 2500 microseconds over 1000 columns gives a width
  // of 3.
  width_ = std::max<uint64_t>(1, (extent + static_cast<uint64_t>(columns_) - 1) / static_cast<uint64_t>(columns_));
  for (const SmfNote& n : notes_) mark(n);
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<SmfNote>().swap(notes_);
}

// Each row holds two counts a column: notes that begin to cover it, and
// notes whose last column it is. Two columns become one by adding both.
void NoteStore::mark(const SmfNote& n) {
  const bool drum = n.channel == drumchannel;
  uint64_t start = std::max(n.startmicros, sel_.from);
  uint64_t end = drum ? start : std::max(start, sel_.hasto ? std::min(n.endmicros, sel_.to) : n.endmicros);
  uint64_t first = (start - origin_) / width_;
  // The end is exclusive: with width 10 and origin 0, a note from 10 to 20 fills column 1 only.
  uint64_t last = end > start ? (end - 1 - origin_) / width_ : first;
  while (last >= static_cast<uint64_t>(columns_)) {
    // Later notes may lie past the last column. All rows share one width, so all are widened
    // together and both indices are computed again.
    widen();
    first = (start - origin_) / width_;
    last = end > start ? (end - 1 - origin_) / width_ : first;
  }
  std::unique_ptr<std::vector<int32_t>>& r = rows_[row(n.channel, n.key)];
  if (!r) r.reset(new std::vector<int32_t>(2 * static_cast<size_t>(columns_), 0));
  ++(*r)[2 * first];
  ++(*r)[2 * last + 1];
}

void NoteStore::widen() {
  width_ *= 2;
  const size_t columns = static_cast<size_t>(columns_);
  for (auto& r : rows_) {
    if (!r) continue;
    std::vector<int32_t>& v = *r;
    // Works in place because ascending j reads columns 2j and 2j + 1, which no earlier step has
    // overwritten.
    for (size_t j = 0; j < columns; ++j) {
      size_t a = 2 * j;
      size_t b = 2 * j + 1;
      v[2 * j] = a < columns ? v[2 * a] + v[2 * b] : 0;
      v[2 * j + 1] = a < columns ? v[2 * a + 1] + v[2 * b + 1] : 0;
    }
  }
}

// Rows are filled only after the switch to merged storage; before it the result is empty.
std::vector<NoteStore::Run> NoteStore::runs(int16_t channel, int16_t key) const {
  std::vector<Run> out;
  const auto& r = rows_[row(channel, key)];
  if (!r) return out;
  const std::vector<int32_t>& v = *r;
  int64_t sounding = 0;
  bool open = false;
  for (size_t i = 0; i < static_cast<size_t>(columns_); ++i) {
    sounding += v[2 * i];
    bool covered = sounding > 0;
    uint64_t begin = origin_ + i * width_;
    if (covered && !open) out.push_back(Run{begin, begin + width_});
    if (covered) out.back().end = begin + width_;
    open = covered;
    // Subtracted after the test, so a note's last column still counts: columns 2 to 4 give a run
    // from 2 to 5 widths past the origin. A note starting in column 5 extends that run.
    sounding -= v[2 * i + 1];
  }
  return out;
}

namespace {

// The last tick of every track of a format 2 file, from a walk that tells
// nothing (the reading proper reports) and goes on past long pauses, as
// the notes' walk does; it stops at the header of any other format.
class TrackEnds : public SmfReader {
public:
  std::vector<uint32_t> ends;
  void error(const char*) override {}
  void warning(const char*) override {}
  void header(int16_t format, int16_t, int16_t) override {
    if (format != 2) stopped_ = 1;
  }
  void endtrack(int16_t n) override {
    if (n < 1) return;
    if (ends.size() < static_cast<size_t>(n)) ends.resize(static_cast<size_t>(n), 0);
    ends[static_cast<size_t>(n) - 1] = curticks_;
  }
};

}  // namespace

RollReader::RollReader(const char* name, NoteStore* store, RollFacts* facts)
    : name_(name), store_(store), facts_(facts) {}

bool RollReader::read(FILE* file) {
  // A format 2 file is walked once before, for where each sequence ends.
  {
    TrackEnds walk;
    walk.open(nullptr, file, SmfStream::readwindow);
    walk.options_ = SmfReader::keeppauses | SmfReader::plaincontrol | SmfReader::plainmeta | SmfReader::plainsysex;
    walk.readfile();
    if (walk.format_ == 2) facts_->sequenceends = walk.ends;
  }
  std::rewind(file);
  // Every event is wanted: controls need no decoding, texts do.
  open(nullptr, file, SmfStream::readwindow);
  options_ |= SmfReader::plaincontrol;
  int ok = readfile();
  // The merged walk has nothing to walk in a file that states no track,
  // which is read whole all the same.
  if (ok == 0 && errors_ == 0 && headerread_ && facts_->ntracks == 0) ok = 1;
  facts_->map = &tempomap();
  placesequences();  // for a file of no notes
  std::stable_sort(facts_->timesigs.begin(), facts_->timesigs.end(), [](const TimeSig& a, const TimeSig& b) {
    return a.track != b.track ? a.track < b.track : a.tick < b.tick;
  });
  return ok == 1 && errors_ == 0;
}

void RollReader::error(const char* text) {
  // Repeats count here although report() prints each distinct text once.
  ++errors_;
  report("error", text);
}

void RollReader::warning(const char* text) { report("warning", text); }

void RollReader::report(const char* kind, const char* text) {
  if (!told_.insert(text).second) return;
  reportproblem(name_, kind, text);
}

void RollReader::header(int16_t format, int16_t ntracks, int16_t division) {
  headerread_ = true;
  facts_->format = format;
  facts_->ntracks = ntracks;
  facts_->division = division;
}

void RollReader::track(int16_t n, int32_t length, int16_t channel) {
  facts_->tracksread = std::max(facts_->tracksread, n);
  SmfNoteReader::track(n, length, channel);
}

// Where each sequence of a format 2 file begins, once the tempo map is
// read: the sum of the lengths of those before it.
void RollReader::placesequences() {
  const std::vector<uint32_t>& ends = facts_->sequenceends;
  if (facts_->sequencestarts.size() == ends.size()) return;
  uint64_t start = 0;
  for (size_t i = 0; i < ends.size(); ++i) {
    facts_->sequencestarts.push_back(start);
    start = saturatingsum(start, tempomap().micros(ends[i], static_cast<int16_t>(i + 1)));
  }
}

void RollReader::note(const SmfNote& n) {
  placesequences();
  SmfNote placed = n;
  uint64_t start = facts_->sequencestart(n.track);
  placed.startmicros = saturatingsum(n.startmicros, start);
  placed.endmicros = saturatingsum(n.endmicros, start);
  store_->add(placed);
  facts_->duration = std::max(facts_->duration, placed.endmicros);
}

void RollReader::endoftrack() {
  placesequences();
  uint64_t end = saturatingsum(facts_->sequencestart(curtrack_), tempomap().micros(curticks_, curtrack_));
  facts_->duration = std::max(facts_->duration, end);
  SmfNoteReader::endoftrack();
}

void RollReader::program(int16_t channel, int16_t program) {
  std::vector<int16_t>& p = facts_->programs[static_cast<int16_t>(channel & 15)];
  if (std::find(p.begin(), p.end(), program) == p.end()) p.push_back(program);
}

void RollReader::text(int16_t type, int16_t length, const char*, const uint8_t* data) {
  if (type != 3 || data == nullptr || facts_->tracknames.count(curtrack_)) return;
  // The first name of a track wins. The cast restores lengths above 32767, so -25536 becomes
  // 40000.
  facts_->tracknames[curtrack_].assign(reinterpret_cast<const char*>(data), static_cast<uint16_t>(length));
}

void RollReader::timesig(int16_t numerator, int16_t denominator, int16_t, int16_t) {
  // formats 0 and 1: one set of bars for all tracks; format 2: a set each
  int16_t track = facts_->format == 2 ? curtrack_ : 1;
  facts_->timesigs.push_back(TimeSig{curticks_, numerator, denominator, track});
}
