// SmfSummary: counts, tempo changes, signatures, names and programs
// gathered from the typed events of one walk.
#include <notaflux/smfsummary.h>

#include <notaflux/smftempomap.h>

#include <iterator>

namespace notaflux {

namespace {

using Kind = SmfEvent::Kind;

bool isnote(const SmfEvent& e) {
  if (e.kind == Kind::noteon) return true;
  // a raw note-on with a velocity
  return e.kind == Kind::event && (e.values[0] & 0xF0) == 0x90 && e.length >= 2 && e.data != nullptr && e.data[1] != 0;
}

// The channel of a channel message, decoded or raw; -1 for the others.
int16_t messagechannel(const SmfEvent& e) {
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
  return tracks[track];
}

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
  reach(e.micros);
  if (e.kind == Kind::largepause) return;
  count(e.track, messagechannel(e), 1, isnote(e));
  Place at{e.track, e.tick, e.micros};
  switch (e.kind) {
    case Kind::tempo:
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

std::string SmfSummary::keyname(int16_t sharps, int16_t minor) {
  static const char* const major[] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                      "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
  static const char* const minors[] = {"Ab", "Eb", "Bb", "F", "C",  "G",  "D",  "A",
                                       "E",  "B",  "F#", "C#", "G#", "D#", "A#"};
  if (sharps < -7 || sharps > 7) return std::to_string(sharps) + " sharps";
  return std::string(minor ? minors[sharps + 7] : major[sharps + 7]) + (minor ? " minor" : " major");
}

namespace {

class SummaryReader : public SmfEventAdaptor<SmfReader> {
public:
  SummaryReader(SmfSummary& s, void (*report)(void*, const char*, const char*), void* context)
      : summary_(s), report_(report), context_(context) {
    ignore(SmfEvent::Kind::progress);
    ignore(SmfEvent::Kind::endfile);
  }
  void error(const char* text) override {
    if (report_) report_(context_, "error", text);
  }
  void warning(const char* text) override {
    if (report_) report_(context_, "warning", text);
  }
  void onevent(const SmfEvent& e) override {
    switch (e.kind) {
      case SmfEvent::Kind::header:
        summary_.header(static_cast<int16_t>(e.values[0]), static_cast<int16_t>(e.values[1]),
                        static_cast<int16_t>(e.values[2]));
        break;
      case SmfEvent::Kind::track:
        summary_.track(static_cast<int16_t>(e.values[0]));
        break;
      case SmfEvent::Kind::endtrack:
        summary_.reach(e.micros);
        break;
      default:
        summary_.add(e);
        break;
    }
  }

private:
  SmfSummary& summary_;
  void (*report_)(void*, const char*, const char*);
  void* context_;
};

}  // namespace

int summarize(FILE* file, SmfSummary* summary, void (*report)(void*, const char*, const char*), void* context) {
  SmfTempoMap map;
  map.read(file);
  SummaryReader reader(*summary, report, context);
  reader.settempomap(&map);
  reader.options_ = SmfReader::plaincontrol | SmfReader::keeppauses | SmfReader::lateclock;
  reader.open(nullptr, file, SmfStream::readwhole);
  return reader.readfile();
}

// Any path the reader takes (a FIFO, "-"), with the reason when it cannot.
int summarize(const char* name, SmfSummary* summary, void (*report)(void*, const char*, const char*),
              void* context) {
  SmfTempoMap map;
  SummaryReader reader(*summary, report, context);
  reader.options_ = SmfReader::plaincontrol | SmfReader::keeppauses | SmfReader::lateclock;
  if (!reader.openpath(name, SmfStream::readwhole)) return 0;
  map.read(reader.file());
  reader.settempomap(&map);
  return reader.readfile();
}

}  // namespace notaflux
