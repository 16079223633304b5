// The summary of one walk (summarize, which times what it lists once the
// walk is over) against the summary of two passes (the tempo map read
// first, then every event timed by it as the walk meets it): equal in every
// figure and every report over the corpus, damaged files included.
#include <gtest/gtest.h>

#include <notaflux/smfsummary.h>
#include <notaflux/smftrackcount.h>

#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "sampling.h"

namespace fs = std::filesystem;

namespace {

const fs::path corpus = NOTAFLUX_CORPUS_DIR;

// Has the signature summarize takes for its reports. The void pointer must be a vector of strings,
// as the cast checks nothing. TwoPasses sends its reports through here too, so both sides get the
// same "kind: text" form and compare as plain strings.
void collect(void* reports, const char* kind, const char* text) {
  static_cast<std::vector<std::string>*>(reports)->push_back(std::string(kind) + ": " + text);
}

// Every figure of a summary, a line each.
std::vector<std::string> figures(const SmfSummary& s) {
  std::vector<std::string> lines;
  auto add = [&](std::string line) { lines.push_back(std::move(line)); };
  // Track 1, tick 96 and 500000 micros give "1@96=500000", so a wrong time shows next to the tick
  // it belongs to.
  auto place = [](const SmfSummary::Place& at) {
    return std::to_string(at.track) + "@" + std::to_string(at.tick) + "=" + std::to_string(at.micros);
  };
  add("header " + std::to_string(s.seenheader) + " " + std::to_string(s.format) + " " + std::to_string(s.ntracks) +
      " " + std::to_string(s.division));
  add("duration " + std::to_string(s.durationmicros));
  add("events " + std::to_string(s.events) + " notes " + std::to_string(s.notes));
  for (const auto& t : s.tracks) {
    add("track " + std::to_string(t.first) + ": " + std::to_string(t.second.events) + " " +
        std::to_string(t.second.notes) + " " + std::to_string(t.second.named) + " " + t.second.name);
  }
  for (const auto& c : s.channels) {
    add("channel " + std::to_string(c.first) + ": " + std::to_string(c.second.events) + " " +
        std::to_string(c.second.notes));
  }
  // The count is written apart from the list below it, so the two summaries must agree on both
  // even if the list holds fewer entries than were counted.
  add("tempos " + std::to_string(s.tempocount));
  for (const auto& t : s.tempos) add("tempo " + place(t.at) + " " + std::to_string(t.msperbeat));
  add("timesigs " + std::to_string(s.timesigcount) + " keysigs " + std::to_string(s.keysigcount));
  for (const auto& t : s.timesigs) add("timesig " + place(t.at) + " " + std::to_string(t.first) + "/" + std::to_string(t.second));
  for (const auto& k : s.keysigs) add("keysig " + place(k.at) + " " + std::to_string(k.first) + " " + std::to_string(k.second));
  for (const auto& p : s.programs) add("program " + std::to_string(p.first) + " " + std::to_string(p.second));
  return lines;
}

// The summary of two passes, with its reports.
class TwoPasses : public SmfEventAdaptor<SmfReader> {
public:
  // Keeps references only, so the summary and the report vector must outlive the reader. Progress
  // and endfile are ignored because the default branch of onevent would otherwise hand them to
  // summary_.add.
  TwoPasses(SmfSummary& s, std::vector<std::string>& reports) : summary_(s), reports_(reports) {
    ignore(SmfEvent::Kind::progress);
    ignore(SmfEvent::Kind::endfile);
    options_ = plaincontrol | keeppauses | lateclock;
  }
  void error(const char* text) override { collect(&reports_, "error", text); }
  void warning(const char* text) override { collect(&reports_, "warning", text); }
  void onevent(const SmfEvent& e) override {
    switch (e.kind) {
      case SmfEvent::Kind::header:
        summary_.header(static_cast<int16_t>(e.values[0]), static_cast<int16_t>(e.values[1]),
                        static_cast<int16_t>(e.values[2]));
        break;
      case SmfEvent::Kind::track:
        summary_.track(static_cast<int16_t>(e.values[0]));
        break;
      // The end of a track passes on its time alone through reach; it does not go to add as the
      // events of the default branch do.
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
  std::vector<std::string>& reports_;
};

TEST(CorpusSummary, OneWalkSumsUpAsTwoPassesDo) {
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no MIDI corpus at " << corpus;
  std::vector<fs::path> all;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(corpus))
    if (entry.is_regular_file() && entry.path().extension() != ".md") all.push_back(entry.path());
  std::sort(all.begin(), all.end());
  size_t timed = 0;
  for (const fs::path& path : sampled(all)) {
    SmfSummary once;
    std::vector<std::string> oncereports;
    int onceresult = summarize(path.c_str(), &once, collect, &oncereports);

    SmfSummary twice;
    std::vector<std::string> twicereports;
    SmfTempoMap map;
    map.read(path.c_str());
    TwoPasses reader(twice, twicereports);
    reader.settempomap(&map);
    reader.open(path.c_str(), nullptr, SmfStream::readwhole);
    int twiceresult = reader.readfile();
    // summarize() tells first of a track count that the file contradicts,
    // and the file is then not read whole
    FILE* file = std::fopen(path.c_str(), "rb");
    SmfTrackCount count = checktrackcount(file, SmfStream::readwhole);
    if (file != nullptr) std::fclose(file);
    if (!count.agrees()) {
      twicereports.insert(twicereports.begin(), "warning: " + count.problem);
      twiceresult = 0;
    }

    EXPECT_EQ(onceresult, twiceresult) << path;
    EXPECT_EQ(oncereports, twicereports) << path;
    EXPECT_EQ(figures(once), figures(twice)) << path;
    timed += once.tempocount > 0 && oncereports.empty();
  }
  // the walk's own tempo map timed many of them
  EXPECT_GT(timed, sampled(all).size() / 4);
}

}  // namespace
