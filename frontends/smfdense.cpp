// smfdense: writes a dense Standard MIDI File for measuring the front ends:
// 17 tracks (a tempo track and one track per channel) of running-status
// notes, controllers, pitch bends, tempo changes, system exclusive and
// text, SIZE_MB megabytes in all.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <notaflux/smfwriter.h>

namespace {

constexpr int16_t notetracks = 16;

// A fixed pseudo-random sequence, so that every run writes the same file.
class Sequence {
public:
  uint32_t next(uint32_t range) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % range;
  }

private:
  uint32_t state_ = 12345;
};

const uint8_t vendorsysex[] = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
const char marker[] = "section";

void tempotrack(SmfWriter& w, Sequence& r, int32_t bytes) {
  w.track();
  int32_t end = w.getpos() + bytes;  // endtrack leaves the position behind the length field
  w.text(3, 5, "tempo");
  w.timesig(4, 4, 24, 8);
  while (w.getpos() < end) {
    w.time(24 + r.next(96));
    w.tempo(300000 + r.next(400000));
    if (r.next(4) == 0) w.text(6, sizeof marker - 1, marker);
    if (r.next(8) == 0) w.sysex(sizeof vendorsysex, vendorsysex);
  }
  w.endtrack();
}

void notetrack(SmfWriter& w, Sequence& r, int16_t channel, int32_t bytes) {
  w.track();
  int32_t end = w.getpos() + bytes;  // endtrack leaves the position behind the length field
  w.text(3, 4, "part");
  w.program(channel, static_cast<int16_t>(r.next(128)));
  w.volume(channel, 100);
  while (w.getpos() < end) {
    // a run of notes sharing one status byte, then other messages
    for (int i = 0; i < 8; ++i) {
      int16_t note = static_cast<int16_t>(36 + r.next(60));
      w.time(r.next(24));
      w.noteon(channel, note, static_cast<int16_t>(1 + r.next(127)));
      w.time(1 + r.next(48));
      w.noteon(channel, note, 0);
    }
    w.time(r.next(8));
    w.control(channel, static_cast<int16_t>(r.next(4) == 0 ? 1 : 74), static_cast<int16_t>(r.next(128)));
    w.time(r.next(8));
    w.pitchbend(channel, static_cast<int16_t>(r.next(16384)));
    if (r.next(64) == 0) w.sysex(sizeof vendorsysex, vendorsysex);
    if (r.next(64) == 0) w.text(1, sizeof marker - 1, marker);
  }
  w.endtrack();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::atoi(argv[2]) <= 0 || std::atoi(argv[2]) > 1024) {
    std::fprintf(stderr, "usage: smfdense PATH SIZE_MB\n");
    return 2;
  }
  int32_t total = std::atoi(argv[2]) * 1024 * 1024;
  int32_t pertrack = total / (notetracks + 1);
  SmfWriter w(argv[1]);
  if (w.file() == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  Sequence r;
  w.header(1, 0, 384);
  tempotrack(w, r, pertrack);
  for (int16_t channel = 0; channel < notetracks; ++channel) notetrack(w, r, channel, pertrack);
  w.finish();
  return 0;
}
