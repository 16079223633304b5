// A score and a walk of the callback reader over the same bytes, as two
// logs that must be equal line for line: the header, each track's frame,
// every event with its track and tick in file order, every error and
// warning with its track and tick, and whether the read came to its end.
// The reader reads through its 1024-byte window (mode 0) with keeppauses
// and plainsysex (every system-exclusive message as its bytes); events
// whose data stayed in the file are read back from it, and logged as the
// score keeps them (a text type as a text, any other type as a meta event).
// The status byte of a system-exclusive event is no callback argument and
// is left out of both logs.
#ifndef NOTAFLUX_FUZZ_SCOREDIFF_H
#define NOTAFLUX_FUZZ_SCOREDIFF_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <notaflux/smfreader.h>
#include <notaflux/smfscore.h>

namespace scorediff {

inline std::string hexbytes(const uint8_t* data, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += ' ';
    s += digits[data[i] >> 4];
    s += digits[data[i] & 15];
  }
  return s;
}

inline std::string numbers(std::initializer_list<long> values) {
  std::string s;
  for (long v : values) s += " " + std::to_string(v);
  return s;
}

class WalkLog : public notaflux::SmfReader {
public:
  std::vector<std::string> log;

  WalkLog() : SmfReader() {}
  int read(const uint8_t* data, size_t size) {
    openmemory(data, size, readwindow);
    options_ = keeppauses | plainsysex;
    int ok = readfile();
    log.push_back(ok ? "complete" : "incomplete");
    return ok;
  }

  void error(const char* text) override { log.push_back(problem("error", text)); }
  void warning(const char* text) override { log.push_back(problem("warning", text)); }

  void header(int16_t format, int16_t ntracks, int16_t division) override {
    log.push_back("header" + numbers({format, ntracks, division}));
  }
  void track(int16_t n, int32_t length, int16_t) override {
    log.push_back("track" + numbers({n, static_cast<long>(static_cast<uint32_t>(length))}));
  }
  void endtrack(int16_t n) override { log.push_back("endtrack" + numbers({n})); }
  void noteon(int16_t c, int16_t k, int16_t v) override { add("noteon" + numbers({c, k, v})); }
  void noteoff(int16_t c, int16_t k, int16_t v) override { add("noteoff" + numbers({c, k, v})); }
  void polyaftertouch(int16_t c, int16_t k, int16_t v) override { add("keypressure" + numbers({c, k, v})); }
  void control(int16_t c, int16_t n, int16_t v) override { add("control" + numbers({c, n, v})); }
  void program(int16_t c, int16_t p) override { add("program" + numbers({c, p})); }
  void aftertouch(int16_t c, int16_t p) override { add("pressure" + numbers({c, p})); }
  void pitchbend(int16_t c, int16_t v) override {
    add("bend" + numbers({c, static_cast<long>(static_cast<uint16_t>(v))}));
  }
  void tempo(int32_t t) override { add("tempo" + numbers({static_cast<long>(static_cast<uint32_t>(t))})); }
  void timesig(int16_t n, int16_t d, int16_t c, int16_t b) override { add("timesig" + numbers({n, d, c, b})); }
  void keysig(int16_t s, int16_t m) override { add("keysig" + numbers({s, m})); }
  void text(int16_t type, int16_t length, const char*, const uint8_t* data) override {
    add("text" + numbers({type}) + hexbytes(data, static_cast<uint16_t>(length)));
  }
  void meta(int16_t type, int16_t length, const uint8_t* data) override {
    add("meta" + numbers({type}) + hexbytes(data, static_cast<uint16_t>(length)));
  }
  void filemeta(int16_t type, FILE* file, int32_t pos, int32_t length) override {
    std::vector<uint8_t> data = fromfile(file, pos, length);
    add((type >= 1 && type <= 15 ? "text" : "meta") + numbers({type}) + hexbytes(data.data(), data.size()));
  }
  void seqnumber(int16_t n) override {
    uint8_t d[2] = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    add("meta 0" + hexbytes(d, 2));
  }
  void channelprefix(int16_t c) override {
    uint8_t d = static_cast<uint8_t>(c);
    add("meta 32" + hexbytes(&d, 1));
  }
  void port(int16_t p) override {
    uint8_t d = static_cast<uint8_t>(p);
    add("meta 33" + hexbytes(&d, 1));
  }
  void smpteoffset(int16_t rate, int16_t h, int16_t m, int16_t s, int16_t f, int16_t sf) override {
    uint8_t d[5] = {static_cast<uint8_t>(rate << 5 | h), static_cast<uint8_t>(m), static_cast<uint8_t>(s),
                    static_cast<uint8_t>(f), static_cast<uint8_t>(sf)};
    add("meta 84" + hexbytes(d, 5));
  }
  void endoftrack() override { add("endoftrack"); }
  void sysex(int16_t length, const uint8_t* data) override {
    add("sysex" + hexbytes(data, static_cast<uint16_t>(length)));
  }
  void filesysex(FILE* file, int32_t pos, int32_t length) override {
    std::vector<uint8_t> data = fromfile(file, pos, length);
    add("sysex" + hexbytes(data.data(), data.size()));
  }
  // The sum of two data bytes, which may be above 127.
  void songposition(int16_t p) override { add("songposition" + numbers({static_cast<uint16_t>(p)})); }
  void songselect(uint8_t s) override { add("songselect" + numbers({s})); }
  void tunerequest() override { add("system 246"); }
  void timingclock() override { add("system 248"); }
  void songstart() override { add("system 250"); }
  void songcontinue() override { add("system 251"); }
  void songstop() override { add("system 252"); }
  void activesensing() override { add("system 254"); }

private:
  std::string problem(const char* kind, const char* text) const {
    return std::string(kind) + numbers({curtrack_, static_cast<long>(curticks_)}) + " " + text;
  }
  void add(const std::string& what) {
    log.push_back(numbers({curtrack_, static_cast<long>(curticks_)}).substr(1) + " " + what);
  }
  static std::vector<uint8_t> fromfile(FILE* file, int32_t pos, int32_t length) {
    std::vector<uint8_t> data(static_cast<size_t>(length > 0 ? length : 0));
    if (std::fseek(file, pos, SEEK_SET) != 0 || std::fread(data.data(), 1, data.size(), file) != data.size())
      data.clear();
    return data;
  }
};

// The score's log in the walk's terms. Problems and events interleave in
// the walk but are kept apart in the score, so both logs put the problems
// of each stretch between two frame lines (header, track, endtrack, the
// end)
// ahead of its events.
inline std::vector<std::string> scorelog(const notaflux::SmfScore& score) {
  using notaflux::SmfTrack;
  std::vector<std::string> log;
  const std::vector<notaflux::SmfProblem>& problems = score.problems();
  size_t next = 0;
  auto problemsof = [&](int16_t track, bool all) {
    while (next < problems.size() && (all || problems[next].track == track)) {
      const notaflux::SmfProblem& p = problems[next++];
      log.push_back(std::string(p.error ? "error" : "warning") + numbers({p.track, static_cast<long>(p.tick)}) +
                    " " + p.text);
    }
  };
  problemsof(0, false);
  if (score.found()) log.push_back("header" + numbers({score.format(), score.ntracks(), score.division()}));
  for (const SmfTrack& t : score.tracks()) {
    log.push_back("track" + numbers({t.number, static_cast<long>(t.length)}));
    std::vector<std::string> events(t.events);
    auto at = [&](uint32_t order, uint32_t tick, const std::string& what) {
      if (order < events.size()) events[order] = numbers({t.number, static_cast<long>(tick)}).substr(1) + " " + what;
    };
    const notaflux::SmfNoteColumns& n = t.notes;
    for (size_t i = 0; i < n.size(); ++i) {
      at(n.startorder[i], n.starttick[i], "noteon" + numbers({n.channel[i], n.key[i], n.velocity[i]}));
      if (n.offvelocity[i] >= 0)
        at(n.endorder[i], n.endtick[i], "noteoff" + numbers({n.channel[i], n.key[i], n.offvelocity[i]}));
    }
    auto channels = [&](const notaflux::SmfChannelColumns& c, const char* name, int values) {
      for (size_t i = 0; i < c.size(); ++i)
        at(c.order[i], c.tick[i],
           name + (values == 2 ? numbers({c.channel[i], c.first[i], c.second[i]}) : numbers({c.channel[i], c.first[i]})));
    };
    channels(t.offs, "noteoff", 2);
    channels(t.controls, "control", 2);
    channels(t.programs, "program", 1);
    channels(t.pressures, "pressure", 1);
    channels(t.keypressures, "keypressure", 2);
    for (size_t i = 0; i < t.bends.size(); ++i)
      at(t.bends.order[i], t.bends.tick[i], "bend" + numbers({t.bends.channel[i], t.bends.value[i]}));
    for (size_t i = 0; i < t.tempos.size(); ++i)
      at(t.tempos.order[i], t.tempos.tick[i], "tempo" + numbers({static_cast<long>(t.tempos.msperbeat[i])}));
    const notaflux::SmfTimesigColumns& ts = t.timesigs;
    for (size_t i = 0; i < ts.size(); ++i)
      at(ts.order[i], ts.tick[i],
         "timesig" + numbers({ts.numerator[i], ts.denominator(i), ts.clocks[i], ts.notated32nds[i]}));
    for (size_t i = 0; i < t.keysigs.size(); ++i)
      at(t.keysigs.order[i], t.keysigs.tick[i], "keysig" + numbers({t.keysigs.sharps[i], t.keysigs.minor[i]}));
    auto bytes = [&](const notaflux::SmfByteColumns& c, const char* name, bool typed) {
      for (size_t i = 0; i < c.size(); ++i)
        at(c.order[i], c.tick[i], name + (typed ? numbers({c.kind[i]}) : "") + hexbytes(t.data(c, i), c.length[i]));
    };
    bytes(t.texts, "text", true);
    bytes(t.metas, "meta", true);
    bytes(t.sysex, "sysex", false);
    const notaflux::SmfByteColumns& s = t.systems;
    for (size_t i = 0; i < s.size(); ++i) {
      const uint8_t* d = t.data(s, i);
      std::string what = s.kind[i] == 0xF2   ? "songposition" + numbers({d[0] + 128 * d[1]})
                         : s.kind[i] == 0xF3 ? "songselect" + numbers({d[0]})
                                             : "system" + numbers({s.kind[i]});
      at(s.order[i], s.tick[i], what);
    }
    for (size_t i = 0; i < t.ends.size(); ++i) at(t.ends.order[i], t.ends.tick[i], "endoftrack");
    problemsof(t.number, false);
    for (const std::string& e : events) log.push_back(e.empty() ? "(missing event)" : e);
    if (t.complete) log.push_back("endtrack" + numbers({t.number}));
  }
  problemsof(0, true);
  log.push_back(score.complete() ? "complete" : "incomplete");
  return log;
}

// The walk's log in the same arrangement (the order among the problems
// and among the events is kept).
inline std::vector<std::string> walklog(const uint8_t* data, size_t size) {
  WalkLog walk;
  walk.read(data, size);
  std::vector<std::string> out, held;
  auto flush = [&]() {
    out.insert(out.end(), held.begin(), held.end());
    held.clear();
  };
  std::vector<std::string> problems;
  for (const std::string& line : walk.log) {
    bool isproblem = line.compare(0, 6, "error ") == 0 || line.compare(0, 8, "warning ") == 0;
    bool frame = line.compare(0, 7, "header ") == 0 || line.compare(0, 6, "track ") == 0 || line.compare(0, 9, "endtrack ") == 0 || line == "complete" ||
                 line == "incomplete";
    if (frame) {
      out.insert(out.end(), problems.begin(), problems.end());
      problems.clear();
      flush();
      out.push_back(line);
    } else if (isproblem) {
      problems.push_back(line);
    } else {
      held.push_back(line);
    }
  }
  out.insert(out.end(), problems.begin(), problems.end());
  flush();
  return out;
}

// The first line where the two logs part, or "" when they agree.
inline std::string firstdifference(const std::vector<std::string>& walk, const std::vector<std::string>& score) {
  size_t n = std::min(walk.size(), score.size());
  for (size_t i = 0; i < n; ++i)
    if (walk[i] != score[i]) return "line " + std::to_string(i) + ": reader \"" + walk[i] + "\", score \"" + score[i] + "\"";
  if (walk.size() != score.size())
    return "reader " + std::to_string(walk.size()) + " lines, score " + std::to_string(score.size());
  return "";
}

}  // namespace scorediff

#endif
