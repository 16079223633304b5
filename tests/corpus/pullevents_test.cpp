// The pulled events of every corpus file, damaged ones included, are the
// pushed ones: the same events, values, bytes, times and problems as the
// adaptor over the merged reader gives them in one walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <notaflux/smfevent.h>
#include <notaflux/smfevents.h>
#include <notaflux/smfmergedreader.h>
#include <notaflux/smftempomap.h>

#include "hex.h"
#include "sampling.h"

namespace fs = std::filesystem;

namespace {

// Turns each event into one line of text through line(), so that two ways of reading a file
// compare as plain string vectors. Pushed gathers its lines and reports from callbacks while
// readfile() walks the file; the pulled side gathers its lines in a range loop. The pushed side
// needs its tempo map read and set before that walk.
const fs::path corpus = NOTAFLUX_CORPUS_DIR;

std::string line(const SmfEvent& e) {
  std::string l = std::string(SmfEvent::name(e.kind)) + " " + std::to_string(e.track) + " " + std::to_string(e.tick) +
                  " " + std::to_string(e.micros) + " " + std::to_string(e.channel);
  for (int i = 0; i < SmfEvent::valuecount(e.kind); ++i) l += " " + std::to_string(e.values[i]);
  // A payload left in the file is written as its position, such as " @120", not as bytes; any
  // other is written in hex, and a null or empty one adds nothing.
  if (SmfEvent::payload(e.kind) == SmfEvent::Payload::infile) l += " @" + std::to_string(e.pos);
  else if (e.data != nullptr && e.length > 0) l += " " + hex(e.data, static_cast<size_t>(e.length));
  if (e.textname != nullptr) l += std::string(" ") + e.textname;
  return l;
}

class Pushed : public SmfEventAdaptor<SmfMergedReader> {
public:
  std::vector<std::string> lines;
  std::vector<std::string> problems;
  void error(const char* text) override { problems.push_back(std::string("error: ") + text); }
  void warning(const char* text) override { problems.push_back(std::string("warning: ") + text); }
  void onevent(const SmfEvent& e) override { lines.push_back(line(e)); }
};

TEST(CorpusPulledEvents, AreThePushedOnes) {
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no MIDI corpus at " << corpus;
  std::vector<fs::path> all;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(corpus))
    if (entry.is_regular_file() && entry.path().extension() != ".md") all.push_back(entry.path());
  // Directory iteration has no defined order; sorting hands sampled() the same sequence for the
  // same tree.
  std::sort(all.begin(), all.end());
  for (const fs::path& path : sampled(all)) {
    SCOPED_TRACE(path.string());
    Pushed pushed;
    pushed.ignore(SmfEvent::Kind::progress);
    SmfTempoMap map;
    if (pushed.openpath(path.c_str()) == 0) continue;  // the pull's own case (see the reader tests)
    map.read(pushed.file());
    pushed.settempomap(&map);
    pushed.readfile();

    SmfEvents pulled(path.c_str());
    std::vector<std::string> lines;
    for (const SmfEvent& e : pulled) lines.push_back(line(e));
    EXPECT_EQ(lines, pushed.lines);
    EXPECT_EQ(pulled.problems(), pushed.problems);
    // rfind with position 0 matches only at the start, so a warning whose text mentions an error
    // does not count as one.
    const bool errors = std::any_of(pushed.problems.begin(), pushed.problems.end(),
                                    [](const std::string& p) { return p.rfind("error", 0) == 0; });
    EXPECT_EQ(pulled.ok(), !errors);
  }
}

}  // namespace
