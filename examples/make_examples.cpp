// Makes the sample recordings of this directory: a short tune (five bars of
// melody, bass, strings and drums) coded as samples the way vexolan reads
// them. Usage: make_examples [--] DIR; writes DIR/tune-22k-mono8.wav and
// DIR/tune-44k-stereo16.wav and prints a line about each.
//
// The tune is composed here; the recording's coder (converter/samplecoder.h)
// writes the channel set-up block and every event as a frame at the position
// where the decoder will read it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "samplecoder.h"

namespace {

struct Example {
  const char* name;
  RecordingFormat format;
  double seconds;  // length of the recording
};

enum Kind { programchange, controller, pitchbend, noteoff, noteon, rest };

struct Event {
  uint32_t tick;
  Kind kind;
  int channel;
  int a;  // note, controller, program or bend value
  int b;  // velocity or controller value
};

struct Tune {
  int16_t unitsperbeat;
  std::vector<Event> events;
  int notes = 0;

  uint32_t step(int sixteenths) const {
    return static_cast<uint32_t>(sixteenths) * static_cast<uint32_t>(unitsperbeat) / 4;
  }
  void note(int channel, int pitch, int start, int length, int velocity) {
    events.push_back({step(start), noteon, channel, pitch, velocity});
    events.push_back({step(start + length), noteoff, channel, pitch, 0});
    notes++;
  }
  void control(int sixteenths, int channel, int number, int value) {
    events.push_back({step(sixteenths), controller, channel, number, value});
  }
};

constexpr int melody = 0, bass = 1, strings = 2, drums = 9;

// Five bars of 4/4 at 120 beats a minute (ten seconds): C, Am, F, G and C.
Tune composetune(int16_t unitsperbeat) {
  Tune t;
  t.unitsperbeat = unitsperbeat;
  t.events.push_back({0, programchange, melody, 73, 0});   // flute
  t.events.push_back({0, programchange, bass, 33, 0});     // finger bass
  t.events.push_back({0, programchange, strings, 48, 0});  // string ensemble
  t.control(0, melody, 10, 80);
  t.control(0, strings, 10, 44);

  struct Tone { int pitch, start, length; };
  const Tone tones[] = {
      {76, 0, 4},  {79, 4, 4},  {84, 8, 6},  {83, 14, 2},                           // bar 1
      {81, 16, 8}, {76, 24, 4}, {72, 28, 4},                                        // bar 2
      {77, 32, 2}, {79, 34, 2}, {81, 36, 4}, {84, 40, 4}, {81, 44, 4},              // bar 3
      {79, 48, 8}, {77, 56, 2}, {76, 58, 2}, {74, 60, 4},                           // bar 4
      {72, 64, 16}};                                                                // bar 5
  for (const Tone& n : tones) t.note(melody, n.pitch, n.start, n.length, 96);
  // vibrato on the long G, and a bend up into the D
  t.control(50, melody, 1, 30);
  t.control(53, melody, 1, 60);
  t.control(56, melody, 1, 0);
  const int bend[] = {4096, 5461, 6827, 8192};
  for (int i = 0; i < 4; i++)
    t.events.push_back(
        {t.step(60) + static_cast<uint32_t>(i) * static_cast<uint32_t>(unitsperbeat) / 8, pitchbend, melody, bend[i], 0});

  const int roots[] = {36, 33, 29, 31};
  const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {57, 60, 65}, {55, 59, 62}};
  for (int bar = 0; bar < 4; bar++) {
    const int s = bar * 16, r = roots[bar];
    t.note(bass, r, s, 4, 100);
    t.note(bass, r + 12, s + 4, 2, 90);
    t.note(bass, r, s + 6, 2, 90);
    t.note(bass, r + 7, s + 8, 4, 100);
    t.note(bass, r, s + 12, 4, 95);
    for (int pitch : chords[bar]) t.note(strings, pitch, s, 16, 70);
    for (int e = 0; e < 8; e++) t.note(drums, 42, s + 2 * e, 1, e % 2 ? 60 : 85);  // closed hi-hat
    t.note(drums, 36, s, 1, 110);                                                  // kick
    t.note(drums, 36, s + 8, 1, 110);
    t.note(drums, 38, s + 4, 1, 100);  // snare
    t.note(drums, 38, s + 12, 1, 100);
  }
  t.note(drums, 36, 58, 1, 100);  // fill into the last bar
  for (int s = 61; s < 64; s++) t.note(drums, 38, s, 1, 80 + 8 * (s - 61));
  t.note(bass, 36, 64, 16, 100);
  t.note(drums, 49, 64, 8, 110);  // crash
  t.note(drums, 36, 64, 1, 110);
  t.control(0, strings, 11, 70);  // the strings swell in
  t.control(4, strings, 11, 85);
  t.control(8, strings, 11, 100);
  t.control(12, strings, 11, 110);
  // The last chord rings on; the decoder releases it at the final track time.
  for (int pitch : {48, 55, 64}) t.events.push_back({t.step(64), noteon, strings, pitch, 70});
  t.notes += 3;
  t.events.push_back({t.step(84), rest, 0, 0, 0});

  std::stable_sort(t.events.begin(), t.events.end(), [](const Event& x, const Event& y) {
    return x.tick != y.tick ? x.tick < y.tick : x.kind < y.kind;  // note-offs before note-ons
  });
  return t;
}

// The set-up block: every channel at volume 64, reverb 80, chorus 64 and
// centred, but for the four that play.
SetupBlock tunesetup() {
  SetupBlock block;
  for (ChannelSetup& s : block.channel) s = {0, 64, 80, 64, 64};
  block.channel[melody] = {0, 100, 80, 72, 80};
  block.channel[bass] = {0, 104, 72, 64, 64};
  block.channel[strings] = {0, 84, 96, 80, 44};
  block.channel[drums] = {0, 110, 80, 64, 64};
  return block;
}

bool fail(const char* why) {
  std::fprintf(stderr, "make_examples: %s\n", why);
  return false;
}

// The tune's events as frames; a note-off names its note by its index
// among the notes its channel holds.
bool code(SampleCoder& coder, const std::vector<Event>& events) {
  HeldNotes held;
  uint32_t now = 0;
  for (const Event& e : events) {
    FrameEvent frame = FrameEvent::none();
    switch (e.kind) {
      case noteon:
        if (held.full(e.channel)) return fail("more than three notes held on a channel");
        held.hold(e.channel, static_cast<uint8_t>(e.a));
        frame = FrameEvent::noteon(e.channel, e.a, e.b);
        break;
      case noteoff:
        frame = FrameEvent::noteoff(e.channel, held.find(e.channel, static_cast<uint8_t>(e.a)));
        held.release(e.channel, frame.a);
        break;
      case controller:
        frame = FrameEvent::control(e.channel, e.a, e.b);
        break;
      case programchange:
        frame = FrameEvent::program(e.channel, e.a);
        break;
      case pitchbend:
        frame = FrameEvent::pitchbend(e.channel, e.a);
        break;
      case rest:
        break;
    }
    if (!coder.put(e.tick - now, frame)) return fail("the tune does not fit the recording");
    now = e.tick;
  }
  return true;
}

bool make(const Example& x, const std::string& path, int32_t length, const Tune& tune, int32_t* frames) {
  SampleCoder coder(x.format, length);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = coder.begin(out, tunesetup()) && code(coder, tune.events) && coder.finish();
  *frames = coder.frames();
  return std::fclose(out) == 0 && ok;
}

const char usage[] =
    "Usage: make_examples [--] DIR\n"
    "Makes the sample recordings tune-22k-mono8.wav and tune-44k-stereo16.wav in\n"
    "the folder DIR and prints a line about each.\n"
    "\n"
    "  -h, --help   this text\n";

int usageerror(const char* what, const char* arg) {
  std::fprintf(stderr, "make_examples: %s%s%s\n", what, arg ? " " : "", arg ? arg : "");
  std::fprintf(stderr, "Try 'make_examples --help' for more information.\n");
  return 2;
}

// The folder named on the command line, or null with *status the exit
// status: 0 after --help, 2 for a usage error. A folder whose name begins
// with "-" follows "--".
const char* folderargument(int argc, char** argv, int* status) {
  std::vector<const char*> names;
  bool optionsdone = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (optionsdone || arg[0] != '-' || arg[1] == '\0') {
      names.push_back(arg);
    } else if (std::strcmp(arg, "--") == 0) {
      optionsdone = true;
    } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
      *status = std::fputs(usage, stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
      return nullptr;
    } else {
      *status = usageerror("unknown option", arg);
      return nullptr;
    }
  }
  if (names.size() == 1) return names[0];
  *status = names.empty() ? usageerror("a folder is needed", nullptr) : usageerror("one folder only:", names[1]);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  const char* folder = folderargument(argc, argv, &status);
  if (folder == nullptr) return status;
  const Example examples[] = {{"tune-22k-mono8.wav", {22050, 1, 8}, 10.75},
                              {"tune-44k-stereo16.wav", {44100, 2, 16}, 10.75}};
  for (const Example& x : examples) {
    const int32_t length = sampledataoffset + static_cast<int32_t>(x.format.byterate() * x.seconds);
    const Tune tune = composetune(x.format.unitsperbeat());
    const std::string path = std::string(folder) + "/" + x.name;
    int32_t frames = 0;
    if (!make(x, path, length, tune, &frames)) {
      std::fprintf(stderr, "make_examples: cannot make %s\n", path.c_str());
      return 1;
    }
    std::printf("%s: %ld bytes, %d notes, %d frames\n", path.c_str(), static_cast<long>(length), tune.notes, frames);
  }
  return 0;
}
