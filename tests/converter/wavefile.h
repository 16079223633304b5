// Sample-coded WAVE fixtures: a 44-byte header from its fields, and sample
// data that carries given 7-bit values at given file positions.
#ifndef VEXOLAN_TEST_WAVEFILE_H
#define VEXOLAN_TEST_WAVEFILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "hex.h"

struct WaveHeader {
  std::string riff = "RIFF";
  uint32_t riffsize = 0;
  std::string wave = "WAVE";
  std::string fmt = "fmt ";
  uint32_t fmtsize = 16;
  uint16_t formattag = 1;
  uint16_t channels = 1;
  uint32_t rate = 22050;
  uint32_t byterate = 22050;
  uint16_t blockalign = 1;
  uint16_t bits = 8;
  std::string data = "data";
  uint32_t datasize = 0;
};

// The header fields one after the other, little-endian: 44 bytes.
Bytes waveheader(const WaveHeader& h);

// A recording of length bytes: the header, then silence (0x80 for 8-bit
// samples, 0 for wider ones) in which values are placed with put.
class WaveImage {
public:
  WaveImage(const WaveHeader& h, int32_t length);
  // Writes the values as consecutive samples from byte position pos; a
  // 16-bit sample gets high as its upper byte. Returns the position after.
  int32_t put(int32_t pos, const std::vector<int>& values, uint8_t high = 0);
  // Frames laid one after another from pos, each padded to framelength
  // bytes, as they are read when no frame moves the track time ahead of the
  // input. Returns the position after the last.
  int32_t putframes(int32_t pos, const std::vector<std::vector<int>>& frames, int32_t framelength = 5);
  Bytes bytes;

private:
  bool eightbit_;
};

// The number of values in the channel set-up block that follows the header.
constexpr int32_t setupvalues(bool mono) { return mono ? 63 : 79; }

#endif
