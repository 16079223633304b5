// SmfSummary: counts, tempo changes, signatures, names and programs
// gathered from the typed events of one walk.
#include <notaflux/smfsummary.h>

#include <notaflux/smftempomap.h>
#include <notaflux/smftrackcount.h>

#include <iterator>

namespace notaflux {

namespace {

using Kind = SmfEvent::Kind;

// A decoded noteon counts as it is. A raw channel message counts only when its status is 0x90 to
// 0x9F and its second data byte is not zero, so 0x93 with velocity 0 is no note.
bool isnote(const SmfEvent& e) {
  if (e.kind == Kind::noteon) return true;
  // a raw note-on with a velocity
  return e.kind == Kind::event && (e.values[0] & 0xF0) == 0x90 && e.length >= 2 && e.data != nullptr && e.data[1] != 0;
}

// The channel of a channel message, decoded or raw; -1 for the others.
int16_t messagechannel(const SmfEvent& e) {
  // A raw status keeps its channel in the low four bits: 0x93 gives 3. From 0xF0 on those bits are
  // part of the status itself, hence -1.
  if (e.channel >= 0) return e.channel;
  if (e.kind == Kind::event && e.values[0] >= 0x80 && e.values[0] < 0xF0) return static_cast<int16_t>(e.values[0] & 15);
  return -1;
}

}  // namespace

void SmfSummary::header(int16_t f, int16_t n, int16_t d) {
  seenheader = true;
  format = f;
  ntracks = n;
  division = d;
}

// A walk reads track after track, so the track of an event is nearly
// always the last one in the map, which is tried before a search. (No
// pointer is kept from one event to the next: the map is the caller's
// too, and may change between them.)
SmfSummary::Counts& SmfSummary::trackcounts(int16_t track) {
  if (!tracks.empty()) {
    auto last = std::prev(tracks.end());
    if (last->first == track) return last->second;
  }
  // A track not met before gets its entry here.
  return tracks[track];
}

// Takes one event from add() or the totals of one channel from settle(). With channel -1 the track
// and the whole still grow, so the channels may add up to less than events.
void SmfSummary::count(int16_t track, int16_t channel, long n, long notecount) {
  Counts& t = trackcounts(track);
  t.events += n;
  events += n;
  t.notes += notecount;
  notes += notecount;
  if (channel >= 0) {
    Counts& c = channels[channel];
    c.events += n;
    c.notes += notecount;
  }
}

void SmfSummary::add(const SmfEvent& e) {
  // Comes before the return below, so that a large pause still passes on its time although it is
  // not counted as an event.
  reach(e.micros);
  if (e.kind == Kind::largepause) return;
  count(e.track, messagechannel(e), 1, isnote(e));
  Place at{e.track, e.tick, e.micros};
  switch (e.kind) {
    case Kind::tempo:
      // The list stops growing at kept_ entries while the count goes on, so tempocount may exceed
      // tempos.size(). The signatures below follow the same rule.
      if (tempos.size() < kept_) tempos.push_back(Tempo{at, static_cast<uint32_t>(e.values[0])});
      ++tempocount;
      break;
    case Kind::timesig:
      if (timesigs.size() < kept_) {
        timesigs.push_back(Signature{at, static_cast<int16_t>(e.values[0]), static_cast<int16_t>(e.values[1])});
      }
      ++timesigcount;
      break;
    case Kind::keysig:
      if (keysigs.size() < kept_) {
        keysigs.push_back(Signature{at, static_cast<int16_t>(e.values[0]), static_cast<int16_t>(e.values[1])});
      }
      ++keysigcount;
      break;
    case Kind::program:
      programs.insert({e.channel, static_cast<int16_t>(e.values[0])});
      break;
    case Kind::text: {
      Counts& t = trackcounts(e.track);
      // Text of type 3 is the track's name, and the first one wins even when it is empty: named is
      // set before the length is looked at, so a later name changes nothing.
      if (e.values[0] == 3 && !t.named) {
        t.named = true;
        if (e.data != nullptr && e.length > 0) t.name.assign(reinterpret_cast<const char*>(e.data), static_cast<size_t>(e.length));
      }
      break;
    }
    default:
      break;
  }
}

// The tables run from seven flats to seven sharps, so sharps + 7 is the index: -3 gives entry 4,
// "Eb major" or "C minor". Outside that range the bare number is returned and minor plays no part.
std::string SmfSummary::keyname(int16_t sharps, int16_t minor) {
  static const char* const major[] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                      "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
  static const char* const minors[] = {"Ab", "Eb", "Bb", "F", "C",  "G",  "D",  "A",
                                       "E",  "B",  "F#", "C#", "G#", "D#", "A#"};
  if (sharps < -7 || sharps > 7) return std::to_string(sharps) + " sharps";
  return std::string(minor ? minors[sharps + 7] : major[sharps + 7]) + (minor ? " minor" : " major");
}

void SmfSummaryBuilder::feed(const SmfEvent& e) {
  switch (e.kind) {
    case SmfEvent::Kind::header:
      header(static_cast<int16_t>(e.values[0]), static_cast<int16_t>(e.values[1]), static_cast<int16_t>(e.values[2]));
      break;
    case SmfEvent::Kind::track:
      track(static_cast<int16_t>(e.values[0]));
      break;
    case SmfEvent::Kind::endtrack:
      endtrack(e.track, e.tick);
      break;
    default:
      add(e);
      break;
  }
}

void SmfSummaryBuilder::add(const SmfEvent& e) {
  reach(e.track, e.tick);
  // The map gets every tempo event, also those that the summary drops once its list is full, since
  // all later times depend on them.
  if (e.kind == Kind::tempo) walked_.addtempo(e.track, e.tick, static_cast<uint32_t>(e.values[0]));
  summary_.add(e);
}

void SmfSummaryBuilder::firstofnexttrack(int16_t track, uint32_t tick, int16_t channel, bool note) {
  nexttrack(track, tick);
  tally(channel, note);
}

// settle() files the tallies under track_, so it has to run before track_ changes.
void SmfSummaryBuilder::nexttrack(int16_t track, uint32_t tick) {
  settle();
  track_ = track;
  highesttick_ = tick;
}

// Moves the pending tallies into the summary and clears them. With no track pending it does
// nothing, so a repeated call adds nothing twice.
void SmfSummaryBuilder::settle() {
  if (track_ == notrack) return;
  for (int16_t channel = 0; channel < 16; ++channel) {
    Tally& t = tallies_[channel];
    if (t.events > 0) summary_.count(track_, channel, t.events, t.notes);
    t = Tally();
  }
  // A track that comes up again keeps the higher of its ticks: 960 and then 480 leaves 960.
  auto known = highest_.emplace(track_, highesttick_);
  if (!known.second && highesttick_ > known.first->second) known.first->second = highesttick_;
  track_ = notrack;
}

// The tempo events of the walk serve only if it was clean and neither option was set; otherwise
// the map is read from the file afresh, which first drops what the walk had added. The result
// refers to a member, so it lasts no longer than the builder.
const SmfTempoMap& SmfSummaryBuilder::finish(FILE* file, bool clean, uint16_t options) {
  bool decoded = (options & (SmfReader::plainmeta | SmfReader::rawsystem)) == 0;
  if (clean && decoded) {
    walked_.finish();
  } else {
    walked_.read(file);  // in place of the walk's tempo events
  }
  finish(walked_);
  return walked_;
}

void SmfSummaryBuilder::finish(const SmfTempoMap& map) {
  // Needed first, so that the last track's highest tick is in highest_ for the loop below.
  settle();
  for (const auto& h : highest_) summary_.reach(map.micros(h.second, h.first));
  highest_.clear();
  // Replaces the time noted during the walk by the one from the finished map. At division 480 and
  // the default tempo of 500000, tick 960 becomes 1000000. The track matters in format 2, where
  // each has its own tempo sequence.
  for (auto& t : summary_.tempos) t.at.micros = map.micros(t.at.tick, t.at.track);
  for (auto& t : summary_.timesigs) t.at.micros = map.micros(t.at.tick, t.at.track);
  for (auto& k : summary_.keysigs) k.at.micros = map.micros(k.at.tick, k.at.track);
}

namespace {

class SummaryReader : public SmfSummaryTally<SmfEventAdaptor<SmfReader>> {
public:
  SummaryReader(SmfSummaryBuilder& b, void (*report)(void*, const char*, const char*), void* context)
      : SmfSummaryTally(b), builder_(b), report_(report), context_(context) {
    ignore(SmfEvent::Kind::progress);
    ignore(SmfEvent::Kind::endfile);
    options_ |= SmfReader::plaincontrol;
  }
  int problems = 0;

  void error(const char* text) override {
    ++problems;
    if (report_) report_(context_, "error", text);
  }
  void warning(const char* text) override {
    ++problems;
    if (report_) report_(context_, "warning", text);
  }
  void onevent(const SmfEvent& e) override {
    builder_.feed(e);
  }

  // Reads the open file into the builder and times the summary. A track
  // count that the file contradicts is warned of first, and the file is
  // then not read whole.
  int readinto(FILE* file) {
    SmfTrackCount count = checktrackcount(file, SmfStream::readwhole);
    if (!count.agrees()) warning(count.problem.c_str());
    int ok = readfile();
    builder_.finish(file, ok == 1 && problems == 0, options_);
    return count.agrees() ? ok : 0;
  }

private:
  SmfSummaryBuilder& builder_;
  void (*report_)(void*, const char*, const char*);
  void* context_;
};

}  // namespace

int summarize(FILE* file, SmfSummary* summary, void (*report)(void*, const char*, const char*), void* context) {
  // Declared before the reader, which holds a reference to it, and so destroyed after it.
  SmfSummaryBuilder builder(*summary);
  SummaryReader reader(builder, report, context);
  reader.open(nullptr, file, SmfStream::readwhole);
  return reader.readinto(file);
}

// Any path the reader takes (a FIFO, "-"), with the reason when it cannot.
int summarize(const char* name, SmfSummary* summary, void (*report)(void*, const char*, const char*),
              void* context) {
  SmfSummaryBuilder builder(*summary);
  SummaryReader reader(builder, report, context);
  // A path that cannot be opened returns before finish().
  if (!reader.openpath(name, SmfStream::readwhole)) return 0;
  return reader.readinto(reader.file());
}

}  // namespace notaflux
