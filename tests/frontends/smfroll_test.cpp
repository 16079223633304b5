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
  // a name of another kind with the kind given, and a name of no extension
  ASSERT_EQ(roll(dir, {midi, "--format", "svg", "-o", dir.path("roll.jpg")}).status, 0);
  EXPECT_EQ(readfiletext(dir.path("roll.jpg")).rfind("<svg ", 0), 0u);
  ASSERT_EQ(roll(dir, {midi, "-o", dir.path("roll")}).status, 0);
  EXPECT_EQ(readfiletext(dir.path("roll")).rfind("<svg ", 0), 0u);
}

// A track the file does not have is a usage error, not an empty roll.
TEST_F(Smfroll, TrackBeyondTheFileIsRefused) {
  std::string midi = knownfile(dir);
  Outcome run = roll(dir, {midi, "--track", "3", "-o", dir.path("roll.svg")});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errlines().at(0), "smfroll: no track 3: " + midi + " has 2 tracks");
  EXPECT_FALSE(fileexists(dir.path("roll.svg")));
  EXPECT_EQ(roll(dir, {midi, "--track", "2", "-o", dir.path("roll.svg")}).status, 0);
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
    // numbers are decimal digits and nothing else, nor too many of them
    {"SizeBeyondAnInt", {"--size", "4294967496x300", "a.mid"},
     "smfroll: bad --size (WxH, 200x150 to 20000x20000): 4294967496x300"},
    {"SizeSigned", {"--size", "+300x300", "a.mid"}, "smfroll: bad --size (WxH, 200x150 to 20000x20000): +300x300"},
    {"SizeBlank", {"--size", "300x 300", "a.mid"}, "smfroll: bad --size (WxH, 200x150 to 20000x20000): 300x 300"},
    {"SizeTrailing", {"--size", "300x300x", "a.mid"}, "smfroll: bad --size (WxH, 200x150 to 20000x20000): 300x300x"},
    {"ToHexadecimal", {"--to", "0x10", "a.mid"}, "smfroll: bad --to (seconds): 0x10"},
    {"ToExponent", {"--to", "1e3", "a.mid"}, "smfroll: bad --to (seconds): 1e3"},
    {"ToInfinite", {"--to", "inf", "a.mid"}, "smfroll: bad --to (seconds): inf"},
    {"FromBlank", {"--from", " 1", "a.mid"}, "smfroll: bad --from (seconds):  1"},
    {"TrackSigned", {"--track", "+2", "a.mid"}, "smfroll: bad --track (1, 2, ...): +2"},
    {"TrackBlank", {"--track", " 2", "a.mid"}, "smfroll: bad --track (1, 2, ...):  2"},
    // the picture's kind by a name that names none
    {"OutputOfNoKind", {"a.mid", "-o", "out.jpg"},
     "smfroll: cannot tell the kind of picture by the name out.jpg (.svg, .png or .html): give --format"},
    {"OutputOfNoKindInAFolder", {"a.mid", "-o", "pics.svg/out.mid"},
     "smfroll: cannot tell the kind of picture by the name pics.svg/out.mid (.svg, .png or .html): give --format"},
};

INSTANTIATE_TEST_SUITE_P(Arguments, SmfrollUsage, ::testing::ValuesIn(usagecases),
                         [](const auto& info) { return std::string(info.param.name); });

// Format 0, division 1, tempo FFFFFF (16.8 s a tick), a note on and off
// in turn after each of sixteen deltas of 0FFFFFFF ticks: 7.2e10 s.
std::string longestfile(const TempDir& dir) {
  std::string track = "00 FF 51 03 FF FF FF";
  for (int i = 0; i < 16; ++i) track += i % 2 == 0 ? " 8F FF FF 7F 90 3C 40" : " 8F FF FF 7F 80 3C 00";
  track += " 00 FF 2F 00";
  return dir.file("longest.mid", unhex("4D 54 68 64 00 00 00 06 00 00 00 01 00 01"  // MThd, format 0, 1 track, division 1
                                       "4D 54 72 6B 00 00 00 7B " + track));
}

// However long the time shown, the time axis has a readable number of
// labels that do not overlap and as many grid lines, and the picture as a
// whole holds elements by its size, not by the file's length.
struct AxisCase {
  const char* name;
  bool longest;  // longestfile, else knownfile
  std::vector<std::string> options;
};

void PrintTo(const AxisCase& c, std::ostream* os) { *os << c.name; }

class SmfrollAxis : public ::testing::TestWithParam<AxisCase> {};

TEST_P(SmfrollAxis, StepGrowsWithTheSpan) {
  if (smfroll.empty()) GTEST_SKIP() << "smfroll is not part of this build";
  TempDir dir;
  std::vector<std::string> args = {GetParam().longest ? longestfile(dir) : knownfile(dir), "-o", dir.path("roll.html")};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  ASSERT_EQ(roll(dir, args).status, 0);
  std::string page = readfiletext(dir.path("roll.html"));
  EXPECT_LT(page.size(), 1000000u);
  std::vector<Element> all = elements(page);
  const Element* plot = findplot(all);
  ASSERT_NE(plot, nullptr);
  double width = number(*plot, "width");
  EXPECT_LT(static_cast<double>(all.size()), 1000 + 2.5 * width);
  std::vector<const Element*> labels;
  size_t grid = 0;
  size_t barsdrawn = 0;
  for (const Element& e : all) {
    if (e.name == "text" && e.attrs.count("text-anchor") && e.attrs.at("text-anchor") == "middle") labels.push_back(&e);
    if (e.name == "line" && e.attrs.at("class") == "g") ++grid;
    if (e.name == "line" && e.attrs.at("class") == "b") ++barsdrawn;
  }
  ASSERT_GE(labels.size(), 2u);
  EXPECT_LE(labels.size(), static_cast<size_t>(width / 90) + 2);
  EXPECT_EQ(grid, labels.size());
  EXPECT_LE(barsdrawn, static_cast<size_t>(width / 8) + 1);
  for (size_t i = 1; i < labels.size(); ++i) {
    double gap = number(*labels[i], "x") - number(*labels[i - 1], "x");
    double room = 6.4 * static_cast<double>(labels[i]->text.size() + labels[i - 1]->text.size()) / 2;
    EXPECT_GT(gap, room) << labels[i - 1]->text << " and " << labels[i]->text;
  }
}

const AxisCase axiscases[] = {
    {"LongestPauses", true, {}},
    {"LongestPausesOnAPage", true, {"--size", "20000x600"}},
    {"ToTheLastSecondAllowed", false, {"--to", "1000000000"}},
    {"NearTheLastSecond", false, {"--from", "999999000", "--to", "1000000000"}},
};

INSTANTIATE_TEST_SUITE_P(Spans, SmfrollAxis, ::testing::ValuesIn(axiscases),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether text is UTF-8 of characters that XML allows: shortest forms, no
// surrogate, nothing beyond U+10FFFF, no control character but tab, line
// feed and carriage return, neither U+FFFE nor U+FFFF. Empty if so, else
// what and where.
std::string notxmltext(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    size_t more = c < 0x80 ? 0 : c >= 0xC2 && c < 0xE0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : 9;
    uint32_t code = more == 0 ? c : c & (0x3F >> (more % 8));
    bool ok = more != 9 && text.size() - i > more;
    for (size_t k = 1; ok && k <= more; ++k) {
      ok = (static_cast<uint8_t>(text[i + k]) & 0xC0) == 0x80;
      code = code << 6 | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    }
    const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
    ok = ok && code >= least[more] &&
         (code == 9 || code == 10 || code == 13 || (code >= 0x20 && code <= 0xD7FF) ||
          (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF));
    if (!ok) return "byte " + std::to_string(i) + ": " + hex(Bytes(text.begin() + static_cast<long>(i),
                                                                    text.begin() + static_cast<long>(std::min(text.size(), i + 4))));
    i += more + 1;
  }
  return "";
}

// A track name's bytes become XML text: UTF-8 as it is where all of it is
// well-formed, else each byte as Latin-1; control characters as blanks and
// the two noncharacters XML forbids as U+FFFD, in the SVG and in the page.
struct NameCase {
  const char* name;
  std::string bytes;
  std::string shown;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class SmfrollTrackName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SmfrollTrackName, BecomesXmlText) {
  if (smfroll.empty()) GTEST_SKIP() << "smfroll is not part of this build";
  TempDir dir;
  const NameCase& c = GetParam();
  std::string midi = midifile(dir, "named.mid", [&](CapturingWriter& w) {
    w.header(0, 0, 96);
    w.track();
    w.text(3, static_cast<int16_t>(c.bytes.size()), c.bytes.c_str());
    w.noteon(0, 60, 100);
    w.time(96);
    w.noteoff(0, 60, 0);
  });
  for (const char* out : {"roll.svg", "roll.html"}) {
    SCOPED_TRACE(out);
    ASSERT_EQ(roll(dir, {midi, "-o", dir.path(out)}).status, 0);
    std::string text = readfiletext(dir.path(out));
    EXPECT_EQ(notxmltext(text), "");
    std::set<std::string> texts;
    for (const Element& e : elements(text))
      if (e.name == "text") texts.insert(e.text);
    EXPECT_TRUE(texts.count("tracks: 1 " + c.shown)) << hex(Bytes(c.shown.begin(), c.shown.end()));
  }
}

const NameCase namecases[] = {
    {"Utf8", "A\xC3\xA9\xF0\x9F\x8E\xB9", "A\xC3\xA9\xF0\x9F\x8E\xB9"},
    {"Latin1", "A\xE9", "A\xC3\xA9"},
    {"Surrogate", "A\xED\xA0\x80", "A\xC3\xAD\xC2\xA0\xC2\x80"},
    {"OverlongTwoBytes", "A\xC0\xAF", "A\xC3\x80\xC2\xAF"},
    {"OverlongThreeBytes", "A\xE0\x80\xAF", "A\xC3\xA0\xC2\x80\xC2\xAF"},
    {"BeyondU10FFFF", "A\xF4\x90\x80\x80", "A\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
    {"NoncharacterFFFE", "A\xEF\xBF\xBE" "B", "A\xEF\xBF\xBD" "B"},
    {"NoncharacterFFFF", "A\xEF\xBF\xBF" "B", "A\xEF\xBF\xBD" "B"},
    {"ControlCharacters", std::string("A\x01\x1B" "B\x7F" "C\0D", 8), "A  B C D"},
};

INSTANTIATE_TEST_SUITE_P(Bytes, SmfrollTrackName, ::testing::ValuesIn(namecases),
                         [](const auto& info) { return std::string(info.param.name); });

// Format 2: each sequence plays where the one before it ends, by its own
// tempo, as the encoder plays them; its bars begin with it and are counted
// on from those before.
TEST_F(Smfroll, Format2SequencesFollowOneAnother) {
  // At 96 ticks a quarter: sequence 1 of 1 s (500000), C4 for its first
  // half; sequence 2 at 250000 (384 ticks a second), 3/4 time, E4 over
  // its first quarter note, ending after 1152 ticks (3 s).
  std::string midi = midifile(dir, "sequences.mid", [](CapturingWriter& w) {
    w.header(2, 0, 96);
    w.track();
    w.noteon(0, 60, 100);
    w.time(96);
    w.noteoff(0, 60, 0);
    w.time(96);
    w.endtrack();
    w.track();
    w.tempo(250000);
    w.timesig(3, 4, 24, 8);
    w.noteon(0, 64, 80);
    w.time(96);
    w.noteoff(0, 64, 0);
    w.time(1056);
    w.endtrack();
  });
  ASSERT_EQ(roll(dir, {midi, "-o", dir.path("roll.html"), "--size", "1000x600"}).status, 0);
  std::vector<Element> all = elements(readfiletext(dir.path("roll.html")));
  const Element* plot = findplot(all);
  ASSERT_NE(plot, nullptr);
  EXPECT_EQ(number(*plot, "data-to"), 4);
  std::vector<std::string> notes;
  std::vector<std::pair<std::string, double>> barlines;  // number, seconds
  double width = number(*plot, "width");
  for (const Element& e : all) {
    if (e.attrs.count("data-n")) notes.push_back(e.attrs.at("data-n"));
    if (e.attrs.count("data-bar")) barlines.push_back({e.attrs.at("data-bar"), number(e, "x1") / width * 4});
  }
  std::sort(notes.begin(), notes.end());
  EXPECT_EQ(notes, (std::vector<std::string>{"60 0 100 0.000 0.500 1", "64 0 80 1.000 1.250 2"}));
  // bar 1: 4/4 of sequence 1, cut short at 1 s; bars 2 to 4: 3/4 of 0.75 s
  // from 1 s, the third cut short at 4 s
  ASSERT_EQ(barlines.size(), 5u);
  const std::pair<const char*, double> expected[] = {{"1", 0}, {"2", 1}, {"3", 1.75}, {"4", 2.5}, {"5", 3.25}};
  for (size_t i = 0; i < barlines.size(); ++i) {
    EXPECT_EQ(barlines[i].first, expected[i].first);
    EXPECT_NEAR(barlines[i].second, expected[i].second, 0.001);
  }
}

// The page's bar lines carry their numbers, for the page to number the
// bars anew at any zoom; those closer than the picture shows are in it
// too, hidden, down to half a pixel apart. The SVG alone has only the
// lines it shows.
TEST_F(Smfroll, PageKeepsNumberedBarsForItsZoom) {
  // 2000 bars of 4/4 at 96 ticks a quarter, 500000: 2 s a bar, 4000 s.
  std::string midi = midifile(dir, "bars.mid", [](CapturingWriter& w) {
    w.header(0, 0, 96);
    w.track();
    w.noteon(0, 60, 100);
    w.time(384 * 2000);
    w.noteoff(0, 60, 0);
  });
  ASSERT_EQ(roll(dir, {midi, "-o", dir.path("roll.html"), "--size", "1000x600"}).status, 0);
  ASSERT_EQ(roll(dir, {midi, "-o", dir.path("roll.svg"), "--size", "1000x600"}).status, 0);
  std::vector<Element> page = elements(readfiletext(dir.path("roll.html")));
  const Element* plot = findplot(page);
  ASSERT_NE(plot, nullptr);
  double width = number(*plot, "width");
  size_t lines = 0;
  size_t shown = 0;
  long last = 0;
  double lastx = -1;
  for (const Element& e : page) {
    if (!e.attrs.count("data-bar")) continue;
    ++lines;
    long bar = std::stol(e.attrs.at("data-bar"));
    EXPECT_GT(bar, last);
    last = bar;
    double x = number(e, "x1");
    EXPECT_NEAR(x, (bar - 1) * 2.0 / 4000 * width, 0.001);
    EXPECT_GE(x - lastx, 0.5);
    lastx = x;
    if (e.attrs.at("class") == "b") ++shown;
    else EXPECT_EQ(e.attrs.at("class"), "bf");
  }
  // bars are 0.47 pixels apart: every other one
  EXPECT_GE(static_cast<double>(lines), width - 1);
  EXPECT_LE(shown, static_cast<size_t>(width / 8) + 1);
  size_t svglines = 0;
  for (const Element& e : elements(readfiletext(dir.path("roll.svg")))) {
    if (e.name != "line" || e.attrs.at("class")[0] != 'b') continue;
    ++svglines;
    EXPECT_EQ(e.attrs.at("class"), "b");
    EXPECT_FALSE(e.attrs.count("data-bar"));
  }
  EXPECT_GT(svglines, 0u);
  EXPECT_LE(svglines, static_cast<size_t>(width / 8) + 1);
}

// The merged grid's memory does not grow with the picture: many notes on
// every key of every channel, drawn 20000 pixels square, in a quarter of
// the memory that grid would take at that width.
TEST_F(Smfroll, LargestPictureInFlatMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more memory than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer reserves more memory than the limit";
#endif
#endif
  std::string midi = midifile(dir, "dense.mid", [](CapturingWriter& w) {
    w.header(0, 0, 96);
    w.track();
    for (int i = 0; i < 30000; ++i) {
      int16_t channel = static_cast<int16_t>(i % 16);
      int16_t key = static_cast<int16_t>(i / 16 % 128);
      w.noteon(channel, key, 64);
      w.time(5);
      w.noteoff(channel, key, 0);
    }
  });
  // 16 x 128 rows of 2 x 40000 counts would be 655 MB.
  Outcome run = runprogram("/bin/sh", {"-c", "ulimit -v 250000 && exec \"$0\" \"$@\"", smfroll, midi, "--size",
                                       "20000x20000", "-o", dir.path("dense.svg")},
                           dir.dir());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(readfiletext(dir.path("dense.svg")).find("<!-- 30000 notes, drawn merged"), std::string::npos);
}

}  // namespace
