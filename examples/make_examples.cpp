// Makes the sample recordings of this directory: a short tune (five bars of
// melody, bass, strings and drums) coded as samples the way vexolan reads
// them. Usage: make_examples DIR; writes DIR/tune-22k-mono8.wav and
// DIR/tune-44k-stereo16.wav and prints a line about each.
//
// The coder runs the decoder backwards: it writes the channel set-up block,
// then every event as a frame at the very position where the decoder will
// read it, which depends on the track time reached so far (the decoder skips
// ahead to the position of that time) and on the frame length.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoder.h"

namespace {

struct Format {
  const char* name;
  int16_t channels;
  int32_t rate;
  int16_t bits;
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

  uint32_t step(int sixteenths) const { return static_cast<uint32_t>(sixteenths) * unitsperbeat / 4; }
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
    t.events.push_back({t.step(60) + static_cast<uint32_t>(i) * unitsperbeat / 8, pitchbend, melody, bend[i], 0});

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

// One file's worth of coded samples, written at the decoder's positions.
class Coder {
public:
  Coder(const Format& f, int32_t length)
      : f_(f),
        data_(static_cast<size_t>(length), f.bits == 8 ? 0x80 : 0x00),
        length_(length),
        totalticks_(totalticks(durationms(length, byterate(f)), f.rate == 22050 ? 384 : 768, 500000)),
        framelength_(framelength(length)),
        pos_(sampledataoffset) {}

  static int32_t byterate(const Format& f) { return f.rate * f.channels * (f.bits / 8); }

  void setupblock() {
    struct Setup { int program, volume, reverb, chorus, pan; };
    for (int ch = 0; ch < 16; ch++) {
      Setup s{0, 0, 32, 0, 64};  // volume 64, reverb 80, chorus 64, centre
      if (ch == melody) s = {0, 72, 32, 16, 80};   // volume 100
      if (ch == bass) s = {0, 80, 16, 0, 64};      // volume 104
      if (ch == strings) s = {0, 40, 64, 32, 44};  // volume 84
      if (ch == drums) s = {0, 92, 32, 0, 64};     // volume 110
      if (ch != drums) put(s.program);
      put(s.volume);
      put(s.reverb);
      put(s.chorus);
      if (f_.channels != 1) put(s.pan);
    }
  }

  bool code(const std::vector<Event>& events) {
    for (const Event& e : events) {
      uint32_t delta = e.tick - now_;
      for (; delta > 254; delta -= 254)
        if (!frame(254, {0})) return false;
      if (!frame(delta, values(e))) return false;
    }
    return true;
  }

  bool write(const std::string& path) const {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    bool ok = std::fwrite(header().data(), 44, 1, out) == 1 &&
              std::fwrite(data_.data() + 44, data_.size() - 44, 1, out) == 1;
    return std::fclose(out) == 0 && ok;
  }

  int frames_ = 0;

private:
  std::vector<int> values(const Event& e) {
    std::vector<int>& held = held_[e.channel];
    switch (e.kind) {
      case noteon:
        held.push_back(e.a);
        return {0x01, e.channel, e.a, e.b};
      case noteoff: {
        const int k = static_cast<int>(std::find(held.begin(), held.end(), e.a) - held.begin());
        held.erase(held.begin() + k);
        return {0x02, e.channel, k};
      }
      case controller:
        return {0x10, e.channel, e.a, e.b};
      case programchange:
        return {0x20, e.channel, e.a};
      case pitchbend:
        return {0x40, e.channel, e.a / 128, e.a % 128};
      case rest:
        break;
    }
    return {0};
  }

  // One frame as the decoder reads it: from the later of the current
  // position and the position of the track time, padded to framelength.
  bool frame(uint32_t delta, std::vector<int> event) {
    for (const auto& held : held_)
      if (held.size() > 3) return fail("more than three notes held on a channel");
    if (now_ + delta > static_cast<uint32_t>(totalticks_)) return fail("the tune is longer than the recording");
    std::vector<int> v;
    if (delta >= 127) {
      v = {127, static_cast<int>(delta - 127)};
    } else {
      v = {static_cast<int>(delta)};
    }
    v.insert(v.end(), event.begin(), event.end());
    const int32_t start = std::max(pos_, expectedposition(length_, totalticks_, now_));
    const int32_t width = f_.bits == 8 ? 1 : 2;
    const int32_t end = start + width * static_cast<int32_t>(v.size());
    if (end > length_) return fail("the recording is too short for its frames");
    for (size_t i = 0; i < v.size(); i++) {
      uint8_t& sample = data_[static_cast<size_t>(start) + i * static_cast<size_t>(width)];
      sample = static_cast<uint8_t>(f_.bits == 8 ? 0x80 | v[i] : v[i]);
    }
    pos_ = std::max(end, pos_ + framelength_);
    now_ += delta;
    frames_++;
    return true;
  }

  void put(int value) {
    const int32_t width = f_.bits == 8 ? 1 : 2;
    data_[static_cast<size_t>(pos_)] = static_cast<uint8_t>(f_.bits == 8 ? 0x80 | value : value);
    pos_ += width;
  }

  static bool fail(const char* why) {
    std::fprintf(stderr, "make_examples: %s\n", why);
    return false;
  }

  std::vector<uint8_t> header() const {
    std::vector<uint8_t> h;
    auto tag = [&](const char* s) { h.insert(h.end(), s, s + 4); };
    auto le = [&](uint32_t value, int n) {
      for (int i = 0; i < n; i++) h.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    const uint32_t datasize = static_cast<uint32_t>(length_ - 44);
    tag("RIFF");
    le(datasize + 36, 4);
    tag("WAVE");
    tag("fmt ");
    le(16, 4);
    le(1, 2);  // PCM
    le(static_cast<uint32_t>(f_.channels), 2);
    le(static_cast<uint32_t>(f_.rate), 4);
    le(static_cast<uint32_t>(byterate(f_)), 4);
    le(static_cast<uint32_t>(f_.channels * f_.bits / 8), 2);
    le(static_cast<uint32_t>(f_.bits), 2);
    tag("data");
    le(datasize, 4);
    return h;
  }

  Format f_;
  std::vector<uint8_t> data_;
  int32_t length_;
  int32_t totalticks_;
  int32_t framelength_;
  int32_t pos_;
  uint32_t now_ = 0;
  std::vector<int> held_[16];
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_examples DIR\n");
    return 1;
  }
  const Format formats[] = {{"tune-22k-mono8.wav", 1, 22050, 8, 10.75},
                            {"tune-44k-stereo16.wav", 2, 44100, 16, 10.75}};
  for (const Format& f : formats) {
    const int32_t length = 44 + static_cast<int32_t>(Coder::byterate(f) * f.seconds);
    const Tune tune = composetune(f.rate == 22050 ? 384 : 768);
    Coder coder(f, length);
    coder.setupblock();
    const std::string path = std::string(argv[1]) + "/" + f.name;
    if (!coder.code(tune.events) || !coder.write(path)) {
      std::fprintf(stderr, "make_examples: cannot make %s\n", path.c_str());
      return 1;
    }
    std::printf("%s: %ld bytes, %d notes, %d frames\n", path.c_str(), static_cast<long>(length), tune.notes,
                coder.frames_);
  }
  return 0;
}
