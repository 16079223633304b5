/*
 * Builds the SVG text of a roll from a NoteStore and a RollFacts, and wraps it in a page that
 * zooms it. drawsvg first fixes a Layout, from which the places are taken, then appends to one
 * string in painting order, so that later shapes lie over earlier ones. Inside the inner svg with
 * the id plot, places are the plot's own; title, labels and legend lie outside and add l.left and
 * l.top. The page's script finds its parts by their ids, classes and data- attributes, so a change
 * of these on one side needs the same change on the other.
 */
#include "smfroll_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <notaflux/names.h>

namespace {

// One colour a channel, drawn from well-separated hues; the greys of the
// background, the rows of the black keys and the lines are none of them.
const char* const palette[16] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b",
                                 "#e377c2", "#7f7f7f", "#bcbd22", "#17becf", "#393b79", "#637939",
                                 "#8c6d31", "#843c39", "#7b4173", "#e7ba52"};

// The page's script has this figure and the list of time steps written out once more; both must
// stay the same, or the axis changes as soon as the page draws it anew.
const double charwidth = 6.4;  // of the 11-pixel font, roughly, for fitting text

// Candidate steps of the time axis in seconds.
const double timesteps[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30,
                            60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};

std::string num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

// A place that stays right zoomed in a thousandfold.
std::string fine(double v) {
  // The page zooms in up to 4096 times. A place rounded to a tenth may be 0.05 pixels off, some
  // 200 pixels on the screen at that zoom; with four decimals it is about 0.2.
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", v);
  return text;
}

// One character of UTF-8 at bytes[i], in its shortest form, no surrogate
// and at most U+10FFFF: its length, and *code its code point; 0 where the
// bytes are no such character.
size_t utf8char(const std::string& bytes, size_t i, uint32_t* code) {
  uint8_t c = static_cast<uint8_t>(bytes[i]);
  // more is the number of bytes that must follow the first. 9 marks a byte that begins no
  // character: a continuation byte, 0xC0 and 0xC1, which could begin only overlong forms, and 0xF5
  // and above.
  size_t more = c < 0x80 ? 0 : c >= 0xC2 && c < 0xE0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : 9;
  // bytes.size() - i counts the bytes from i on, so a character cut off by the end of the text is
  // refused before the loop could read past it.
  if (more == 9 || bytes.size() - i <= more) return 0;
  // The mask leaves the bits of the first byte that belong to the code point: 5, 4 or 3 for 1, 2
  // or 3 more bytes. E2 80 94 gives 0x2, then 0x80, then 0x2014.
  uint32_t value = more == 0 ? c : c & (0x3F >> more);
  for (size_t k = 1; k <= more; ++k) {
    uint8_t next = static_cast<uint8_t>(bytes[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = value << 6 | (next & 0x3F);
  }
  // The smallest code point that needs a character of 1, 2, 3 or 4 bytes. E0 80 AF comes to 0x2F,
  // less than 0x800, and is refused as overlong.
  static const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
  if (value < least[more] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return more + 1;
}

// A single bad byte makes the whole text invalid, and xml then reads all of it as Latin-1. Empty
// text is valid.
bool validutf8(const std::string& bytes) {
  uint32_t code = 0;
  for (size_t i = 0, n = 0; i < bytes.size(); i += n)
    if ((n = utf8char(bytes, i, &code)) == 0) return false;
  return true;
}

// Takes a code point of at most 0x10FFFF and writes its shortest form, the reverse of utf8char:
// 0xE9 becomes C3 A9.
void pututf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | code >> 6);
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | code >> 12);
    *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | code >> 18);
    *out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Text for XML: bytes that are UTF-8 as they are, other bytes each as the
// character of its value (Latin-1); control characters as blanks, U+FFFE
// and U+FFFF (no characters of XML) as U+FFFD, markup escaped.
std::string xml(const std::string& bytes) {
  // Decided once for the whole text, so that one name is not read partly as UTF-8 and partly as
  // Latin-1.
  bool utf8 = validutf8(bytes);
  std::string out;
  for (size_t i = 0, n = 1; i < bytes.size(); i += n) {
    uint32_t c = static_cast<uint8_t>(bytes[i]);
    // For UTF-8 this also replaces c by the code point. validutf8 has gone over the same bytes, so
    // n is not 0 here and the loop moves on.
    n = utf8 ? utf8char(bytes, i, &c) : 1;
    // XML 1.0 allows hardly any control characters, not even as references, so a single one left
    // in a track name would make the picture unreadable to a parser.
    if (c < 0x20 || c == 0x7F) out += ' ';
    else if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else if (c == 0xFFFE || c == 0xFFFF) pututf8(0xFFFD, &out);
    else pututf8(c, &out);
  }
  return out;
}

// Cut to about `room` pixels, with an ellipsis.
std::string fit(const std::string& text, double room) {
  // At least 1, even when a narrow picture leaves no room or less than none: converting a negative
  // double to size_t is undefined.
  size_t most = room > charwidth ? static_cast<size_t>(room / charwidth) : 1;
  // Bytes are counted, not characters, so text with many multi-byte characters is cut shorter than
  // its room. The title and the track line come here already escaped, and their entities count
  // byte by byte too.
  if (text.size() <= most) return text;
  size_t n = most > 1 ? most - 1 : 0;
  // not inside a UTF-8 character, nor inside an entity of XML text
  while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  size_t amp = text.rfind('&', n);
  // An entity still open at the cut is left out whole. In a&amp;b with n = 3 the & is at 1 and its
  // ; at 5, so the cut moves to 1; half an entity would be malformed XML.
  if (amp != std::string::npos && text.find(';', amp) >= n) n = amp;
  return text.substr(0, n) + "\xE2\x80\xA6";
}

// Counted from C as 0, the black keys are 1, 3, 6, 8 and 10: key 61 gives 1, a C sharp.
bool blackkey(int key) {
  int pc = key % 12;
  return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// The step of the time axis: the first candidate, and beyond a day the
// next of 2, 5, 10, 20, 50, ... days, that leaves leastpixels a label.
double nicestep(double seconds, double pixels, double leastpixels) {
  // seconds / step is the number of labels. 600 s on 1142 pixels with 90 a label: a step of 30
  // needs 20 * 90 = 1800, too much, and 60 needs 900, so it is 60.
  for (double step : timesteps)
    if (seconds / step * leastpixels <= pixels) return step;
  double step = timesteps[sizeof timesteps / sizeof timesteps[0] - 1];
  // The factors 2, 2.5 and 2 make 10 together, which gives 2, 5, 10, 20, 50 days and so on. Each
  // turn at least halves the room needed, so the loop ends.
  for (int i = 0; seconds / step * leastpixels > pixels; ++i) step *= i % 3 == 1 ? 2.5 : 2;
  return step;
}

// An axis label: seconds while the roll is shorter than a minute, else a clock.
std::string timelabel(double t, double step, double end) {
  char text[48];
  // As many decimals as the step needs for neighbouring labels to differ: 0.2 takes one, 0.05 two,
  // 0.002 three.
  int decimals = step >= 1 ? 0 : step >= 0.1 ? 1 : step >= 0.01 ? 2 : 3;
  if (end < 60) {
    std::snprintf(text, sizeof text, "%.*f s", decimals, t);
    return text;
  }
  // Times on the axis are sums of steps and may fall a hair short; without the 1e-9, 59.9999999999
  // would count as second 59 instead of 60.
  long whole = static_cast<long>(std::floor(t + 1e-9));
  double fraction = t - static_cast<double>(whole);
  char rest[16] = "";
  if (decimals > 0) {
    std::snprintf(rest, sizeof rest, "%.*f", decimals, fraction);
    std::memmove(rest, rest + 1, std::strlen(rest));  // ".5"
  }
  // The end of the axis chooses the form, not t itself, so that the labels of one axis look alike:
  // 90 s is 1:30 in a short roll and 0:01:30 in one of an hour.
  if (end >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld%s", whole / 3600, whole / 60 % 60, whole % 60, rest);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld%s", whole / 60, whole % 60, rest);
  }
  return text;
}

// The measures of the picture, worked out once by layout and only read afterwards. It keeps to
// above from, as x divides by their difference.
struct Layout {
  double width = 0;
  double height = 0;
  double left = 0;  // the plot, in the picture
  double top = 0;
  double plotw = 0;
  double ploth = 0;
  double keyh = 0;  // the keys' part of the plot, from its top
  // Together with high the three octaves shown when no pitched note sounds.
  int low = 48;
  int high = 83;
  double rowh = 0;
  std::vector<int16_t> drums;  // drum keys, top to bottom
  double drumtop = 0;          // the drum lane, from the plot's top
  double drumrowh = 0;
  uint64_t from = 0;
  uint64_t to = 1;

  // In the plot's own coordinates.
  double x(uint64_t t) const {
    // The times are unsigned, so one before from would wrap to a huge distance; it is put at the
    // left edge instead. Times after to are not held back and come out beyond plotw.
    double d = t <= from ? 0.0 : static_cast<double>(t - from);
    return d * plotw / static_cast<double>(to - from);
  }
  double keytop(int key) const { return (high - key) * rowh; }
  double drumrow(int16_t key) const {
    // key must be one of drums; a key that is not there would land one row below the lane.
    size_t i = static_cast<size_t>(std::find(drums.begin(), drums.end(), key) - drums.begin());
    return drumtop + static_cast<double>(i) * drumrowh;
  }
};

struct LegendEntry {
  int16_t channel;
  std::string text;
};

std::vector<LegendEntry> legendentries(const RollFacts& facts, const NoteStore& store) {
  std::vector<LegendEntry> out;
  for (int16_t c = 0; c < 16; ++c) {
    // A channel the store does not mark gets no entry, even if the file has program changes for
    // it.
    if (!store.channels[c]) continue;
    std::string text = std::to_string(c + 1) + " ";
    auto p = facts.programs.find(c);
    if (c == drumchannel) text += "drums: ";
    if (p == facts.programs.end() || p->second.empty()) {
      // Without a program change the name of program 0 is given, and the text says that the file
      // did not ask for it.
      text += std::string(instrumentname(0, c)) + " (no program change)";
    } else {
      for (size_t i = 0; i < p->second.size(); ++i) text += (i ? ", " : "") + std::string(instrumentname(p->second[i], c));
    }
    out.push_back({c, text});
  }
  return out;
}

// As XML text: each name is bytes of its own (UTF-8 or Latin-1).
std::string tracksline(const RollFacts& facts, const Selection& sel) {
  std::string line;
  for (const auto& t : facts.tracknames) {
    if (sel.track != 0 && t.first != sel.track) continue;
    std::string name = t.second;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // A name of blanks alone is left out, as only a bare track number would remain.
    if (name.empty()) continue;
    line += (line.empty() ? "" : " \xC2\xB7 ") + std::to_string(t.first) + " " + xml(name);
  }
  // The line is XML already, so drawsvg cuts it to length but must not escape it again. An empty
  // one takes no row in the layout.
  return line.empty() ? line : "tracks: " + line;
}

const double legendcolumn = 260;
const double legendrow = 16;

Layout layout(const RollFacts& facts, const NoteStore& store, const Selection& sel, const DrawOptions& o,
              size_t legendcount, bool trackline) {
  Layout l;
  l.width = o.width;
  l.height = o.height;
  l.from = sel.from;
  // Without --to the picture ends at the file's duration or at the end of the last note, whichever
  // is later, so that no note is cut off.
  l.to = sel.hasto ? sel.to : std::max(facts.duration, store.lastend);
  // An empty file, or a --from at or past the end, leaves no time to show. One second is shown
  // then, which keeps the division in Layout::x away from zero.
  if (l.to <= l.from) l.to = l.from + 1000000;
  // From the highest key down, so that the rows of the drum lane run the same way as those of the
  // pitched keys.
  for (int16_t k = 127; k >= 0; --k)
    if (store.drumkeys[k]) l.drums.push_back(k);
  l.left = l.drums.empty() ? 44 : 124;
  l.top = 42;
  double right = 14;
  l.plotw = std::max(40.0, l.width - l.left - right);
  // drawsvg works out the same columns again when it places the legend; the two must agree, or the
  // legend would not fit the rows reserved here. A width of 1200 without drums gives 1142 / 260 =
  // 4.
  size_t columns = std::max<size_t>(1, static_cast<size_t>((l.width - l.left - right) / legendcolumn));
  // Rounded up to whole rows: 9 entries in 4 columns take 3, and the track names one more.
  size_t rows = (legendcount + columns - 1) / columns + (trackline ? 1 : 0);
  double bottom = 24 + static_cast<double>(rows) * legendrow + 6;
  l.ploth = std::max(60.0, l.height - l.top - bottom);
  bool pitched = store.lowest <= store.highest;
  if (pitched) {
    // Widened to whole octaves, from a C to a B: keys 50 to 70 give 48 to 71. The top octave would
    // reach 131, hence the limit of 127 below.
    l.low = store.lowest / 12 * 12;
    l.high = std::min(127, store.highest / 12 * 12 + 11);
  }
  double drumh = 0;
  if (!l.drums.empty()) {
    double n = static_cast<double>(l.drums.size());
    // Beside pitched notes the lane takes 11 pixels a drum, at least 22 and at most 35 percent of
    // the plot: in 600 pixels 3 drums get 33, and 30 get 210 instead of 330. With drums alone it
    // takes the whole plot.
    drumh = pitched ? std::min(std::max(n * 11, 22.0), l.ploth * 0.35) : l.ploth;
    l.drumrowh = drumh / n;
  }
  double gap = !l.drums.empty() && pitched ? 8 : 0;
  // 0 only when drums alone sound, which drawsvg takes as the sign to leave out key rows and key
  // labels. A roll with no notes at all keeps its empty rows.
  l.keyh = l.drums.empty() || pitched ? l.ploth - drumh - gap : 0;
  l.drumtop = l.keyh + gap;
  l.rowh = l.keyh / (l.high - l.low + 1);
  return l;
}

// Appends elements to one growing text. Content, attributes and class names go in as they are
// given, so text from the file must pass through xml before it comes here.
class Svg {
public:
  std::string out;
  Svg& put(const std::string& s) {
    out += s;
    return *this;
  }
  void text(double x, double y, const std::string& content, const char* attrs = "") {
    out += "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\"" + attrs + ">" + content + "</text>\n";
  }
  void line(double x1, double y1, double x2, double y2, const char* cls) {
    out += "<line class=\"" + std::string(cls) + "\" x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) +
           "\" y2=\"" + num(y2) + "\"/>\n";
  }
  void rect(double x, double y, double w, double h, const std::string& cls, const std::string& extra = "") {
    out += "<rect class=\"" + cls + "\" x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" +
           num(h) + "\"" + extra + "/>\n";
  }
};

std::string seconds(uint64_t micros) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(micros) / 1e6);
  return text;
}

// The bars of one sequence (in formats 0 and 1 all tracks are one), from
// where it begins, by its time signatures (4/4 before the first; of two at
// one tick the later) and its tempo map.
struct BarSequence {
  int16_t track;
  uint64_t start;  // microseconds
  bool bounded;    // its bars begin before endtick; else all to the picture's end
  uint32_t endtick;
  std::vector<TimeSig> sigs;
};

std::vector<BarSequence> barsequences(const RollFacts& facts) {
  std::vector<BarSequence> out;
  // Only in format 2 does each track have bars of its own; otherwise there is one sequence,
  // numbered 1.
  size_t n = facts.format == 2 ? facts.sequenceends.size() : 1;
  for (size_t i = 0; i < n; ++i) {
    BarSequence q{static_cast<int16_t>(i + 1), facts.sequencestart(static_cast<int16_t>(i + 1)), facts.format == 2,
                  facts.format == 2 ? facts.sequenceends[i] : 0, {}};
    for (const TimeSig& s : facts.timesigs) {
      if (s.track != q.track) continue;
      // When the first signature comes after tick 0, a 4/4 is put before it. So sigs begins at
      // tick 0, and bars can count from the start of the sequence without a gap.
      if (q.sigs.empty() && s.tick != 0) q.sigs.push_back(TimeSig{0, 4, 4, q.track});
      if (!q.sigs.empty() && q.sigs.back().tick == s.tick) q.sigs.back() = s;
      else q.sigs.push_back(s);
    }
    if (q.sigs.empty()) q.sigs.push_back(TimeSig{0, 4, 4, q.track});
    out.push_back(q);
  }
  return out;
}

// The bar lines, with their numbers; bars closer than `least` pixels are
// passed over, counted all the same. A line closer than 8 pixels to the
// one before is drawn hidden (class bf: the page shows it when zoomed in),
// a number closer than 34 is left out. The page's lines carry their
// numbers (data-bar) and a finer place, to be numbered anew at any zoom.
void bars(const RollFacts& facts, const Layout& l, double least, bool interactive, std::string* lines,
          std::string* labels) {
  if (facts.division <= 0 || facts.map == nullptr) return;  // SMPTE or no division: no beats to count
  const SmfTempoMap& map = *facts.map;
  // Three distances are kept apart: lastx for any line, hidden ones included, lastshown for
  // visible lines, lastlabel for numbers. They start far to the left, so that the first bar passes
  // all three tests.
  double lastx = -1e9;
  double lastshown = -1e9;
  double lastlabel = -1e9;
  // Runs on from one sequence to the next, so that the bars of a format 2 file do not begin again
  // at 1.
  uint64_t barnumber = 1;
  for (const BarSequence& q : barsequences(facts)) {
    // The sequences follow one another in time, so later ones lie outside as well. The test also
    // keeps the unsigned difference in the next line from wrapping.
    if (q.start > l.to) break;
    const uint64_t visible = map.tickat(l.to - q.start, q.track);  // the last tick in the picture
    // end is exclusive; the 1 lets a bar that begins on the last visible tick still be drawn.
    const uint64_t end = q.bounded ? q.endtick : visible + 1;
    for (size_t i = 0; i < q.sigs.size() && q.sigs[i].tick < end; ++i) {
      const TimeSig& s = q.sigs[i];
      // The ticks of a bar, a quarter note having division of them: 6/8 at 96 gives 6 * 4 * 96 / 8
      // = 288.
      uint64_t length = s.denominator > 0
                            ? static_cast<uint64_t>(s.numerator) * 4 * static_cast<uint64_t>(facts.division) /
                                  static_cast<uint64_t>(s.denominator)
                            : 0;
      uint64_t segmentend = i + 1 < q.sigs.size() ? std::min<uint64_t>(q.sigs[i + 1].tick, end) : end;
      // A bar of no ticks would keep the loop below on the same tick for ever, and would be
      // divided by in the count after it.
      if (length == 0) continue;
      uint64_t m = 0;
      while (s.tick + m * length < segmentend && s.tick + m * length <= visible) {
        uint64_t tick = s.tick + m * length;
        uint64_t micros = saturatingsum(q.start, map.micros(static_cast<uint32_t>(tick), q.track));
        double x = l.x(micros);
        // Bars before the picture or too close to the last line are not stepped through one by
        // one: the place wanted is turned back into a time, then a tick, then the number of the
        // next bar. The work so follows the width of the picture, not the number of bars.
        if (micros < l.from || x - lastx < least) {
          // the first bar at least that far on
          double want = std::max(lastx + least, 0.0);
          uint64_t t = l.from + static_cast<uint64_t>(want / l.plotw * static_cast<double>(l.to - l.from));
          // A time before the sequence begins counts as its tick 0, since the unsigned difference
          // would wrap.
          uint64_t at = t > q.start ? map.tickat(t - q.start, q.track) : 0;
          // Rounded up to a whole bar: with bars of 384 ticks from tick 0 and at = 1000 this is
          // 1383 / 384 = 3, the bar at tick 1152.
          uint64_t next = at > s.tick ? (at - s.tick + length - 1) / length : m + 1;
          // Going from pixels to time and ticks rounds and may lead back to the same bar; at least
          // one bar forward keeps the loop moving.
          m = std::max(next, m + 1);
          continue;
        }
        bool shown = x - lastshown >= 8;
        std::string place = interactive ? fine(x) : num(x);
        *lines += std::string("<line class=\"") + (shown ? "b" : "bf") + "\" x1=\"" + place + "\" y1=\"0\" x2=\"" +
                  place + "\" y2=\"" + num(l.ploth) + "\"";
        if (interactive) *lines += " data-bar=\"" + std::to_string(barnumber + m) + "\"";
        *lines += "/>\n";
        lastx = x;
        if (shown) lastshown = x;
        // Only a visible line gets a number, so that none stands over an empty place.
        if (shown && x - lastlabel >= 34) {
          *labels += "<text class=\"bn\" x=\"" + num(l.left + x) + "\" y=\"" + num(l.top - 4) + "\">" +
                     std::to_string(barnumber + m) + "</text>\n";
          lastlabel = x;
        }
        ++m;
      }
      // the bars of this segment, a last one cut short counted whole
      barnumber += (segmentend - s.tick + length - 1) / length;
    }
  }
}

}  // namespace

// Cuts to whole milliseconds without rounding: 3661500999 microseconds give 1:01:01.500. Hours
// appear only from 3600 s on.
std::string clocktext(uint64_t micros) {
  uint64_t ms = micros / 1000;
  char text[48];
  uint64_t s = ms / 1000;
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%03llu", static_cast<unsigned long long>(s / 3600),
                  static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60),
                  static_cast<unsigned long long>(ms % 1000));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu.%03llu", static_cast<unsigned long long>(s / 60),
                  static_cast<unsigned long long>(s % 60), static_cast<unsigned long long>(ms % 1000));
  }
  return text;
}

std::string drawsvg(const RollFacts& facts, const NoteStore& store, const Selection& sel, const DrawOptions& o) {
  // The legend and the track line come before the layout, because the rows they need are taken
  // from the height of the plot.
  std::vector<LegendEntry> legend = legendentries(facts, store);
  std::string tracks = tracksline(facts, sel);
  Layout l = layout(facts, store, sel, o, legend.size(), !tracks.empty());
  Svg svg;
  svg.put("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(o.width) + "\" height=\"" +
          std::to_string(o.height) + "\" viewBox=\"0 0 " + std::to_string(o.width) + " " + std::to_string(o.height) +
          "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"11\">\n");
  svg.put("<style>\n");
  for (int c = 0; c < 16; ++c) {
    svg.put(".c" + std::to_string(c) + "{fill:" + palette[c] + "}.s" + std::to_string(c) + "{stroke:" + palette[c] +
            ";stroke-width:3px}\n");
  }
  // non-scaling-stroke keeps lines at their width in pixels while the page stretches the plot
  // through its viewBox; otherwise they would grow thick with the zoom. The script shows and hides
  // bar lines by switching them between b and bf.
  svg.put("text{fill:#333}.k{fill:#f0f0f0}.dl{fill:#f7f7f7}.o{stroke:#b4b4b4;stroke-width:1px}"
          ".g{stroke:#e4e4e4;stroke-width:1px}.b{stroke:#d2d2d2;stroke-width:1px}"
          ".bf{display:none}.bn{font-size:9px;fill:#888;text-anchor:middle}.kl{font-size:9px;text-anchor:end}"
          "line{vector-effect:non-scaling-stroke}\n</style>\n");
  svg.put("<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n");

  // title: the file, its duration, and what is shown of it
  std::string name = facts.name;
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  std::string title = xml(name) + " \xE2\x80\x94 " + clocktext(facts.duration);
  if (sel.track != 0) title += " \xC2\xB7 track " + std::to_string(sel.track);
  if (sel.channel >= 0) title += " \xC2\xB7 channel " + std::to_string(sel.channel + 1);
  // The layout's times are told, not the selection's, so that without --to the title names the end
  // really drawn.
  if (sel.from != 0 || sel.hasto) title += " \xC2\xB7 from " + clocktext(l.from) + " to " + clocktext(l.to);
  svg.text(l.left, 20, fit(title, l.width - l.left - 10), " font-size=\"15\" font-weight=\"bold\"");

  // the plot, in a frame of its own that the page zooms
  svg.put("<svg id=\"plot\" x=\"" + num(l.left) + "\" y=\"" + num(l.top) + "\" width=\"" + num(l.plotw) +
          "\" height=\"" + num(l.ploth) + "\" viewBox=\"0 0 " + num(l.plotw) + " " + num(l.ploth) +
          "\" preserveAspectRatio=\"none\" overflow=\"hidden\" data-from=\"" + seconds(l.from) + "\" data-to=\"" +
          seconds(l.to) + "\" data-low=\"" + std::to_string(l.low) + "\" data-high=\"" + std::to_string(l.high) +
          "\" data-keyheight=\"" + num(l.keyh) + "\" data-drumtop=\"" + num(l.drumtop) + "\" data-drumrow=\"" +
          num(l.drumrowh) + "\">\n");
  if (l.keyh > 0) {
    for (int k = l.low; k <= l.high; ++k)
      if (blackkey(k)) svg.rect(0, l.keytop(k), l.plotw, l.rowh, "k");
    // The line runs along the lower edge of each C, between it and the B below. The lowest C has
    // none, as the key rows end there.
    for (int k = l.low; k <= l.high; ++k)
      if (k % 12 == 0 && k != l.low) svg.line(0, l.keytop(k) + l.rowh, l.plotw, l.keytop(k) + l.rowh, "o");
  }
  for (size_t i = 0; i < l.drums.size(); ++i)
    if (i % 2 == 0) svg.rect(0, l.drumtop + static_cast<double>(i) * l.drumrowh, l.plotw, l.drumrowh, "dl");
  double span = static_cast<double>(l.to - l.from) / 1e6;
  // room for the longest label, the end's, as a clock of whole seconds
  double end = static_cast<double>(l.to) / 1e6;
  // A label of up to 11 characters fits into 90 pixels with its margin, 11 * 6.4 + 16 = 86.4; one
  // of 12 needs 92.8 and sets the room itself.
  double room = std::max(90.0, static_cast<double>(timelabel(end, 1, end).size()) * charwidth + 16);
  double step = nicestep(span, l.plotw, room);
  double start = static_cast<double>(l.from) / 1e6;
  svg.put("<g id=\"timegrid\">\n");
  std::string axis;
  // Starts at the first multiple of step in the picture: from 7 s with a step of 5 at 10. The 1e-9
  // keeps a start that is such a multiple but for rounding from losing its own label.
  for (double t = std::ceil(start / step - 1e-9) * step; t <= start + span + 1e-9; t += step) {
    if (std::fabs(t) < step * 1e-6) t = 0;  // not -0
    double x = (t - start) / span * l.plotw;
    svg.line(x, 0, x, l.ploth, "g");
    // Collected here and put out after the plot is closed: inside it the text would be stretched
    // by the zoom and cut off at the frame.
    axis += "<text x=\"" + num(l.left + x) + "\" y=\"" + num(l.top + l.ploth + 14) + "\" text-anchor=\"middle\">" +
            timelabel(t, step, start + span) + "</text>\n";
  }
  svg.put("</g>\n");
  std::string barlines;
  std::string barlabels;
  // the page's lines finer, for its zoom: down to half a pixel apart, and
  // no more than 2400 of them
  bars(facts, l, o.interactive ? std::max(0.5, l.plotw / 2400) : 8, o.interactive, &barlines, &barlabels);
  svg.put("<g id=\"bars\">\n" + barlines + "</g>\n");

  // the notes
  svg.put("<g id=\"notes\">\n");
  // Half a pixel left free above and below parts the notes of neighbouring keys; rows of 3 pixels
  // or less have none to spare.
  const double inset = l.rowh > 3 ? 0.5 : 0;
  // A drum is drawn by its start alone, as an upright line of its row's height, whatever the
  // length of its note.
  auto drummark = [&](double x, int16_t key, const std::string& extra) {
    double y = l.drumrow(key);
    double pad = l.drumrowh > 4 ? 1 : 0;
    svg.out += "<line class=\"s9\" x1=\"" + num(x) + "\" y1=\"" + num(y + pad) + "\" x2=\"" + num(x) + "\" y2=\"" +
               num(y + l.drumrowh - pad) + "\"" + extra + "/>\n";
  };
  if (!store.merged()) {
    for (const SmfNote& n : store.notes()) {
      std::string extra;
      if (o.interactive) {
        // The script takes these values by their position: key, channel from 0, velocity, start
        // and end in seconds, track. A new one belongs at the end.
        extra = " data-n=\"" + std::to_string(n.key) + " " + std::to_string(n.channel) + " " +
                std::to_string(n.velocity) + " " + seconds(n.startmicros) + " " + seconds(n.endmicros) + " " +
                std::to_string(n.track) + "\"";
      }
      double x0 = l.x(n.startmicros);
      if (n.channel == drumchannel) {
        drummark(x0, n.key, extra);
        continue;
      }
      // A note that sounds on past the picture is cut at its end, and one narrower than a pixel is
      // widened to one so that it can be seen.
      double x1 = l.x(std::min(n.endmicros, l.to));
      svg.rect(x0, l.keytop(n.key) + inset, std::max(x1 - x0, 1.0), l.rowh - 2 * inset, "c" + std::to_string(n.channel),
               extra);
    }
  } else {
    // Each key's runs in pixels; runs closer than `gap` pixels join, the gap
    // doubling until the picture holds few enough.
    struct Row {
      int16_t channel;
      int16_t key;
      std::vector<std::pair<double, double>> spans;
    };
    std::vector<Row> rows;
    for (int16_t c = 0; c < 16; ++c) {
      if (!store.channels[c]) continue;
      for (int16_t k = 0; k < 128; ++k) {
        if (!store.hasrow(c, k)) continue;
        Row r{c, k, {}};
        for (const NoteStore::Run& run : store.runs(c, k)) {
          // A run that ends just where the picture begins has nothing to show and is passed over.
          if (run.end <= l.from || run.start > l.to) continue;
          double x0 = l.x(std::max(run.start, l.from));
          double x1 = l.x(std::min(run.end, l.to));
          r.spans.push_back({x0, std::max(x1, x0 + 1)});
        }
        if (!r.spans.empty()) rows.push_back(r);
      }
    }
    // Needs the spans in order of their starts. With a gap of 2, 0-5, 6-8 and 12-13 become 0-8 and
    // 12-13. The max keeps the later end when one span lies inside another.
    auto joined = [](const std::vector<std::pair<double, double>>& spans, double gap) {
      std::vector<std::pair<double, double>> out;
      for (const auto& s : spans) {
        if (!out.empty() && s.first - out.back().second < gap) out.back().second = std::max(out.back().second, s.second);
        else out.push_back(s);
      }
      return out;
    };
    double gap = 1;
    for (;;) {
      size_t count = 0;
      for (const Row& r : rows) count += joined(r.spans, r.channel == drumchannel ? gap + 2 : gap).size();
      // Stops when the count is low enough, or when gap is wider than the plot: each row is a
      // single span by then, and more doubling would change nothing.
      if (count <= o.mostrects || gap > l.plotw) break;
      gap *= 2;
    }
    for (const Row& r : rows) {
      bool drum = r.channel == drumchannel;
      // The gap must be the one used in the count above, 2 more for drums, or the number of shapes
      // would not be the one tested.
      for (const auto& s : joined(r.spans, drum ? gap + 2 : gap)) {
        std::string extra;
        if (o.interactive) {
          // From pixels back to seconds. These are the bounds of the joined block, not of a single
          // note, which is why it carries data-r instead of data-n and the page calls it merged.
          double a = static_cast<double>(l.from) / 1e6 + s.first / l.plotw * span;
          double b = static_cast<double>(l.from) / 1e6 + s.second / l.plotw * span;
          char text[96];
          std::snprintf(text, sizeof text, " data-r=\"%d %d %.3f %.3f\"", r.key, r.channel, a, b);
          extra = text;
        }
        // drums as marks, and as a band where they come closer than a pixel
        if (drum && s.second - s.first <= 3) drummark(s.first, r.key, extra);
        else if (drum) svg.rect(s.first, l.drumrow(r.key) + (l.drumrowh > 4 ? 1 : 0), s.second - s.first,
                                l.drumrowh > 4 ? l.drumrowh - 2 : l.drumrowh, "c9", extra);
        else svg.rect(s.first, l.keytop(r.key) + inset, s.second - s.first, l.rowh - 2 * inset,
                      "c" + std::to_string(r.channel), extra);
      }
    }
  }
  svg.put("</g>\n</svg>\n");
  // The frame comes after the plot and outside it, so it covers the edges and is not zoomed.
  // Without a fill it lets the pointer through to the notes beneath.
  svg.put("<rect x=\"" + num(l.left) + "\" y=\"" + num(l.top) + "\" width=\"" + num(l.plotw) + "\" height=\"" +
          num(l.ploth) + "\" fill=\"none\" stroke=\"#999\" stroke-width=\"1\"/>\n");

  // labels of the keys (every C, or every key where there is room) and drums
  if (l.keyh > 0) {
    bool every = l.rowh >= 9;
    for (int k = l.low; k <= l.high; ++k) {
      if (!every && k % 12 != 0) continue;
      svg.text(l.left - 4, l.top + l.keytop(k) + l.rowh / 2 + 3, notename(static_cast<uint8_t>(k)),
               k % 12 == 0 ? " class=\"kl\" font-weight=\"bold\"" : " class=\"kl\"");
    }
  }
  // Rows lower than 6 pixels would print the drum names over one another, so they get none.
  if (!l.drums.empty() && l.drumrowh >= 6) {
    for (int16_t k : l.drums)
      svg.text(l.left - 4, l.top + l.drumrow(k) + l.drumrowh / 2 + 3,
               xml(fit(drumname(static_cast<uint8_t>(k)), l.left - 8)), " class=\"kl\"");
  }
  // The script empties this group and the next at each redraw and fills them again, so nothing
  // lasting may be put into them.
  svg.put("<g id=\"axis\">\n" + axis + "</g>\n");
  svg.put("<g id=\"barnumbers\">\n" + barlabels + "</g>\n");

  // the legend: a colour a channel with its programs, then the track names
  double y = l.top + l.ploth + 34;
  size_t columns = std::max<size_t>(1, static_cast<size_t>((l.width - l.left - 14) / legendcolumn));
  for (size_t i = 0; i < legend.size(); ++i) {
    double x = l.left + static_cast<double>(i % columns) * legendcolumn;
    double yy = y + static_cast<double>(i / columns) * legendrow;
    svg.rect(x, yy - 9, 10, 10, "c" + std::to_string(legend[i].channel));
    // Cut first and escaped afterwards, unlike the title: this text is still plain, so entities do
    // not use up its room.
    svg.text(x + 14, yy, xml(fit(legend[i].text, legendcolumn - 22)));
  }
  if (!tracks.empty()) {
    // The row after the last one of the legend, rounded up as in layout; without any entry it is
    // the first.
    double yy = y + static_cast<double>((legend.size() + columns - 1) / columns) * legendrow;
    svg.text(l.left, yy, fit(tracks, l.width - l.left - 14));
  }
  if (store.merged()) {
    svg.put("<!-- " + std::to_string(store.count) + " notes, drawn merged where they meet within a pixel -->\n");
  }
  svg.put("</svg>\n");
  return svg.out;
}

// svg must have been drawn with interactive set: the script reads data-n, data-r and data-bar from
// its elements. Only title is escaped here, the picture goes in as it is.
std::string htmlpage(const std::string& title, const std::string& svg) {
  // Both tables become JavaScript arrays indexed by key number. The names are put between quotes
  // unescaped, so they must hold no quote and no backslash.
  std::string names = "[";
  for (int k = 0; k < 128; ++k) names += std::string(k ? "," : "") + "\"" + notename(static_cast<uint8_t>(k)) + "\"";
  names += "]";
  std::string drums = "[";
  for (int k = 0; k < 128; ++k) drums += std::string(k ? "," : "") + "\"" + drumname(static_cast<uint8_t>(k)) + "\"";
  drums += "]";
  // The script's state is x0 and w, the visible part of the plot in the plot's own units, with w
  // from W / 4096 to W and x0 from 0 to W - w. Wheel, drag and buttons change these and call
  // redraw, which sets the viewBox and makes axis, grid and bar numbers anew. zoom keeps the time
  // under the pointer in place: from x0 = 0 and w = W = 1000, k = 2 at f = 0.5 gives w = 500 and
  // x0 = 500 - 250 = 250.
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + xml(title) +
      "</title>\n<style>\n"
      "body{margin:0;font:13px 'DejaVu Sans',Verdana,sans-serif;color:#333;background:#fff}\n"
      "#roll svg{display:block}\n#plot{cursor:grab}\n"
      "#tip{position:fixed;display:none;pointer-events:none;background:#fffff0;border:1px solid #999;"
      "padding:3px 6px;white-space:nowrap;font-size:12px}\n"
      "#controls{padding:6px 10px}\n#controls button{min-width:2.5em}\n"
      "</style>\n</head>\n<body>\n<div id=\"roll\">\n" +
      svg +
      "</div>\n<div id=\"controls\"><button id=\"zin\" title=\"zoom in\">+</button> "
      "<button id=\"zout\" title=\"zoom out\">&#8722;</button> <button id=\"zfit\">whole</button> "
      "wheel over the roll: zoom in time; drag: move; double click: whole</div>\n"
      "<div id=\"tip\"></div>\n<script>\n"
      "(function () {\n"
      "  var notenames = " + names + ";\n"
      "  var drumnames = " + drums + ";\n"
      "  var steps = [0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300,\n"
      "               600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400];\n"
      "  var ns = 'http://www.w3.org/2000/svg';\n"
      "  var plot = document.getElementById('plot'), axis = document.getElementById('axis');\n"
      "  var grid = document.getElementById('timegrid'), tip = document.getElementById('tip');\n"
      "  var W = +plot.getAttribute('width'), H = +plot.getAttribute('height');\n"
      "  var px = +plot.getAttribute('x'), py = +plot.getAttribute('y');\n"
      "  var from = +plot.getAttribute('data-from'), to = +plot.getAttribute('data-to');\n"
      "  var barlines = document.getElementById('bars').getElementsByTagName('line');\n"
      "  var barnumbers = document.getElementById('barnumbers');\n"
      "  var x0 = 0, w = W;\n"
      "  function pad(n) { return (n < 10 ? '0' : '') + n; }\n"
      "  function label(t, step, end) {\n"
      "    var d = step >= 1 ? 0 : step >= 0.1 ? 1 : step >= 0.01 ? 2 : 3;\n"
      "    if (end < 60) return t.toFixed(d) + ' s';\n"
      "    var whole = Math.floor(t + 1e-9), rest = d ? (t - whole).toFixed(d).slice(1) : '';\n"
      "    var m = Math.floor(whole / 60), s = whole % 60;\n"
      "    if (end >= 3600) return Math.floor(whole / 3600) + ':' + pad(m % 60) + ':' + pad(s) + rest;\n"
      "    return m + ':' + pad(s) + rest;\n"
      "  }\n"
      "  // the first step that leaves each label its room, beyond a day 2, 5, 10, 20, 50, ... days\n"
      "  var room = Math.max(90, label(to, 1, to).length * 6.4 + 16);\n"
      "  function nicestep(span) {\n"
      "    for (var i = 0; i < steps.length; ++i) if (span / steps[i] * room <= W) return steps[i];\n"
      "    var step = steps[steps.length - 1];\n"
      "    for (var k = 0; span / step * room > W; ++k) step *= k % 3 == 1 ? 2.5 : 2;\n"
      "    return step;\n"
      "  }\n"
      "  function add(parent, name, attrs, text) {\n"
      "    var e = document.createElementNS(ns, name);\n"
      "    for (var a in attrs) e.setAttribute(a, attrs[a]);\n"
      "    if (text) e.textContent = text;\n"
      "    parent.appendChild(e);\n"
      "  }\n"
      "  function redraw() {\n"
      "    plot.setAttribute('viewBox', x0 + ' 0 ' + w + ' ' + H);\n"
      "    while (axis.firstChild) axis.removeChild(axis.firstChild);\n"
      "    while (grid.firstChild) grid.removeChild(grid.firstChild);\n"
      "    var t0 = from + (to - from) * x0 / W, t1 = from + (to - from) * (x0 + w) / W;\n"
      "    var step = nicestep(t1 - t0);\n"
      "    for (var t = Math.ceil(t0 / step - 1e-9) * step; t <= t1 + 1e-9; t += step) {\n"
      "      var x = (t - from) / (to - from) * W;\n"
      "      add(grid, 'line', {'class': 'g', x1: x, y1: 0, x2: x, y2: H});\n"
      "      add(axis, 'text', {x: px + (x - x0) / w * W, y: py + H + 14, 'text-anchor': 'middle'}, label(t, step, to));\n"
      "    }\n"
      "    // bar lines 8 pixels apart at least, a number every 34\n"
      "    while (barnumbers.firstChild) barnumbers.removeChild(barnumbers.firstChild);\n"
      "    var lastline = -1e9, lastlabel = -1e9;\n"
      "    for (var i = 0; i < barlines.length; ++i) {\n"
      "      var b = barlines[i], bx = (+b.getAttribute('x1') - x0) / w * W;\n"
      "      var shown = bx >= -0.5 && bx <= W + 0.5 && bx - lastline >= 8;\n"
      "      b.setAttribute('class', shown ? 'b' : 'bf');\n"
      "      if (!shown) continue;\n"
      "      lastline = bx;\n"
      "      if (bx - lastlabel < 34) continue;\n"
      "      add(barnumbers, 'text', {'class': 'bn', x: px + bx, y: py - 4}, b.getAttribute('data-bar'));\n"
      "      lastlabel = bx;\n"
      "    }\n"
      "  }\n"
      "  function zoom(k, f) {\n"
      "    var at = x0 + f * w;\n"
      "    w = Math.max(W / 4096, Math.min(W, w / k));\n"
      "    x0 = Math.max(0, Math.min(W - w, at - f * w));\n"
      "    redraw();\n"
      "  }\n"
      "  // #view=A-B in the address: the seconds A to B\n"
      "  var m = /view=([0-9.]+)-([0-9.]+)/.exec(location.hash);\n"
      "  if (m && +m[2] > +m[1]) {\n"
      "    w = Math.max(W / 4096, Math.min(W, (m[2] - m[1]) / (to - from) * W));\n"
      "    x0 = Math.max(0, Math.min(W - w, (m[1] - from) / (to - from) * W));\n"
      "  }\n"
      "  redraw();\n"
      "  function where(e) { var r = plot.getBoundingClientRect(); return (e.clientX - r.left) / r.width; }\n"
      "  plot.addEventListener('wheel', function (e) {\n"
      "    e.preventDefault();\n"
      "    zoom(e.deltaY < 0 ? 1.25 : 0.8, where(e));\n"
      "  }, {passive: false});\n"
      "  var drag = null;\n"
      "  plot.addEventListener('pointerdown', function (e) { drag = {x: where(e), x0: x0}; });\n"
      "  window.addEventListener('pointerup', function () { drag = null; });\n"
      "  plot.addEventListener('pointermove', function (e) {\n"
      "    if (drag) {\n"
      "      x0 = Math.max(0, Math.min(W - w, drag.x0 - (where(e) - drag.x) * w));\n"
      "      redraw();\n"
      "      return;\n"
      "    }\n"
      "    var n = e.target.getAttribute('data-n'), r = e.target.getAttribute('data-r');\n"
      "    if (!n && !r) { tip.style.display = 'none'; return; }\n"
      "    var v = (n || r).split(' '), key = +v[0], ch = +v[1];\n"
      "    var text = (ch == 9 ? drumnames[key] : notenames[key]) + ' (' + key + ') \\u00b7 channel ' + (ch + 1);\n"
      "    if (n) text += ' \\u00b7 velocity ' + v[2] + ' \\u00b7 ' + v[3] + ' s to ' + v[4] + ' s (' +\n"
      "                   (v[4] - v[3]).toFixed(3) + ' s) \\u00b7 track ' + v[5];\n"
      "    else text += ' \\u00b7 notes from ' + v[2] + ' s to ' + v[3] + ' s, merged';\n"
      "    tip.textContent = text;\n"
      "    tip.style.display = 'block';\n"
      "    tip.style.left = Math.min(e.clientX + 12, window.innerWidth - tip.offsetWidth - 4) + 'px';\n"
      "    tip.style.top = (e.clientY + 16) + 'px';\n"
      "  });\n"
      "  plot.addEventListener('pointerleave', function () { tip.style.display = 'none'; });\n"
      "  plot.addEventListener('dblclick', function () { x0 = 0; w = W; redraw(); });\n"
      "  document.getElementById('zin').onclick = function () { zoom(2, 0.5); };\n"
      "  document.getElementById('zout').onclick = function () { zoom(0.5, 0.5); };\n"
      "  document.getElementById('zfit').onclick = function () { x0 = 0; w = W; redraw(); };\n"
      "})();\n"
      "</script>\n</body>\n</html>\n";
  return page;
}
