#include "fixtures.h"

#include <gtest/gtest.h>

const std::string smfdump = SMFDUMP_PATH;
const std::string smfcopy = SMFCOPY_PATH;

std::string midifile(const TempDir& dir, const std::string& name, const std::function<void(CapturingWriter&)>& body) {
  return dir.file(name, written(body));
}

std::string songfile(const TempDir& dir) {
  return midifile(dir, "song.mid", [](CapturingWriter& w) {
    w.header(1, 0, 96);
    w.track();
    w.text(3, 5, "Tempo");
    w.tempo(500000);
    w.timesig(3, 4, 24, 8);
    w.time(96);
    w.tempo(250000);
    w.time(96);
    w.endtrack();
    w.track();
    w.program(0, 0);
    w.noteon(0, 60, 100);
    w.program(9, 0);
    w.noteon(9, 36, 90);
    w.time(96);
    w.noteon(0, 60, 0);
    w.time(48);
    w.noteon(9, 36, 0);
    w.pitchbend(0, 8192);
    w.volume(0, 100);
    w.endtrack();
  });
}

std::vector<JsonObject> jsonlines(const Outcome& run) {
  std::vector<JsonObject> objects;
  for (const std::string& line : run.lines()) {
    JsonObject o;
    std::string why;
    if (!parsejsonobject(line, &o, &why)) ADD_FAILURE() << "not JSON (" << why << "): " << line;
    objects.push_back(o);
  }
  return objects;
}

std::string jtext(const JsonObject& o, const std::string& key) {
  auto it = o.find(key);
  return it == o.end() ? "" : it->second.text;
}

long jnum(const JsonObject& o, const std::string& key) {
  auto it = o.find(key);
  return it == o.end() || it->second.kind != JsonValue::number ? -999999 : static_cast<long>(it->second.value);
}

Outcome dump(const TempDir& dir, const std::vector<std::string>& args) { return runprogram(smfdump, args, dir.dir()); }
Outcome copy(const TempDir& dir, const std::vector<std::string>& args) { return runprogram(smfcopy, args, dir.dir()); }
