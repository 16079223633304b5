// SmfCopier: every event callback writes its event through the writer
// operation of the same name, channel messages through the channel table.
#include <notaflux/smfcopier.h>
#include <notaflux/sysex.h>

#include <cstring>

#include "check.h"

namespace notaflux {

namespace {

// Replaces channel by its table entry and tells whether the message is to
// be written. A channel outside the table (only a direct caller can pass
// one) goes on unchanged, so that the writer's own check reports it.
bool route(const SmfCopier& copier, int16_t& channel) {
  if (channel < 0 || channel >= 16) return true;
  channel = copier.channelmap_[channel];
  return channel >= 0;
}

// Under running status the writer leaves out a repeated note status, and a
// reader then takes a first data byte with bit 7 set for a status byte.
// Such a byte of a raw note (the reader passes it on with a warning, and
// the writer's event writes it as given) gets its status. The writer's
// note operations write such a byte as 127 instead.
void keepnotestatus(SmfWriter& writer, int16_t status, int16_t firstbyte) {
  if (status >= 0x80 && status <= 0x9F && (firstbyte & 0x80) != 0) writer.runningstatus_ = -1;
}

// The bytes of the input header after its six standard ones, as far as the
// input holds them: the first failed read (the file ends inside the
// header) ends the copy. Returns how many were copied.
uint32_t copyheaderbytes(SmfCopier& copier, SmfWriter& writer) {
  if (copier.chunklength_ <= 6) return 0;
  uint32_t copied = 0;
  for (uint32_t wanted = copier.chunklength_ - 6; copied < wanted; ++copied) {
    int16_t byte = copier.readbyte();
    if (byte < 0) break;
    writer.putbyte(byte);
  }
  return copied;
}

// A system-exclusive message as read: its length, then its bytes.
void putsysexhead(SmfWriter& writer, uint32_t length) {
  writer.putdelta();
  writer.putcode(0xF0);
  writer.putvarlen(length);
}

// The writer's sysex ends a message at its first F7 and takes a leading F0
// for the status byte. A message read with a length field can hold either
// inside it; the writer would cut it, so such a message is written with its
// length and bytes as read.
void copysysex(SmfWriter& writer, uint16_t length, const uint8_t* data) {
  bool keptbywriter = length == 0 || data == nullptr || data[length - 1] != 0xF7 ||
                      (data[0] != 0xF0 && std::memchr(data, 0xF7, length - 1u) == nullptr);
  if (keptbywriter) {
    writer.sysex(length, data);
    return;
  }
  putsysexhead(writer, length);
  writer.putbytes(length, data);
}

void copyfilesysex(SmfWriter& writer, FILE* file, int32_t pos, int32_t length) {
  if (file == nullptr || length <= 0) return;
  if (filesysexlength(file, pos, length) == length) {
    writer.filesysex(file, pos, length);
    return;
  }
  putsysexhead(writer, static_cast<uint32_t>(length));
  writer.putfilebytes(file, pos, length);
}

}  // namespace

SmfCopier::SmfCopier(const char* name, FILE* file, int16_t mode) : SmfReader(nullptr, nullptr, 0) {
  dest_ = nullptr;
  for (int16_t channel = 0; channel < 16; ++channel) channelmap_[channel] = channel;
  open(name, file, mode);
}

SmfCopier::~SmfCopier() {}

int SmfCopier::open(const char* name, FILE* file, int16_t mode) {
  dest_ = nullptr;
  return SmfReader::open(name, file, mode);
}

void SmfCopier::mapchannel(int16_t channel, int16_t newchannel) {
  NOTAFLUX_CHECK(channel >= 0 && channel < 16);
  NOTAFLUX_CHECK(newchannel >= 0 && newchannel < 16);
  channelmap_[channel] = newchannel;
}

void SmfCopier::ignorechannel(int16_t channel) {
  NOTAFLUX_CHECK(channel >= 0 && channel < 16);
  channelmap_[channel] = -1;
}

// ---- header and tracks ----

// The output header keeps the input's extra bytes; its length counts the
// bytes actually copied, which is the input's length unless the input ends
// inside its header.
void SmfCopier::header(int16_t format, int16_t ntracks, int16_t unitsperbeat) {
  (void)ntracks;  // the writer counts the tracks it begins
  if (dest_ == nullptr) return;
  dest_->header(format, 0, unitsperbeat);
  uint32_t length = 6 + copyheaderbytes(*this, *dest_);
  dest_->setpos(static_cast<int32_t>(static_cast<uint32_t>(dest_->getpos()) - length - 4));
  dest_->put32(length);
  dest_->setpos(static_cast<int32_t>(static_cast<uint32_t>(dest_->getpos()) + length));
}

void SmfCopier::track(int16_t n, int32_t length, int16_t channel) {
  (void)n;
  (void)length;
  (void)channel;
  if (dest_ != nullptr) dest_->track();
}

// The writer writes the track's end-of-track event here; the input's own
// (endoftrack) is not copied.
void SmfCopier::endtrack(int16_t n) {
  (void)n;
  if (dest_ != nullptr) dest_->endtrack();
}

// ---- raw events: bytes as read, outside the channel table ----

void SmfCopier::event(int16_t status, int16_t length, const uint8_t* data) {
  if (dest_ == nullptr) return;
  uint16_t n = static_cast<uint16_t>(length);
  if (status == 0xF0) {
    copysysex(*dest_, n, data);
    return;
  }
  if (n > 0 && data != nullptr) keepnotestatus(*dest_, status, data[0]);
  dest_->event(status, n, data);
}

void SmfCopier::fileevent(int16_t status, FILE* file, int32_t pos, int32_t length) {
  if (dest_ == nullptr) return;
  if (status == 0xF0) {
    copyfilesysex(*dest_, file, pos, length);
  } else {
    dest_->fileevent(status, file, pos, length);
  }
}

// ---- meta events ----

void SmfCopier::meta(int16_t type, int16_t length, const uint8_t* data) {
  if (dest_ != nullptr) dest_->meta(type, static_cast<uint16_t>(length), data);
}

void SmfCopier::filemeta(int16_t type, FILE* file, int32_t pos, int32_t length) {
  if (dest_ != nullptr) dest_->filemeta(type, file, pos, length);
}

void SmfCopier::text(int16_t type, int16_t length, const char* name, const uint8_t* data) {
  (void)name;  // the type says it; the file holds no name
  if (dest_ != nullptr) dest_->text(type, static_cast<uint16_t>(length), reinterpret_cast<const char*>(data));
}

void SmfCopier::channelprefix(int16_t channel) {
  if (dest_ == nullptr) return;
  int16_t prefix = static_cast<int16_t>(channel & 0xFF);
  if (prefix >= 16) {
    dest_->channelprefix(channel);  // names no channel of the table: kept as read
  } else if (channelmap_[prefix] >= 0) {
    dest_->channelprefix(channelmap_[prefix]);
  }
}

void SmfCopier::port(int16_t port) {
  if (dest_ != nullptr) dest_->port(port);
}

void SmfCopier::seqnumber(int16_t number) {
  if (dest_ != nullptr) dest_->seqnumber(number);
}

void SmfCopier::smpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds, int16_t frames,
                            int16_t subframes) {
  if (dest_ != nullptr) dest_->smpteoffset(rate, hours, minutes, seconds, frames, subframes);
}

// The writer takes the denominators 1..256 only. The reader hands on any
// exponent as a 16-bit power of two (0 from 16 on), so the event is
// rebuilt byte for byte where the exponent can be told from the power, and
// with exponent 16, the first that reads back as 0, where it cannot.
void SmfCopier::timesig(int16_t numerator, int16_t denominator, int16_t clocks, int16_t notated32nds) {
  if (dest_ == nullptr) return;
  uint16_t power = static_cast<uint16_t>(denominator);
  int exponent = 0;
  while (exponent < 16 && (1u << exponent) != power) ++exponent;
  if (exponent <= 8) {
    dest_->timesig(numerator, denominator, clocks, notated32nds);
    return;
  }
  const uint8_t bytes[4] = {static_cast<uint8_t>(numerator), static_cast<uint8_t>(exponent),
                            static_cast<uint8_t>(clocks), static_cast<uint8_t>(notated32nds)};
  dest_->meta(0x58, 4, bytes);
}

void SmfCopier::tempo(int32_t msperbeat) {
  if (dest_ != nullptr) dest_->tempo(static_cast<uint32_t>(msperbeat));
}

void SmfCopier::keysig(int16_t sharps, int16_t minor) {
  if (dest_ != nullptr) dest_->keysig(sharps, minor);
}

// ---- channel messages, through the table ----

void SmfCopier::program(int16_t channel, int16_t program) {
  if (dest_ != nullptr && route(*this, channel)) dest_->program(channel, program);
}

void SmfCopier::control(int16_t channel, int16_t controller, int16_t value) {
  if (dest_ != nullptr && route(*this, channel)) dest_->control(channel, controller, value);
}

// The shorthands differ only in the writer operation they end in.
#define NOTAFLUX_COPY_SHORTHAND(name)                                           \
  void SmfCopier::name(int16_t channel, int16_t value) {                        \
    if (dest_ != nullptr && route(*this, channel)) dest_->name(channel, value); \
  }
NOTAFLUX_COPY_SHORTHAND(bank)
NOTAFLUX_COPY_SHORTHAND(modulation)
NOTAFLUX_COPY_SHORTHAND(breath)
NOTAFLUX_COPY_SHORTHAND(foot)
NOTAFLUX_COPY_SHORTHAND(portamentotime)
NOTAFLUX_COPY_SHORTHAND(dataentry)
NOTAFLUX_COPY_SHORTHAND(volume)
NOTAFLUX_COPY_SHORTHAND(pan)
NOTAFLUX_COPY_SHORTHAND(expression)
NOTAFLUX_COPY_SHORTHAND(banklsb)
NOTAFLUX_COPY_SHORTHAND(sustain)
NOTAFLUX_COPY_SHORTHAND(reverb)
NOTAFLUX_COPY_SHORTHAND(chorus)
NOTAFLUX_COPY_SHORTHAND(dataincrement)
NOTAFLUX_COPY_SHORTHAND(datadecrement)
#undef NOTAFLUX_COPY_SHORTHAND

void SmfCopier::noteon(int16_t channel, int16_t note, int16_t velocity) {
  if (dest_ == nullptr || !route(*this, channel)) return;
  dest_->noteon(channel, note, velocity);
}

void SmfCopier::noteoff(int16_t channel, int16_t note, int16_t velocity) {
  if (dest_ == nullptr || !route(*this, channel)) return;
  dest_->noteoff(channel, note, velocity);
}

void SmfCopier::pitchbend(int16_t channel, int16_t value) {
  if (dest_ != nullptr && route(*this, channel)) dest_->pitchbend(channel, value);
}

void SmfCopier::polyaftertouch(int16_t channel, int16_t note, int16_t pressure) {
  if (dest_ != nullptr && route(*this, channel)) dest_->polyaftertouch(channel, note, pressure);
}

void SmfCopier::aftertouch(int16_t channel, int16_t pressure) {
  if (dest_ != nullptr && route(*this, channel)) dest_->aftertouch(channel, pressure);
}

// ---- system messages ----

void SmfCopier::songposition(int16_t position) {
  if (dest_ != nullptr) dest_->songposition(position);
}

void SmfCopier::songselect(uint8_t song) {
  if (dest_ != nullptr) dest_->songselect(song);
}

// Messages without data: the writer operation of the same name. For the
// four built-in system-exclusive messages the writer sends its own fixed
// bytes, whatever device number the input's message carried.
#define NOTAFLUX_COPY_PLAIN(name)        \
  void SmfCopier::name() {               \
    if (dest_ != nullptr) dest_->name(); \
  }
NOTAFLUX_COPY_PLAIN(tunerequest)
NOTAFLUX_COPY_PLAIN(timingclock)
NOTAFLUX_COPY_PLAIN(songstart)
NOTAFLUX_COPY_PLAIN(songcontinue)
NOTAFLUX_COPY_PLAIN(songstop)
NOTAFLUX_COPY_PLAIN(activesensing)
NOTAFLUX_COPY_PLAIN(xgon)
NOTAFLUX_COPY_PLAIN(gmon)
NOTAFLUX_COPY_PLAIN(gsreset)
NOTAFLUX_COPY_PLAIN(gsexit)
#undef NOTAFLUX_COPY_PLAIN

// ---- system exclusive ----

void SmfCopier::sysex(int16_t length, const uint8_t* data) {
  if (dest_ != nullptr) copysysex(*dest_, static_cast<uint16_t>(length), data);
}

void SmfCopier::filesysex(FILE* file, int32_t pos, int32_t length) {
  if (dest_ != nullptr) copyfilesysex(*dest_, file, pos, length);
}

}  // namespace notaflux
