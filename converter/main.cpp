// vexolan: converts a sample-coded WAVE recording into a Standard MIDI File.
#include <cstdio>

int main() {
  std::printf("vexolan converts a wav file to a midi file\n");
  std::printf("usage: vexolan filename.wav filename.mid\n");
  return 1;
}
