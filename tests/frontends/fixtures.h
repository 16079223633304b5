// Shared pieces of the front-end tests: the programs' paths, MIDI files
// written with the library's writer, and JSON Lines output taken apart.
#ifndef NOTAFLUX_TEST_FRONTENDS_FIXTURES_H
#define NOTAFLUX_TEST_FRONTENDS_FIXTURES_H

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "hex.h"
#include "json.h"
#include "runprogram.h"
#include "tempfile.h"
#include "writercapture.h"

extern const std::string smfdump;
extern const std::string smfcopy;

// Writes a file with the writer and returns its path in dir.
std::string midifile(const TempDir& dir, const std::string& name, const std::function<void(CapturingWriter&)>& body);

// A format 1 file at 96 ticks per quarter: a tempo track (track name,
// tempo 500000, 3/4, tempo 250000 at tick 96, end at 192) and a note track
// on channels 0 and 9 (programs, notes, pitch bend, volume; end at 144).
std::string songfile(const TempDir& dir);

// Every line parsed as a JSON object; a line that is not valid JSON fails
// the running test.
std::vector<JsonObject> jsonlines(const Outcome& run);

// Members of an object, or "" / -999999 when missing.
std::string jtext(const JsonObject& o, const std::string& key);
long jnum(const JsonObject& o, const std::string& key);

// Runs smfdump / smfcopy with the arguments, in dir.
Outcome dump(const TempDir& dir, const std::vector<std::string>& args);
Outcome copy(const TempDir& dir, const std::vector<std::string>& args);

// Runs a shell script in dir, with smfcopy as $1 and args as $2, $3...
Outcome shell(const TempDir& dir, const std::string& script, const std::vector<std::string>& args);

// A format 1 file of a tempo track and a note track of about size bytes,
// notes and controllers on every channel.
std::string largefile(const TempDir& dir, const std::string& name, int32_t size);

// The names in a folder, but . and ..
std::set<std::string> names(const std::string& folder);
// A file's permission bits (set-ID bits included), 0 when it is not there.
unsigned filemode(const std::string& path);

#endif
