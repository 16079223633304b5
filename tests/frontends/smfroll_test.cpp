// smfroll: where the notes, drums, bars and labels of a known file land in
// the SVG, which notes the options keep, the merged picture of many notes,
// the PNG, the page, and the refusals. How browsers render it is
// tests/browser's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

#ifdef SMFROLL_PATH
const std::string smfroll = SMFROLL_PATH;
#else
const std::string smfroll;
#endif

using Lines = std::vector<std::string>;

Outcome roll(const TempDir& dir, const std::vector<std::string>& args) { return runprogram(smfroll, args, dir.dir()); }

// At 96 ticks a quarter and 500000 microseconds a quarter, 192 ticks are a
// second. Track 1: its name, 3/4 time. Track 2: a violin (channel 1) C4
// from 0 to 0.5 s and C5 from 0.5 to 1 s, the drums' bass drum at 0 and
// 0.5 s, and a bass (channel 2) C3 from 1 to 1.5 s.
std::string knownfile(const TempDir& dir) {
  return midifile(dir, "known.mid", [](CapturingWriter& w) {
    w.header(1, 0, 96);
    w.track();
    w.text(3, 5, "Tempo");
    w.tempo(500000);
    w.timesig(3, 4, 24, 8);
    w.time(288);
    w.endtrack();
    w.track();
    w.text(3, 8, "Str<&>\xE9s");  // markup and a Latin-1 byte
    w.program(0, 40);
    w.noteon(0, 60, 100);
    w.noteon(9, 36, 90);
    w.time(96);
    w.noteoff(0, 60, 0);
    w.noteoff(9, 36, 0);
    w.noteon(0, 72, 80);
    w.noteon(9, 36, 70);
    w.time(96);
    w.noteoff(0, 72, 0);
    w.noteoff(9, 36, 0);
    w.program(1, 33);
    w.noteon(1, 48, 60);
    w.time(96);
    w.noteoff(1, 48, 0);
    w.endtrack();
  });
}

struct Element {
  std::string name;
  std::map<std::string, std::string> attrs;
  std::string text;  // of a text element
};

// The elements of an SVG written as smfroll writes it, one a line.
std::vector<Element> elements(const std::string& svg) {
  std::vector<Element> out;
  std::regex tag("<([a-z]+)((?: [A-Za-z0-9-]+=\"[^\"]*\")*)/?>([^<]*)");
  std::regex attr(" ([A-Za-z0-9-]+)=\"([^\"]*)\"");
  for (std::sregex_iterator it(svg.begin(), svg.end(), tag), end; it != end; ++it) {
    Element e;
    e.name = (*it)[1];
    std::string a = (*it)[2];
    for (std::sregex_iterator at(a.begin(), a.end(), attr); at != end; ++at) e.attrs[(*at)[1]] = (*at)[2];
    e.text = (*it)[3];
    out.push_back(e);
  }
  return out;
}

double number(const Element& e, const char* key) { return std::stod(e.attrs.at(key)); }

const Element* findplot(const std::vector<Element>& all) {
  for (const Element& e : all)
    if (e.name == "svg" && e.attrs.count("id") && e.attrs.at("id") == "plot") return &e;
  return nullptr;
}

class Smfroll : public ::testing::Test {
protected:
  void SetUp() override {
    if (smfroll.empty()) GTEST_SKIP() << "smfroll is not part of this build";
  }
  TempDir dir;
};

// Times along x from the tempo map, keys up y a row each, drums on their
// lane, each note of the page with its key, channel, velocity, times and
// track; the legend names the programs, the title the file and its length.
TEST_F(Smfroll, NotesLandWhereTheirTimesAndKeysSay) {
  std::string midi = knownfile(dir);
  ASSERT_EQ(roll(dir, {midi, "-o", dir.path("known.html"), "--size", "1000x600"}).status, 0);
  std::string page = readfiletext(dir.path("known.html"));
  std::vector<Element> all = elements(page);
  const Element* plot = findplot(all);
  ASSERT_NE(plot, nullptr);
  double width = number(*plot, "width");
  double from = number(*plot, "data-from");
  double to = number(*plot, "data-to");
  int low = std::stoi(plot->attrs.at("data-low"));
  int high = std::stoi(plot->attrs.at("data-high"));
  double keyheight = number(*plot, "data-keyheight");
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, 1.5);
  EXPECT_EQ(low, 48);   // c3, the octave of the lowest key
  EXPECT_EQ(high, 83);  // b5, the octave of the highest
  double row = keyheight / (high - low + 1);
  struct Expected {
    const char* name;
    const char* data;  // key channel velocity start end track
    double start, end;
    int key;
  };
  const Expected notes[] = {
      {"rect", "60 0 100 0.000 0.500 2", 0, 0.5, 60},
      {"rect", "72 0 80 0.500 1.000 2", 0.5, 1, 72},
      {"rect", "48 1 60 1.000 1.500 2", 1, 1.5, 48},
      {"line", "36 9 90 0.000 0.500 2", 0, 0, 36},
      {"line", "36 9 70 0.500 1.000 2", 0.5, 0.5, 36},
  };
  std::vector<const Element*> drawn;
  for (const Element& e : all)
    if (e.attrs.count("data-n")) drawn.push_back(&e);
  ASSERT_EQ(drawn.size(), 5u);
  for (const Expected& n : notes) {
    SCOPED_TRACE(n.data);
    auto it = std::find_if(drawn.begin(), drawn.end(), [&](const Element* e) { return e->attrs.at("data-n") == n.data; });
    ASSERT_NE(it, drawn.end());
    const Element& e = **it;
    EXPECT_EQ(e.name, n.name);
    if (e.name == "rect") {
      EXPECT_EQ(e.attrs.at("class"), std::string("c") + (n.key == 48 ? "1" : "0"));
      EXPECT_NEAR(number(e, "x"), n.start / to * width, 0.06);
      EXPECT_NEAR(number(e, "x") + number(e, "width"), n.end / to * width, 0.11);
      EXPECT_NEAR(number(e, "y"), (high - n.key) * row, 0.6);
      EXPECT_NEAR(number(e, "height"), row, 1.1);
    } else {
      EXPECT_EQ(e.attrs.at("class"), "s9");
      EXPECT_NEAR(number(e, "x1"), n.start / to * width, 0.06);
      EXPECT_EQ(e.attrs.at("x1"), e.attrs.at("x2"));
      // the one drum key fills the lane below the keys
      EXPECT_GT(number(e, "y1"), keyheight);
    }
  }
  std::set<std::string> texts;
  for (const Element& e : all)
    if (e.name == "text") texts.insert(e.text);
  for (const char* t : {"1 Violin", "2 DeepBass", "10 drums: Dr1 (no program change)", "c4", "b5", "c3",
                        "Bass Drum 1", "0.0 s", "1.4 s", "1", "2"})
    EXPECT_TRUE(texts.count(t)) << t;
  // a bar of 3/4 is 1.5 s: bar 2 begins where the roll ends
  EXPECT_TRUE(texts.count("known.mid \xE2\x80\x94 0:01.500"));
  EXPECT_TRUE(texts.count("tracks: 1 Tempo \xC2\xB7 2 Str&lt;&amp;&gt;\xC3\xA9s"));
  EXPECT_NE(page.find("<title>"), std::string::npos);
  EXPECT_NE(page.find("<script>"), std::string::npos);
}

// The picture keeps the notes of the track, the channel and the time
// asked for: a note that sounds into the range is in it, one that ends
// where it begins is not; a drum is in it where it is struck.
struct ChoiceCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<std::string> kept;  // data-n of the notes drawn
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class SmfrollChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(SmfrollChoice, KeepsTheNotesAskedFor) {
  if (smfroll.empty()) GTEST_SKIP() << "smfroll is not part of this build";
  TempDir dir;
  std::vector<std::string> args = {knownfile(dir), "-o", dir.path("roll.html")};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  Outcome run = roll(dir, args);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> kept;
  for (const Element& e : elements(readfiletext(dir.path("roll.html"))))
    if (e.attrs.count("data-n")) kept.push_back(e.attrs.at("data-n"));
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> expected = GetParam().kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(kept, expected);
}

const ChoiceCase choicecases[] = {
    {"Everything", {}, {"60 0 100 0.000 0.500 2", "72 0 80 0.500 1.000 2", "48 1 60 1.000 1.500 2",
                        "36 9 90 0.000 0.500 2", "36 9 70 0.500 1.000 2"}},
    {"OneChannel", {"--channel", "1"}, {"60 0 100 0.000 0.500 2", "72 0 80 0.500 1.000 2"}},
    {"Drums", {"--channel", "10"}, {"36 9 90 0.000 0.500 2", "36 9 70 0.500 1.000 2"}},
    {"TrackWithoutNotes", {"--track", "1"}, {}},
    {"FromTheMiddleOfANote", {"--from", "0.25"}, {"60 0 100 0.000 0.500 2", "72 0 80 0.500 1.000 2",
                                                  "48 1 60 1.000 1.500 2", "36 9 70 0.500 1.000 2"}},
    {"UpToWhereANoteBegins", {"--to", "1"}, {"60 0 100 0.000 0.500 2", "72 0 80 0.500 1.000 2",
                                              "36 9 90 0.000 0.500 2", "36 9 70 0.500 1.000 2"}},
    {"AfterTheEnd", {"--from", "2", "--to", "3"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Options, SmfrollChoice, ::testing::ValuesIn(choicecases),
                         [](const auto& info) { return std::string(info.param.name); });

// Many more notes than are drawn one by one: each key's notes become runs
// at the picture's resolution, where the notes are and nowhere else, and
// the picture of an hour stays small.
TEST_F(Smfroll, ManyNotesAreMergedWhereTheyAre) {
  // 30000 notes of 0.1 s, one every 0.12 s: C4 for the first half hour,
  // E4 for the second.
  std::string midi = midifile(dir, "hour.mid", [](CapturingWriter& w) {
    w.header(0, 0, 96);
    w.track();
    for (int i = 0; i < 30000; ++i) {
      int16_t key = i < 15000 ? 60 : 64;
      w.noteon(0, key, 100);
      w.time(19);
      w.noteoff(0, key, 0);
      w.time(4);
    }
  });
  ASSERT_EQ(roll(dir, {midi, "-o", dir.path("hour.html")}).status, 0);
  std::string page = readfiletext(dir.path("hour.html"));
  EXPECT_LT(page.size(), 500000u);
  EXPECT_NE(page.find("<!-- 30000 notes, drawn merged"), std::string::npos);
  std::vector<Element> all = elements(page);
  const Element* plot = findplot(all);
  ASSERT_NE(plot, nullptr);
  double width = number(*plot, "width");
  int high = std::stoi(plot->attrs.at("data-high"));
  double row = number(*plot, "data-keyheight") / (high - std::stoi(plot->attrs.at("data-low")) + 1);
  double half = 15000 * 23.0 / 192 / number(*plot, "data-to") * width;
  std::map<int, std::pair<double, double>> extent;  // key: first and last pixel covered
  for (const Element& e : all) {
    if (!e.attrs.count("data-r")) continue;
    EXPECT_EQ(e.attrs.at("class"), "c0");
    int key = high - static_cast<int>(std::lround((number(e, "y") - 0.5) / row));
    auto& x = extent.emplace(key, std::make_pair(1e9, -1e9)).first->second;
    x.first = std::min(x.first, number(e, "x"));
    x.second = std::max(x.second, number(e, "x") + number(e, "width"));
  }
  ASSERT_EQ(extent.size(), 2u);
  EXPECT_NEAR(extent[60].first, 0, 0.1);
  EXPECT_NEAR(extent[60].second, half, 1.5);
  EXPECT_NEAR(extent[64].first, half, 1.5);
  EXPECT_NEAR(extent[64].second, width, 1.5);
}

TEST_F(Smfroll, PngIsTheSvgRenderedBySizeAsked) {
  if (access("/usr/bin/rsvg-convert", X_OK) != 0) GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
  Outcome run = roll(dir, {knownfile(dir), "-o", dir.path("known.png"), "--size", "640x400"});
  ASSERT_EQ(run.status, 0) << run.err;
  Bytes png = readfilebytes(dir.path("known.png"));
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(hex(Bytes(png.begin(), png.begin() + 16)), "89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52");  // signature, IHDR
  EXPECT_EQ(hex(Bytes(png.begin() + 16, png.begin() + 24)), "00 00 02 80 00 00 01 90");  // 640 x 400
}

TEST_F(Smfroll, SvgGoesToStandardOutputAndFormatOverridesTheName) {
  std::string midi = knownfile(dir);
  Outcome out = roll(dir, {midi});
  ASSERT_EQ(out.status, 0);
  EXPECT_EQ(out.out.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"720\"", 0), 0u);
  EXPECT_EQ(out.out.find("data-n="), std::string::npos);  // hover data is the page's
  ASSERT_EQ(roll(dir, {midi, "--format", "html", "-o", dir.path("page.svg")}).status, 0);
  EXPECT_EQ(readfiletext(dir.path("page.svg")).rfind("<!DOCTYPE html>", 0), 0u);
}

// A file that cannot be read whole gets no picture.
TEST_F(Smfroll, UnreadableFileGetsNoPicture) {
  std::string bad = dir.file("bad.mid", unhex("4D 54 68 64 00 00 00 06 00 00 00 01 00 60"  // MThd, format 0, 1 track
                                              "4D 54 72 6B 00 00 00 04 00 F1 00 00"));     // MTrk: status F1
  Outcome run = roll(dir, {bad, "-o", dir.path("bad.svg")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, bad + ": error: unexpected command byte F1\n");
  EXPECT_FALSE(fileexists(dir.path("bad.svg")));
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* error;  // the first line on stderr
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class SmfrollUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(SmfrollUsage, IsRefusedWithStatus2) {
  if (smfroll.empty()) GTEST_SKIP() << "smfroll is not part of this build";
  TempDir dir;
  Outcome run = roll(dir, GetParam().args);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errlines().at(0), GetParam().error);
}

const UsageCase usagecases[] = {
    {"NoFile", {}, "smfroll: no file given"},
    {"TwoFiles", {"a.mid", "b.mid"}, "smfroll: more than one file: b.mid"},
    {"UnknownOption", {"--fast", "a.mid"}, "smfroll: unknown option --fast"},
    {"BadSize", {"--size", "100x100", "a.mid"}, "smfroll: bad --size (WxH, 200x150 to 20000x20000): 100x100"},
    {"BadChannel", {"--channel", "17", "a.mid"}, "smfroll: bad --channel (1..16): 17"},
    {"BadTrack", {"--track", "0", "a.mid"}, "smfroll: bad --track (1, 2, ...): 0"},
    {"BadFrom", {"--from", "soon", "a.mid"}, "smfroll: bad --from (seconds): soon"},
    {"ToBeforeFrom", {"--from", "3", "--to", "2", "a.mid"}, "smfroll: --to must be after --from"},
    {"BadFormat", {"--format", "gif", "a.mid"}, "smfroll: bad --format (svg, png or html): gif"},
};

INSTANTIATE_TEST_SUITE_P(Arguments, SmfrollUsage, ::testing::ValuesIn(usagecases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
