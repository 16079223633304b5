// Reads the input as smfroll does (RollReader into a NoteStore) and draws
// it (drawsvg, and the page when the run asks for it). The program aborts
// where the SVG is not well-formed XML (UTF-8 in its shortest forms, only
// characters XML allows, tags that nest and close, quoted attributes each
// once, no markup character outside its use, known entities), where the
// page is not such text, or where the picture holds more elements than its
// size and the drawing's bounds allow, whatever the file.
//
// The first four bytes, taken against "MThd" as in fuzzinput.h, choose the
// run, so that a plain MIDI file draws all of itself as an SVG of 200 by
// 150 pixels, the smallest smfroll takes: bits 0-3 the width
// (200 + 50 k), 4-6 the height (150 + 50 k), 7 the page, 8-10 the notes
// drawn one by one before they merge (0: 20000, else k * k), 11-12 the most
// merged rectangles (60000, 1, 50 or 2000), 13-16 the track (0: all), 17-20
// the channel (0: all, else k - 1), 21-23 the time range.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fuzzinput.h"
#include "smfroll_draw.h"
#include "smfroll_model.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& text, size_t at) {
  size_t from = at > 60 ? at - 60 : 0;
  std::fprintf(stderr, "smfroll_fuzz: %s at byte %zu: ...%s...\n", what, at, text.substr(from, 120).c_str());
  std::abort();
}

// The length of the UTF-8 character at text[i] that XML allows (shortest
// form, no surrogate, nothing beyond U+10FFFF, no control character but
// tab, line feed and carriage return, neither U+FFFE nor U+FFFF); 0 if none.
size_t xmlchar(const std::string& text, size_t i) {
  uint8_t c = static_cast<uint8_t>(text[i]);
  size_t more = c < 0x80 ? 0 : c >= 0xC2 && c < 0xE0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : 9;
  if (more == 9 || text.size() - i <= more) return 0;
  uint32_t code = more == 0 ? c : c & (0x3F >> more);
  for (size_t k = 1; k <= more; ++k) {
    uint8_t next = static_cast<uint8_t>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3F);
  }
  static const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
  if (code < least[more]) return 0;
  bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                 (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
  return allowed ? more + 1 : 0;
}

void checkcharacters(const std::string& text) {
  for (size_t i = 0, n = 0; i < text.size(); i += n)
    if ((n = xmlchar(text, i)) == 0) fail("no character of XML", text, i);
}

bool namechar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == ':' || c == '.';
}

// At text[i], '&': the length of a reference XML knows.
size_t reference(const std::string& text, size_t i) {
  size_t end = text.find(';', i);
  if (end == std::string::npos || end - i > 10) return 0;
  std::string name = text.substr(i + 1, end - i - 1);
  if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") return end - i + 1;
  if (name.size() >= 2 && name[0] == '#') {
    bool hex = name[1] == 'x';
    size_t digits = name.size() - (hex ? 2 : 1);
    if (digits == 0) return 0;
    for (size_t k = hex ? 2 : 1; k < name.size(); ++k) {
      unsigned char c = static_cast<unsigned char>(name[k]);
      if (!(hex ? std::isxdigit(c) : std::isdigit(c))) return 0;
    }
    return end - i + 1;
  }
  return 0;
}

// Character data up to the next '<': no '>' of markup left bare is
// required by nothing, but '&' must start a reference. Returns where it ends.
size_t chardata(const std::string& text, size_t i) {
  while (i < text.size() && text[i] != '<') {
    if (text[i] == '&') {
      size_t n = reference(text, i);
      if (n == 0) fail("a bare '&'", text, i);
      i += n;
    } else {
      ++i;
    }
  }
  return i;
}

// The SVG as XML: one root element, every tag closed in order. Returns the
// number of elements.
size_t checkxml(const std::string& text) {
  checkcharacters(text);
  std::vector<std::string> open;
  size_t elements = 0;
  size_t i = 0;
  bool rootdone = false;
  while (i < text.size()) {
    if (text[i] != '<') {
      size_t end = chardata(text, i);
      if (open.empty()) {
        for (size_t k = i; k < end; ++k)
          if (text[k] != '\n' && text[k] != ' ') fail("text outside the root", text, k);
      }
      i = end;
      continue;
    }
    if (text.compare(i, 4, "<!--") == 0) {
      size_t end = text.find("-->", i + 4);
      if (end == std::string::npos) fail("an unclosed comment", text, i);
      if (text.substr(i + 4, end - i - 4).find("--") != std::string::npos) fail("'--' in a comment", text, i);
      i = end + 3;
      continue;
    }
    bool closing = text.compare(i, 2, "</") == 0;
    size_t k = i + (closing ? 2 : 1);
    size_t start = k;
    while (k < text.size() && namechar(text[k])) ++k;
    if (k == start) fail("a tag of no name", text, i);
    std::string name = text.substr(start, k - start);
    if (closing) {
      if (k >= text.size() || text[k] != '>') fail("a closing tag not ended", text, i);
      if (open.empty() || open.back() != name) fail("a closing tag that closes nothing open", text, i);
      open.pop_back();
      if (open.empty()) rootdone = true;
      i = k + 1;
      continue;
    }
    if (rootdone) fail("a second root", text, i);
    std::set<std::string> attrs;
    for (;;) {
      if (k >= text.size()) fail("a tag not ended", text, i);
      if (text[k] == '>' || text.compare(k, 2, "/>") == 0) break;
      if (text[k] != ' ') fail("no blank before an attribute", text, k);
      while (k < text.size() && text[k] == ' ') ++k;
      size_t a = k;
      while (k < text.size() && namechar(text[k])) ++k;
      if (k == a || k + 1 >= text.size() || text[k] != '=' || text[k + 1] != '"')
        fail("an attribute not name=\"value\"", text, a);
      if (!attrs.insert(text.substr(a, k - a)).second) fail("an attribute twice", text, a);
      k += 2;
      while (k < text.size() && text[k] != '"') {
        if (text[k] == '<') fail("'<' in an attribute", text, k);
        if (text[k] == '&') {
          size_t n = reference(text, k);
          if (n == 0) fail("a bare '&' in an attribute", text, k);
          k += n;
        } else {
          ++k;
        }
      }
      if (k >= text.size()) fail("an attribute not closed", text, a);
      ++k;
    }
    ++elements;
    if (text[k] == '>') {
      open.push_back(name);
      i = k + 1;
    } else {
      if (open.empty()) rootdone = true;
      i = k + 2;
    }
  }
  if (!open.empty()) fail("an element left open", text, text.size());
  if (!rootdone) fail("no root element", text, 0);
  return elements;
}

struct Run {
  Selection sel;
  DrawOptions draw;
  size_t cap = 20000;
};

Run runof(const uint8_t* data, size_t size) {
  static const uint8_t tag[4] = {'M', 'T', 'h', 'd'};
  uint32_t w = 0;
  for (size_t i = 0; i < 4; ++i) w |= static_cast<uint32_t>(i < size ? data[i] ^ tag[i] : 0) << (8 * i);
  Run r;
  // sizes up to 950 by 500: the grid and the drawing's fixed parts cost
  // time by the width, which larger pictures only repeat
  r.draw.width = 200 + 50 * static_cast<int>(w & 15);
  r.draw.height = 150 + 50 * static_cast<int>(w >> 4 & 7);
  r.draw.interactive = (w >> 7 & 1) != 0;
  uint32_t cap = w >> 8 & 7;
  r.cap = cap == 0 ? 20000 : cap * cap;
  static const size_t mostrects[4] = {60000, 1, 50, 2000};
  r.draw.mostrects = mostrects[w >> 11 & 3];
  r.sel.track = static_cast<int16_t>(w >> 13 & 15);
  uint32_t channel = w >> 17 & 15;
  r.sel.channel = static_cast<int16_t>(channel == 0 ? -1 : static_cast<int>(channel) - 1);
  uint32_t range = w >> 21 & 7;
  if (range != 0) {
    r.sel.from = range & 1 ? 0 : uint64_t{1000000} << range;
    r.sel.hasto = range >= 2;
    r.sel.to = r.sel.hasto ? r.sel.from + (uint64_t{1000} << (3 * range)) : 0;
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run run = runof(data, size);
  FILE* file = openinput(data, size);
  if (file == nullptr) return 0;
  // the grid's columns as smfroll has them: twice the pixels
  NoteStore store(run.sel, run.cap, run.draw.width * 2);
  RollFacts facts;
  facts.name = "fuzz.mid";
  RollReader reader("fuzz.mid", &store, &facts);
  reader.read(file);
  std::string svg = drawsvg(facts, store, run.sel, run.draw);
  size_t elements = checkxml(svg);
  // Fixed parts (frame, styles, rows of 128 keys, lanes of 128 drums, 16
  // legend entries, title and track line) and what grows with the width
  // (grid lines and labels a label's room apart, bar lines and numbers a
  // bar's least distance apart), and the notes: those drawn one by one, or
  // the merged rectangles (at most the drawing's bound, or one a row of 16
  // channels by 128 keys).
  double plotw = run.draw.width;
  double least = run.draw.interactive ? std::max(0.5, plotw / 2400) : 8;
  size_t bound = 1000 + 2 * static_cast<size_t>(plotw / 90 + 3) + 2 * static_cast<size_t>(plotw / least + 3) +
                 (store.merged() ? std::max<size_t>(run.draw.mostrects, 16 * 128) : store.notes().size());
  if (elements > bound) {
    std::fprintf(stderr, "smfroll_fuzz: %zu elements, more than %zu\n", elements, bound);
    std::abort();
  }
  if (run.draw.interactive) {
    // the picture as it is in the page, and the page's own text around it
    std::string page = htmlpage(facts.name, svg);
    size_t at = page.find("<svg xmlns");
    if (at == std::string::npos || page.compare(at, svg.size(), svg) != 0)
      fail("the page without its picture", page, 0);
    checkcharacters(page.substr(0, at));
    checkcharacters(page.substr(at + svg.size()));
  }
  std::fclose(file);
  return 0;
}
