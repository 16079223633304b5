// Sample-coded WAVE fixtures.
#include "wavefile.h"

#include <algorithm>

namespace {

// Lowest byte first: 22050 (0x5622) in 4 bytes gives 22 56 00 00.
void putle(Bytes& out, uint32_t value, int n) {
  for (int i = 0; i < n; i++) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Pads with spaces or cuts to four bytes, so a test's odd tag can't shift the fields after it.
void puttag(Bytes& out, const std::string& tag) {
  for (size_t i = 0; i < 4; i++) out.push_back(i < tag.size() ? static_cast<uint8_t>(tag[i]) : ' ');
}

}  // namespace

Bytes waveheader(const WaveHeader& h) {
  Bytes out;
  puttag(out, h.riff);
  putle(out, h.riffsize, 4);
  puttag(out, h.wave);
  puttag(out, h.fmt);
  putle(out, h.fmtsize, 4);
  putle(out, h.formattag, 2);
  putle(out, h.channels, 2);
  putle(out, h.rate, 4);
  putle(out, h.byterate, 4);
  putle(out, h.blockalign, 2);
  putle(out, h.bits, 2);
  puttag(out, h.data);
  putle(out, h.datasize, 4);
  return out;
}

WaveImage::WaveImage(const WaveHeader& h, int32_t length) : eightbit_((h.bits & 0xFF) == 8) {
  bytes = waveheader(h);
  // A length below 44 cuts the header itself short.
  bytes.resize(static_cast<size_t>(length), eightbit_ ? 0x80 : 0x00);
}

int32_t WaveImage::put(int32_t pos, const std::vector<int>& values, uint8_t high) {
  for (int v : values) {
    // at throws past the end, so values never lengthen the image.
    bytes.at(static_cast<size_t>(pos++)) = static_cast<uint8_t>(v);
    if (!eightbit_) bytes.at(static_cast<size_t>(pos++)) = high;
  }
  return pos;
}

int32_t WaveImage::putframes(int32_t pos, const std::vector<std::vector<int>>& frames, int32_t framelength) {
  // From 44 with framelength 5, three 8-bit values put the next frame at 49, but seven put it at
  // 51.
  for (const std::vector<int>& frame : frames) pos = std::max(put(pos, frame), pos + framelength);
  return pos;
}
