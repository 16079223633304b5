// Every file of the public MIDI corpus loaded into a score: the score holds
// exactly what a walk of the callback reader delivers (every event, value
// and tick, every error and warning), its notes are the note reader's for
// the files read without an error, and a score written back and loaded
// again is the same score.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <notaflux/smfnotes.h>
#include <notaflux/smfscore.h>
#include <notaflux/smfwriter.h>

#include "hex.h"
#include "sampling.h"
#include "scorediff.h"
#include "tempfile.h"

namespace fs = std::filesystem;

namespace {

const fs::path corpus = NOTAFLUX_CORPUS_DIR;

std::vector<fs::path> corpusfiles() {
  std::vector<fs::path> found;
  std::error_code failed;
  for (fs::recursive_directory_iterator it(corpus, failed), end; !failed && it != end; it.increment(failed))
    if (it->is_regular_file() && it->path().filename() != "README.md" && it->path().extension() != ".md")
      found.push_back(it->path());
  std::sort(found.begin(), found.end());
  return sampled(found);
}

// The events of a score's log without what a written copy may change: the
// tracks' stated lengths, the problems and whether the read was complete.
std::vector<std::string> eventsonly(const std::vector<std::string>& log) {
  std::vector<std::string> events;
  for (const std::string& line : log) {
    if (line.compare(0, 6, "track ") == 0) events.push_back(line.substr(0, line.rfind(' ')));
    else if (line.compare(0, 6, "error ") != 0 && line.compare(0, 8, "warning ") != 0) events.push_back(line);
  }
  return events;
}

TEST(ScoreCorpus, HoldsWhatTheReaderReads) {
  std::vector<fs::path> files = corpusfiles();
  if (files.empty()) GTEST_SKIP() << "no MIDI corpus at " << corpus;
  size_t compared = 0;
  for (const fs::path& file : files) {
    Bytes bytes = readfilebytes(file.string());
    SmfScore score;
    score.load(bytes.data(), bytes.size());
    EXPECT_EQ(scorediff::firstdifference(scorediff::walklog(bytes.data(), bytes.size()), scorediff::scorelog(score)),
              "")
        << file;
    ++compared;
  }
  EXPECT_GT(compared, 700u / corpusstride);
}

SmfNote noteof(const SmfTrack& t, size_t i) {
  const SmfNoteColumns& n = t.notes;
  return SmfNote{t.number,        n.channel[i],     n.key[i],        n.velocity[i],
                 n.starttick[i],  n.endtick[i],     n.startmicros[i], n.endmicros[i]};
}

std::string text(const SmfNote& n) {
  return std::to_string(n.track) + " " + std::to_string(n.channel) + " " + std::to_string(n.key) + " " +
         std::to_string(n.velocity) + " " + std::to_string(n.starttick) + "-" + std::to_string(n.endtick) + " " +
         std::to_string(n.startmicros) + "-" + std::to_string(n.endmicros);
}

TEST(ScoreCorpus, PairsNotesAsTheNoteReader) {
  std::vector<fs::path> files = corpusfiles();
  if (files.empty()) GTEST_SKIP() << "no MIDI corpus at " << corpus;
  size_t compared = 0;
  for (const fs::path& file : files) {
    SmfScore score;
    if (!score.load(file.c_str())) continue;
    score.settimes();
    std::vector<SmfNote> expected;
    if (!readnotes(file.c_str(), &expected)) continue;
    std::vector<SmfNote> notes;
    for (const SmfTrack& t : score.tracks())
      for (size_t i = 0; i < t.notes.size(); ++i) notes.push_back(noteof(t, i));
    std::sort(notes.begin(), notes.end(), notebefore);
    std::vector<std::string> got, want;
    for (const SmfNote& n : notes) got.push_back(text(n));
    for (const SmfNote& n : expected) want.push_back(text(n));
    EXPECT_EQ(scorediff::firstdifference(want, got), "") << file;
    ++compared;
  }
  EXPECT_GT(compared, 50u / corpusstride);
}

TEST(ScoreCorpus, WrittenBackLoadsAsTheSameScore) {
  std::vector<fs::path> files = corpusfiles();
  if (files.empty()) GTEST_SKIP() << "no MIDI corpus at " << corpus;
  TempDir dir;
  size_t compared = 0;
  for (const fs::path& file : files) {
    SmfScore score;
    if (!score.load(file.c_str())) continue;
    std::string copy = dir.path("copy.mid");
    {
      SmfWriter w(copy.c_str());
      score.write(w);
    }
    SmfScore again;
    EXPECT_EQ(again.load(copy.c_str()), 1) << file;
    EXPECT_EQ(scorediff::firstdifference(eventsonly(scorediff::scorelog(score)), eventsonly(scorediff::scorelog(again))),
              "")
        << file;
    ++compared;
  }
  EXPECT_GT(compared, 100u / corpusstride);
}

}  // namespace
