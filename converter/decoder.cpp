// Decoding of the sample-coded event stream: set-up block, event frames with
// their timing, the held-note table and the progress line.
#include "decoder.h"

#include <cstdint>
#include <cstdio>

#include <notaflux/smfwriter.h>

SampleDecoder::SampleDecoder(FILE* input, int32_t inputlength, int mono, int eightbit, FILE* console)
    : held_(),
      lastpercent_(0.0f),
      input_(input),
      console_(console),
      inputlength_(inputlength),
      end_(inputlength),
      bounded_(false),
      cut_(false),
      pastend_(false),
      mono_(mono),
      eightbit_(eightbit),
      totalticks_(0),
      framelength_(framelength(inputlength)) {}

void SampleDecoder::decode(SmfWriter& writer, int32_t byterate, int32_t msperbeat) {
  totalticks_ = totalticks(durationms(inputlength_, byterate), writer.unitsperbeat(), msperbeat);
  setupchannels(writer);
  while (readframe(writer)) {
  }
  showprogress();
  releasenotes(writer);
}

void SampleDecoder::endat(int32_t end, bool cut) {
  end_ = end;
  bounded_ = true;
  cut_ = cut;
}

int SampleDecoder::readbyte() {
  if (bounded_ && position() >= end_) {
    pastend_ = true;
    return EOF;
  }
  const int c = getc_unlocked(input_);
  if (c == EOF) pastend_ = true;
  return c;
}

int16_t SampleDecoder::readvalue() {
  // The end-of-file result -1 keeps its low seven bits: 127.
  int16_t value = static_cast<int16_t>(static_cast<unsigned>(readbyte()) & valuemask);
  if (!eightbit_) readbyte();  // the high byte of a 16-bit sample carries nothing
  return value;
}

int16_t SampleDecoder::readchannel() { return static_cast<int16_t>(readvalue() % 16); }

int32_t SampleDecoder::readdelta() {
  int32_t delta = readvalue();
  if (delta == deltaextended) delta += readvalue();
  return delta;
}

long SampleDecoder::position() const { return ftell(input_); }

void SampleDecoder::showprogress() {
  if (inputlength_ <= 0) return;
  float p = static_cast<float>(static_cast<long double>(position()) * 100.0f / inputlength_);
  if (p != lastpercent_) {
    std::fprintf(console_, "%2.1f%%  \r", p);
    lastpercent_ = p;
  }
}

void SampleDecoder::setupchannels(SmfWriter& writer) {
  for (int16_t ch = 0; ch < 16; ch++) {
    if (ch != percussionchannel) writer.program(ch, setupprogram(readvalue()));
    writer.volume(ch, setuplevel(readvalue()));
    writer.reverb(ch, setuplevel(readvalue()));
    writer.chorus(ch, setuplevel(readvalue()));
    if (!mono_) writer.pan(ch, readvalue());
  }
}

bool SampleDecoder::readframe(SmfWriter& writer) {
  const long pos = position();
  if (pos < 0 || pos >= end_) return false;  // a position that cannot be told ends it too
  const uint32_t now = writer.tracktime();
  const long expected = expectedposition(inputlength_, totalticks_, now);
  if (expected > pos) {
    // The track has run ahead of the input: skip to where its time stands.
    showprogress();
    std::fseek(input_, expected, SEEK_SET);
  }
  int32_t delta = readdelta();
  if (lost()) return false;
  if (int64_t{now} + delta > totalticks_) {
    if (int64_t{now} >= totalticks_) return false;
    delta = static_cast<int32_t>(totalticks_ - int64_t{now});  // the track ends exactly at totalticks
  }
  writer.time(static_cast<uint32_t>(delta));
  readevent(writer);
  if (lost()) return false;
  // Frames occupy framelength bytes at least: the values not read go by as padding.
  const long here = position();
  const long next = static_cast<long>(nextframeposition(pos, here, framelength_));
  if (next > here) std::fseek(input_, next - here, SEEK_CUR);
  return true;
}

void SampleDecoder::readevent(SmfWriter& writer) {
  const int flags = readvalue();
  if (flags & noteonflag) {
    noteon(writer);
  } else if (flags & noteoffflags) {
    noteoff(writer);
  } else if (flags & controlflag) {
    const int16_t ch = readchannel();
    const int16_t controller = readvalue();
    const int16_t value = readvalue();
    if (lost()) return;
    writer.control(ch, controller, value);
  } else if (flags & programflag) {
    const int16_t ch = readchannel();
    const int16_t program = readvalue();
    if (lost()) return;
    writer.program(ch, program);
  } else if (flags & pitchbendflag) {
    const int16_t ch = readchannel();
    const int16_t high = readvalue();
    const int16_t low = readvalue();
    if (lost()) return;
    writer.pitchbend(ch, static_cast<int16_t>(high * 128 + low));  // 0..16383
  }
}

void SampleDecoder::noteon(SmfWriter& writer) {
  const int16_t ch = readchannel();
  if (held_.full(ch)) return;  // the note and velocity go by with the padding
  const int16_t note = readvalue();
  int16_t velocity = readvalue();
  if (lost()) return;
  held_.hold(ch, static_cast<uint8_t>(note));
  if (velocity == 0) velocity = 127;  // a velocity of 0 would end the note at once
  writer.noteon(ch, note, velocity);
}

void SampleDecoder::noteoff(SmfWriter& writer) {
  const int16_t ch = readchannel();
  if (held_.count(ch) == 0) return;
  const int k = readvalue() % held_.count(ch);
  if (lost()) return;
  writer.noteoff(ch, held_.release(ch, k), 0);
}

void SampleDecoder::releasenotes(SmfWriter& writer) {
  for (int16_t ch = 0; ch < 16; ch++) {
    for (int i = 0; i < held_.count(ch); i++) writer.noteoff(ch, held_.note(ch, i), 0);
    held_.clear(ch);
  }
}
