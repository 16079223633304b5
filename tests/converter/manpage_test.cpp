// vexolan's hand-written manual page: groff renders it without a warning,
// and it shows the command line and every message the program prints, in
// the program's own words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runprogram.h"
#include "tempfile.h"

namespace {

// Runs of blanks and line ends as one blank, so that a phrase can be found
// however the page's lines were filled.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

class ManualPage : public ::testing::Test {
protected:
  void SetUp() override {
    const Outcome found = runprogram("/bin/sh", {"-c", "command -v groff"}, dir.dir());
    if (found.status != 0 || found.out.empty()) GTEST_SKIP() << "groff is not installed: the manual page is not rendered";
    groff = found.out.substr(0, found.out.find('\n'));
  }
  // The page as text, unhyphenated, on long lines, without bold or
  // underlining.
  Outcome render(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> args = {"-man", "-Tutf8", "-rHY=0", "-rLL=200n", "-P-cbou"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(VEXOLAN_MANPAGE);
    return runprogram(groff, args, dir.dir());
  }
  TempDir dir;
  std::string groff;
};

TEST_F(ManualPage, RendersWithoutWarnings) {
  const Outcome checked = render({"-ww", "-z"});
  EXPECT_EQ(checked.status, 0);
  EXPECT_EQ(checked.err, "");
  const Outcome page = render();
  EXPECT_EQ(page.status, 0);
  EXPECT_EQ(page.err, "");
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "DIAGNOSTICS", "SEE ALSO"})
    EXPECT_NE(page.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
}

TEST_F(ManualPage, ShowsTheCommandLineAndEveryMessageInTheProgramsWords) {
  const std::string page = squeezed(render().out);
  // what the program itself prints: its usage text and version
  const Outcome usage = runprogram(VEXOLAN_PATH, {}, dir.dir());
  const Outcome same = runprogram(VEXOLAN_PATH, {"a.wav", "a.wav"}, dir.dir());
  const Outcome version = runprogram(VEXOLAN_PATH, {"-version"}, dir.dir());
  std::vector<std::string> phrases = {"vexolan [-version] input.wav output.mid", "-version", "-ver", "invalid option",
                                      "is not a WAVE file", "out of memory", "error: write error (maybe disk full)",
                                      "the recording ends where its data chunk does (", "bytes), before the chunk \"",
                                      "the recording is cut short ("};
  for (const std::string& line : usage.lines()) phrases.push_back(line);
  phrases.push_back(same.err.substr(0, same.err.size() - 1));
  ASSERT_EQ(version.err.rfind("vexolan version ", 0), 0u);
  phrases.push_back("vexolan " + version.err.substr(16, version.err.find(' ', 16) - 16));  // "vexolan 1.2"
  for (const std::string& phrase : phrases) EXPECT_NE(page.find(squeezed(phrase)), std::string::npos) << phrase;
}

}  // namespace
