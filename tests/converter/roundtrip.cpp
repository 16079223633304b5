/*
 * Turns a MIDI file into a FileView, the encoder's printed summary into a Summary, and checks two
 * views against each other and that summary. viewfile goes over one open file three times: for the
 * tempo map, for the events, and for the paired notes. In format 2 the event walk also yields the
 * start of each sequence, which viewfile then adds to the note times. compareroundtrip looks notes
 * up by content and time but compares other values in order, and expects the summary's counts to
 * account for whatever G lacks.
 */
#include "roundtrip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <type_traits>

#include <notaflux/smfevent.h>
#include <notaflux/smfmergedreader.h>
#include <notaflux/smfreader.h>
#include <notaflux/smftempomap.h>

namespace {

// What a file holds, with every event timed by the library's tempo map.
template <class Base>
class ViewReader : public SmfEventAdaptor<Base> {
public:
  ViewReader(FileView& view, bool sequences) : SmfEventAdaptor<Base>(nullptr, nullptr, 0), v_(view), seq_(sequences) {
    this->ignore(SmfEvent::Kind::time);
    this->ignore(SmfEvent::Kind::progress);
  }
  void error(const char*) override { errors++; }
  void warning(const char*) override {}

  void onevent(const SmfEvent& e) override {
    using K = SmfEvent::Kind;
    using F = SmfEvent::Family;
    // At the end of a track e.micros is the sequence's length, so the start is stored before
    // offset_ moves on: sequences of 2 s and 3 s begin at 0 and 2000000 and end at 5000000.
    if (SmfEvent::family(e.kind) == F::framing) {
      if (e.kind == K::endtrack && seq_) {
        offsets.push_back(offset_);
        offset_ += e.micros;
        v_.endmicros = std::max(v_.endmicros, offset_);
      }
      return;
    }
    const uint64_t at = offset_ + e.micros;
    // Raised before the kind is looked at, so events that are left out, and the end of a track,
    // still extend the performance.
    v_.endmicros = std::max(v_.endmicros, at);
    switch (e.kind) {
      case K::program: value(e, 'p', e.values[0], 0, e.values[0] > 127); return;
      case K::control: value(e, 'c', e.values[0], e.values[1], e.values[0] > 127 || e.values[1] > 127); return;
      // A bend has a single 14-bit value and no number, so number is 0 for every bend.
      case K::pitchbend: value(e, 'b', 0, e.values[0], e.values[0] < 0 || e.values[0] > 16383); return;
      // Only the range is checked here; the notes themselves come from readnotes, and
      // compareroundtrip drops the same out-of-range ones from F.
      case K::noteon:
        if (e.values[0] > 127 || e.values[1] > 127) v_.leftout["events with values beyond 7 bits"]++;
        return;
      case K::aftertouch: v_.leftout["aftertouch"]++; return;
      case K::polyaftertouch: v_.leftout["polyphonic aftertouch"]++; return;
      // a recording carries tempo changes in its timing, and ends its track itself
      case K::tempo:
      case K::endoftrack: return;
      default: break;
    }
    switch (SmfEvent::family(e.kind)) {
      case F::meta:
      case F::text: v_.leftout["meta events"]++; break;
      case F::sysex: v_.leftout["sysex"]++; break;
      case F::system: v_.leftout["system messages"]++; break;
      default: break;
    }
  }

  int errors = 0;
  std::vector<uint64_t> offsets;  // where each sequence begins

private:
  void value(const SmfEvent& e, char kind, int32_t number, int32_t value, bool bad) {
    // A bad value is counted but not stored, otherwise the comparison would look for it in G.
    if (bad) v_.leftout["events with values beyond 7 bits"]++;
    else v_.values.push_back({e.channel, kind, number, value, offset_ + e.micros});
  }

  FileView& v_;
  bool seq_;
  uint64_t offset_ = 0;
};

template <class Reader>
bool walk(Reader& r, FILE* file, const SmfTempoMap& map) {
  r.open(nullptr, file, SmfStream::readwindow);
  r.options_ = SmfReader::plaincontrol | SmfReader::keeppauses;
  // Needed before readfile, because onevent takes its times from e.micros.
  r.settempomap(&map);
  // the merged reader has read the header: there may be nothing to walk
  if (std::is_base_of<SmfMergedReader, Reader>::value && r.errors == 0 && r.ntracks_ == 0) return true;
  return r.readfile() && r.errors == 0;
}

}  // namespace

FileView viewfile(const std::string& path) {
  FileView v;
  SmfTempoMap map;
  FILE* file = std::fopen(path.c_str(), "rb");
  // The view returned here still has read false, which compareroundtrip reports as a problem.
  if (!file) return v;
  map.read(file);
  // Stays empty for the merged reader, so the loop over the notes then changes nothing.
  std::vector<uint64_t> offsets;
  if (map.format() == 2) {
    ViewReader<SmfReader> r(v, true);
    v.read = walk(r, file, map);
    offsets = r.offsets;
  } else {
    ViewReader<SmfMergedReader> r(v, false);
    v.read = walk(r, file, map);
  }
  std::rewind(file);
  readnotes(file, &v.notes);
  std::fclose(file);
  for (SmfNote& n : v.notes) {
    // Tracks count from 1: a note of track 2 moves by offsets[1]. Track 0 would wrap to a huge
    // index, which the bounds check rejects.
    const size_t i = static_cast<size_t>(n.track - 1);
    if (i < offsets.size()) {
      n.startmicros += offsets[i];
      n.endmicros += offsets[i];
    }
  }
  return v;
}

Summary parsesummary(const std::string& err) {
  Summary s;
  std::istringstream lines(err);
  const std::regex carried(": carried: notes ([0-9]+), controllers ([0-9]+), programs ([0-9]+), pitch bends ([0-9]+);");
  const std::regex leftout(": left out: (.*)$");
  // The first group is greedy and runs to the last blank, so "fourth held notes 3" splits into
  // "fourth held notes" and 3.
  const std::regex item("(.*) ([0-9]+)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, carried)) {
      s.found = true;
      s.notes = static_cast<uint32_t>(std::stoul(m[1]));
      s.controllers = static_cast<uint32_t>(std::stoul(m[2]));
      s.programs = static_cast<uint32_t>(std::stoul(m[3]));
      s.pitchbends = static_cast<uint32_t>(std::stoul(m[4]));
    } else if (std::regex_search(line, m, leftout) && m[1] != "nothing") {
      std::string list = m[1];
      size_t from = 0;
      // The last piece has no comma after it; comma then becomes the list's size and from passes
      // it by 2, which ends the loop.
      while (from <= list.size()) {
        size_t comma = list.find(", ", from);
        if (comma == std::string::npos) comma = list.size();
        std::smatch it;
        const std::string piece = list.substr(from, comma - from);
        if (std::regex_match(piece, it, item)) s.leftout[it[1]] = static_cast<uint32_t>(std::stoul(it[2]));
        from = comma + 2;
      }
    } else if (line.find(": the recording is full at ") != std::string::npos) {
      s.full = true;
    }
  }
  return s;
}

// Only the low 16 bits of rate decide: 22050 gives about 1302.08 µs a tick, any other value about
// 651.04 µs.
double tickmicros(uint32_t rate) { return (rate & 0xFFFF) == 22050 ? 500000.0 / 384 : 500000.0 / 768; }

std::vector<std::string> compareroundtrip(const FileView& f, const FileView& g, const Summary& s, int setupevents,
                                          double tick) {
  std::vector<std::string> problems;
  auto problem = [&](const std::string& text) {
    // Stops at eight, so that one early difference does not bury the report under its
    // consequences.
    if (problems.size() < 8) problems.push_back(text);
  };
  auto near = [&](uint64_t a, uint64_t b) {
    // Converted before subtracting, since the unsigned difference would wrap whenever b is the
    // later time. Exactly one tick apart still counts as near.
    return std::fabs(static_cast<double>(a) - static_cast<double>(b)) <= tick;
  };
  if (!f.read) problem("F was not read whole");
  if (!g.read) problem("G was not read whole");
  if (!s.found) problem("no summary");

  // notes: every one of G is one of F
  std::map<uint32_t, std::vector<const SmfNote*>> pool;  // by channel, key and velocity, in start order
  // Key and velocity get 8 bits each below the channel: channel 1, key 60, velocity 64 gives
  // 0x13C40.
  auto keyof = [](const SmfNote& n) { return static_cast<uint32_t>(n.channel) << 16 | n.key << 8 | n.velocity; };
  size_t fnotes = 0;
  for (const SmfNote& n : f.notes) {
    if (n.key > 127 || n.velocity > 127) continue;
    pool[keyof(n)].push_back(&n);
    fnotes++;
  }
  size_t cut = 0;
  size_t matched = 0;
  for (const SmfNote& n : g.notes) {
    std::vector<const SmfNote*>& candidates = pool[keyof(n)];
    // Takes the earliest fitting note of F. An end that comes too early is accepted only when the
    // recording is full.
    auto it = std::find_if(candidates.begin(), candidates.end(), [&](const SmfNote* c) {
      return near(c->startmicros, n.startmicros) &&
             (near(c->endmicros, n.endmicros) || (s.full && n.endmicros < c->endmicros));
    });
    if (it == candidates.end()) {
      char text[128];
      std::snprintf(text, sizeof text, "note of G not in F: channel %d key %d velocity %d at %llu..%llu µs", n.channel,
                    n.key, n.velocity, static_cast<unsigned long long>(n.startmicros),
                    static_cast<unsigned long long>(n.endmicros));
      problem(text);
      continue;
    }
    if (!near((*it)->endmicros, n.endmicros)) cut++;
    // Each note of F can be claimed once, so two equal notes in G need two in F, and matched never
    // exceeds fnotes.
    candidates.erase(it);
    matched++;
  }
  if (g.notes.size() != s.notes)
    problem(std::to_string(g.notes.size()) + " notes in G, the summary says " + std::to_string(s.notes));
  const size_t missing = fnotes - matched;
  const uint32_t counted = s.count("fourth held notes") + s.count("notes on a key held by another track") +
                           s.count("notes after the recording is full");
  if (missing != counted)
    problem(std::to_string(missing) + " notes of F not in G, the summary counts " + std::to_string(counted));
  // Not a test for equality: a note shortened by a tick or less passes as near and is missing from
  // cut, though the summary may count it.
  if (cut > s.count("notes cut short when it is full"))
    problem(std::to_string(cut) + " notes end early, the summary counts " +
            std::to_string(s.count("notes cut short when it is full")));

  // programs, controllers and pitch bends per channel: G's are F's, up to
  // where the recording is full
  std::map<int, std::vector<const FileView::Value*>> fv, gv;
  for (const FileView::Value& v : f.values) fv[v.channel].push_back(&v);
  uint32_t kinds[3] = {0, 0, 0};
  for (size_t i = 0; i < g.values.size(); i++) {
    // The set-up block is recognised by position alone; it enters neither the channel lists nor
    // kinds.
    if (static_cast<int>(i) < setupevents) continue;
    const FileView::Value& v = g.values[i];
    gv[v.channel].push_back(&v);
    kinds[v.kind == 'p' ? 0 : v.kind == 'c' ? 1 : 2]++;
  }
  if (static_cast<int>(g.values.size()) < setupevents) problem("G has no whole set-up block");
  size_t short_ = 0;
  for (int ch = 0; ch < 16; ch++) {
    const auto& a = fv[ch];
    const auto& b = gv[ch];
    // Keeps a[i] in range below and the subtraction for short_ from wrapping.
    if (b.size() > a.size()) {
      problem("channel " + std::to_string(ch) + ": more values in G than in F");
      continue;
    }
    // G's values must be the beginning of F's list for the channel, with no gaps. One lost event
    // shifts all later ones, hence the break after the first difference.
    for (size_t i = 0; i < b.size(); i++) {
      if (a[i]->kind != b[i]->kind || a[i]->number != b[i]->number || a[i]->value != b[i]->value ||
          !near(a[i]->micros, b[i]->micros)) {
        char text[160];
        std::snprintf(text, sizeof text, "channel %d value %zu: F has %c %d %d at %llu µs, G %c %d %d at %llu µs", ch,
                      i, a[i]->kind, a[i]->number, a[i]->value, static_cast<unsigned long long>(a[i]->micros),
                      b[i]->kind, b[i]->number, b[i]->value, static_cast<unsigned long long>(b[i]->micros));
        problem(text);
        break;
      }
    }
    short_ += a.size() - b.size();
  }
  if (short_ != s.count("other events after it is full"))
    problem(std::to_string(short_) + " values of F not in G, the summary counts " +
            std::to_string(s.count("other events after it is full")));
  if (kinds[0] != s.programs || kinds[1] != s.controllers || kinds[2] != s.pitchbends)
    problem("G's programs, controllers and pitch bends differ from the summary's counts");

  // Goes through F's names only; reasons that just the summary knows, such as fourth held notes,
  // were checked above.
  for (const auto& [name, n] : f.leftout)
    if (s.count(name) != n)
      problem("F has " + std::to_string(n) + " " + name + ", the summary counts " + std::to_string(s.count(name)));
  // A full recording may stop before F does, so the ends are compared only otherwise.
  if (!s.full && !near(f.endmicros, g.endmicros))
    problem("G ends at " + std::to_string(g.endmicros) + " µs, F at " + std::to_string(f.endmicros) + " µs");
  return problems;
}
