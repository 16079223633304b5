/*
 * Turns an already gathered summary into JSON text by appending to one Line, which printinfojson
 * takes from the output and finishes with endline. The helpers share that line and keep no state
 * of their own, so the order of the calls is the order of the keys. Brackets and commas have to
 * balance across functions: counts writes a whole object, signatures a whole array with its key,
 * and place only members inside an object its caller has opened.
 */
#include "infojson.h"

#include <notaflux/names.h>

using notaflux::SmfSummary;
using notaflux::SmfTempoMap;

namespace {

// The comma comes first, so this can't write the first member of an object; those are put by hand
// after the brace. The name is not escaped.
Line& key(Line& line, const char* name) { return line.put(",\"").put(name).put("\":"); }

// Splits whole milliseconds from the remaining microseconds: 1234567 becomes 1234 and 567.
Line& millis(Line& line, uint64_t micros) { return line.millis(micros / 1000, static_cast<uint32_t>(micros % 1000)); }

// "tick", "ms" and, where the file has tracks of their own meaning, "track".
void place(Line& line, const SmfSummary::Place& at) {
  // No comma before the first key: the caller puts one when members precede it.
  line.put("\"tick\":").num(static_cast<long>(at.tick));
  millis(key(line, "ms"), at.micros);
  key(line, "track").num(at.track);
}

// A name as its bytes: UTF-8 where they are, else each byte the character
// of its value, with the encoding said, as smfdump --json writes texts.
void text(Line& line, const char* name, const std::string& bytes) {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const bool utf8 = validutf8(data, bytes.size());
  key(line, name);
  if (utf8) line.jsonutf8(data, bytes.size());
  else line.json(data, bytes.size());
  key(line, "encoding").put(utf8 ? "\"utf-8\"" : "\"latin-1\"");
}

void counts(Line& line, const char* what, long n, const SmfSummary::Counts& c) {
  line.put("{\"").put(what).put("\":").num(n);
  key(line, "events").num(c.events);
  key(line, "notes").num(c.notes);
  // Without a name both "name" and "encoding" are left out, so a track named with an empty string
  // still differs from an unnamed one.
  if (c.named) text(line, "name", c.name);
  line.put('}');
}

// keys chooses how each pair is read: sharps and minor flag, or numerator and denominator. An
// empty list still gives an empty array.
void signatures(Line& line, const char* name, const std::vector<SmfSummary::Signature>& list, bool keys) {
  key(line, name).put('[');
  for (size_t i = 0; i < list.size(); ++i) {
    const SmfSummary::Signature& s = list[i];
    line.put(i ? ",{" : "{");
    if (keys) {
      line.put("\"sharps\":").num(s.first);
      key(line, "minor").num(s.second);
      key(line, "name").json(SmfSummary::keyname(s.first, s.second).c_str());
    } else {
      line.put("\"numerator\":").num(s.first);
      key(line, "denominator").num(s.second);
    }
    line.put(',');
    place(line, s.at);
    line.put('}');
  }
  line.put(']');
}

}  // namespace

void printinfojson(Output& out, const char* file, const SmfSummary& s, const SmfTempoMap& map, int listed) {
  Line& line = out.line();
  line.put("{\"file\":").json(file);
  key(line, "format").num(s.format);
  key(line, "ntracks").num(s.ntracks);
  key(line, "division").num(s.division);
  if (map.smpte()) {
    // The SMPTE rate 29 means 30 frames per second with drop-frame: it gives 30 and true, while 25
    // gives 25 and false.
    key(line, "framespersecond").num(map.framespersecond() == 29 ? 30 : map.framespersecond());
    key(line, "dropframe").put(map.framespersecond() == 29 ? "true" : "false");
    key(line, "ticksperframe").num(map.ticksperframe());
  }
  millis(key(line, "ms"), s.durationmicros);
  key(line, "events").num(s.events);
  key(line, "notes").num(s.notes);
  key(line, "tracks").put('[');
  bool first = true;
  for (const auto& t : s.tracks) {
    if (!first) line.put(',');
    first = false;
    counts(line, "track", t.first, t.second);
  }
  key(line.put(']'), "channels").put('[');
  first = true;
  for (const auto& c : s.channels) {
    if (!first) line.put(',');
    first = false;
    counts(line, "channel", c.first, c.second);
  }
  line.put(']');
  // The first `listed` of each kind, and how many the file holds.
  key(line, "listed").num(listed);
  key(line, "tempocount").num(s.tempocount);
  key(line, "tempos").put('[');
  for (size_t i = 0; i < s.tempos.size(); ++i) {
    line.put(i ? ",{" : "{").put("\"tempo\":").num(static_cast<long>(s.tempos[i].msperbeat)).put(',');
    place(line, s.tempos[i].at);
    line.put('}');
  }
  line.put(']');
  key(line, "timesigcount").num(s.timesigcount);
  signatures(line, "timesigs", s.timesigs, false);
  key(line, "keysigcount").num(s.keysigcount);
  signatures(line, "keysigs", s.keysigs, true);
  key(line, "programs").put('[');
  first = true;
  for (const auto& p : s.programs) {
    line.put(first ? "{" : ",{").put("\"channel\":").num(p.first);
    first = false;
    key(line, "program").num(p.second);
    // The program goes first here, the reverse of the order in the pair.
    key(line, "name").json(notaflux::instrumentname(p.second, p.first));
    line.put('}');
  }
  line.put("]}");
  out.endline();
}
