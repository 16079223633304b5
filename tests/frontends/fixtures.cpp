/*
 * Builds MIDI files by running a callback on a capturing writer, runs the command-line programs
 * with the test's directory, and takes their output apart. songfile and largefile both go through
 * midifile; dump, copy and shell all end in runprogram, whose Outcome jsonlines turns into objects
 * for jtext and jnum.
 */
#include "fixtures.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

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
    // Velocity 0 makes this a note-off: note 60 lasts from tick 0 to 96, note 36 until 144.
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
    // The failure does not stop the loop, and the object is still added, so indexes keep matching
    // the output's lines.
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
  // A member of another kind counts as missing too; a fraction is cut off, 1.9 giving 1.
  return it == o.end() || it->second.kind != JsonValue::number ? -999999 : static_cast<long>(it->second.value);
}

Outcome dump(const TempDir& dir, const std::vector<std::string>& args) { return runprogram(smfdump, args, dir.dir()); }
Outcome copy(const TempDir& dir, const std::vector<std::string>& args) { return runprogram(smfcopy, args, dir.dir()); }

// Runs a shell script in dir, with smfcopy as $1 and args as $2, $3...
Outcome shell(const TempDir& dir, const std::string& script, const std::vector<std::string>& args) {
  // After -c and the script, sh takes the next word as $0, so the filler "sh" is what puts smfcopy
  // at $1.
  std::vector<std::string> all = {"-c", script, "sh", smfcopy};
  all.insert(all.end(), args.begin(), args.end());
  return runprogram("/bin/sh", all, dir.dir());
}

// A format 1 file of a tempo track and a note track of about size bytes,
// notes and controllers on every channel.
std::string largefile(const TempDir& dir, const std::string& name, int32_t size) {
  return midifile(dir, name, [size](CapturingWriter& w) {
    w.header(1, 0, 96);
    w.track();
    w.tempo(400000);
    w.track();
    for (int32_t i = 0; w.getpos() < size; ++i) {
      w.time(static_cast<uint32_t>(i % 7));
      // Velocity starts at 1 because 0 would mean note-off. For i = 65: delta 2, channel 1, note
      // 35, velocity 66, then controller 7 at 65.
      w.noteon(static_cast<int16_t>(i % 16), static_cast<int16_t>(30 + i % 60), static_cast<int16_t>(1 + i % 100));
      if (i % 5 == 0) w.control(static_cast<int16_t>(i % 16), 7, static_cast<int16_t>(i % 128));
    }
  });
}

std::set<std::string> names(const std::string& folder) {
  std::set<std::string> found;
  // A folder that cannot be opened gives an empty set, just like an empty one.
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") found.insert(name);
    }
    closedir(d);
  }
  return found;
}

unsigned filemode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}
