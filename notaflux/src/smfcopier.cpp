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

// ---- the kinds that go straight to the writer ----

// Every kind whose row in smfkinds.def says route: the writer operation of
// the same name, on the channel from the table; dropped at -1.
#define NOTAFLUX_LIST(...) __VA_ARGS__
#define NOTAFLUX_KIND(kind, family, payload, copier, parameters, values, names) \
  NOTAFLUX_COPY_##copier(kind, payload, parameters, values)
#define NOTAFLUX_COPY_route(kind, payload, parameters, values)                                 \
  void SmfCopier::kind parameters {                                                            \
    if (dest_ != nullptr && route(*this, channel)) dest_->kind(channel, NOTAFLUX_LIST values); \
  }
// And forward: the writer operation of the same name with the same
// arguments. For the four built-in system-exclusive messages the writer
// sends its own fixed bytes, whatever device number the input's carried.
#define NOTAFLUX_COPY_forward(kind, payload, parameters, values)         \
  void SmfCopier::kind parameters {                                      \
    if (dest_ != nullptr) dest_->kind NOTAFLUX_FORWARD_##payload values; \
  }
#define NOTAFLUX_FORWARD_none(...) (__VA_ARGS__)
#define NOTAFLUX_FORWARD_infile(...) (__VA_ARGS__, file, pos, length)
#define NOTAFLUX_COPY_own(kind, payload, parameters, values)
#define NOTAFLUX_COPY_reader(kind, payload, parameters, values)
#include <notaflux/smfkinds.def>
#undef NOTAFLUX_LIST
#undef NOTAFLUX_COPY_route
#undef NOTAFLUX_COPY_forward
#undef NOTAFLUX_FORWARD_none
#undef NOTAFLUX_FORWARD_infile
#undef NOTAFLUX_COPY_own
#undef NOTAFLUX_COPY_reader

// ---- system exclusive ----

void SmfCopier::sysex(int16_t length, const uint8_t* data) {
  if (dest_ != nullptr) copysysex(*dest_, static_cast<uint16_t>(length), data);
}

void SmfCopier::filesysex(FILE* file, int32_t pos, int32_t length) {
  if (dest_ != nullptr) copyfilesysex(*dest_, file, pos, length);
}

}  // namespace notaflux
