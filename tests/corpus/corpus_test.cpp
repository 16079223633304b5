// Reads every file of the public MIDI corpus held whole in memory (mode 1)
// and through a 1024-byte window (mode 0): no crash, hang or sanitizer
// report, the two reads agree except where the window explains it, and the
// real-world files of drywetmidi/Valid read without an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "modediff.h"
#include "recording.h"
#include "sampling.h"
#include "tempfile.h"

namespace fs = std::filesystem;

namespace {

const fs::path corpus = NOTAFLUX_CORPUS_DIR;
const char* const absent = "absent";

// The corpus folders that hold files, relative to the corpus; a single
// "absent" when there is no corpus, which the tests skip.
std::vector<std::string> corpusfolders() {
  std::set<std::string> folders;
  std::error_code failed;
  for (fs::recursive_directory_iterator it(corpus, failed), end; !failed && it != end; it.increment(failed))
    if (it->is_regular_file()) folders.insert(it->path().parent_path().lexically_relative(corpus).string());
  if (folders.empty()) return {absent};
  return {folders.begin(), folders.end()};
}

// The files of a folder, or of the whole tree below it, in name order.
template <class Iterator>
std::vector<fs::path> files(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const fs::directory_entry& entry : Iterator(folder))
    if (entry.is_regular_file()) found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

// The log of a whole-file read, ending with readfile's result.
std::vector<std::string> readlog(const fs::path& path, int16_t mode) {
  RecordingReader reader(path.c_str(), nullptr, mode);
  int result = reader.readfile();
  reader.log.push_back("readfile " + std::to_string(result));
  return reader.log;
}

std::string firsterror(const std::vector<std::string>& log) {
  for (const std::string& line : log)
    if (modediff::startswith(line, "error ")) return line;
  return "";
}

std::string testname(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param == "." ? "top" : info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

class CorpusFolder : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusFolder, ReadsAlikeHeldWholeAndThroughTheWindow) {
  if (GetParam() == absent) GTEST_SKIP() << "no MIDI corpus at " << corpus;
  for (const fs::path& file : sampled(files<fs::directory_iterator>(corpus / GetParam()))) {
    std::vector<std::string> whole = readlog(file, SmfStream::readwhole);
    std::vector<std::string> windowed = readlog(file, SmfStream::readwindow);
    EXPECT_EQ(modediff::unexplained(whole, windowed, readfilebytes(file.string())), "") << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFolder, ::testing::ValuesIn(corpusfolders()), testname);

TEST(CorpusValid, ReadsWithoutAnError) {
  const fs::path valid = corpus / "drywetmidi" / "Valid";
  if (!fs::is_directory(valid)) GTEST_SKIP() << "no " << valid;
  std::vector<fs::path> valids = files<fs::recursive_directory_iterator>(valid);
  EXPECT_FALSE(valids.empty());
  for (const fs::path& file : valids) {
    for (int16_t mode : {SmfStream::readwindow, SmfStream::readwhole}) {
      std::vector<std::string> log = readlog(file, mode);
      EXPECT_EQ(log.back(), "readfile 1") << file << " mode " << mode;
      EXPECT_EQ(firsterror(log), "") << file << " mode " << mode;
    }
  }
}

// Each of these files ends before what it announces: a track short of its
// events, or the rest of a chunk after the stated tracks. Whatever reads,
// the reader says what it did not take.
TEST(CorpusNotEnoughBytes, EveryFileIsReported) {
  const fs::path folder = corpus / "drywetmidi" / "Invalid" / "Not Enough Bytes";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no " << folder;
  for (const fs::path& file : files<fs::directory_iterator>(folder)) {
    std::vector<std::string> log = readlog(file, SmfStream::readwindow);
    bool reported = std::any_of(log.begin(), log.end(), [](const std::string& line) {
      return modediff::startswith(line, "error ") || modediff::startswith(line, "warning ");
    });
    EXPECT_TRUE(reported) << file;
  }
  std::vector<std::string> lamb = readlog(folder / "74-01-lamb1.mid", SmfStream::readwindow);
  ASSERT_GE(lamb.size(), 3u);
  // 33 tracks end at 84532 of 85249 bytes.
  EXPECT_EQ(std::vector<std::string>(lamb.end() - 3, lamb.end()),
            (std::vector<std::string>{"warning 717 bytes after the stated tracks", "endfile", "readfile 1"}));
}

}  // namespace
