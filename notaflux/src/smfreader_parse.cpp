// SmfReader event parser: one track event (channel, system, system-exclusive
// or meta) from its status byte, or the running status, to its callback,
// with the raw delivery options and the extent of system-exclusive events.
#include <notaflux/smfreader.h>

#include <notaflux/sysex.h>

#include "smfreader_events.h"

#include <algorithm>
#include <cstdio>

namespace notaflux {

namespace {

// The next event begins where a length read from the file says; the sum is
// held at the greatest position instead of wrapping.
int32_t offsetpos(int32_t pos, int64_t n) {
  return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(pos) + n, INT32_MAX));
}

const char* const textnames[8] = {nullptr,      "text",  "copyright", "trackname",
                                  "instrument", "lyric", "marker",    "cuepoint"};

int16_t signedbyte(int16_t byte) { return static_cast<int16_t>(byte >= 0x80 ? byte - 0x100 : byte); }

// 1 << exponent formed in 16 bits: 0 once the bit leaves the word.
int16_t powerof2(int16_t exponent) {
  return exponent >= 0 && exponent < 16 ? static_cast<int16_t>(static_cast<uint16_t>(1u << exponent)) : 0;
}

bool readsystemmessage(SmfReader& r, int16_t status) {
  bool raw = (r.options_ & SmfReader::rawsystem) != 0;
  if (status == 0xF2 || status == 0xF3) {
    uint16_t size = status == 0xF2 ? 2 : 1;
    const uint8_t* data = r.readbytes(size);
    if (data == nullptr) return false;
    if (raw) r.event(status, static_cast<int16_t>(size), data);
    else if (status == 0xF2) r.songposition(static_cast<int16_t>(data[0] + 128 * data[1]));
    else r.songselect(data[0]);
    return true;
  }
  if (raw) {
    r.event(status, 0, nullptr);
    return true;
  }
  switch (status) {
    case 0xF6: r.tunerequest(); break;
    case 0xF8: r.timingclock(); break;
    case 0xFA: r.songstart(); break;
    case 0xFB: r.songcontinue(); break;
    case 0xFC: r.songstop(); break;
    default: r.activesensing(); break;  // 0xFE
  }
  return true;
}

void deliversysex(SmfReader& r, int16_t length, const uint8_t* data) {
  uint16_t count = static_cast<uint16_t>(length);
  if (r.options_ & SmfReader::plainsysex) {
    if (r.options_ & SmfReader::rawsystem) r.event(0xF0, length, data);
    else r.sysex(length, data);
  } else if (sysexmatch(gmonsysex, data, count)) {
    r.gmon();
  } else if (sysexmatch(gsresetsysex, data, count)) {
    r.gsreset();
  } else if (sysexmatch(gsexitsysex, data, count)) {
    r.gsexit();
  } else if (sysexmatch(xgonsysex, data, count)) {
    r.xgon();
  } else {
    r.sysex(length, data);
  }
}

// A message goes to memory only when it leaves room in the window behind
// it; one that fills the window exactly goes to the file.
bool readsysexevent(SmfReader& r, int32_t end) {
  int32_t length = r.measuresysex(end - r.readpos_);
  if (length == 0) {
    r.error("end of sysex not found");
    return false;
  }
  int32_t start = r.readpos_;
  if (static_cast<int32_t>(r.available(start)) > length) {
    const uint8_t* data = r.readbytes(static_cast<uint16_t>(length));
    if (data == nullptr) return false;
    deliversysex(r, static_cast<int16_t>(length), data);
  } else {
    r.skip(length);
    if (r.options_ & SmfReader::rawsystem) r.fileevent(0xF0, r.file(), start, length);
    else r.filesysex(r.file(), start, length);
  }
  return true;
}

void readkeysig(SmfReader& r) {
  int16_t first = r.readbyte();
  int16_t second = r.readbyte();
  int16_t sharps = signedbyte(first);
  int16_t minor = signedbyte(second);
  if (sharps >= -7 && sharps <= 7 && (minor == 0 || minor == 1)) {
    r.keysig(sharps, minor);
  } else {
    // The bytes as read, copied: the window may have moved between the two reads.
    uint8_t copy[2] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
    r.meta(0x59, 2, copy);
  }
}

void readendoftrack(SmfReader& r, int32_t end) {
  if (r.readpos_ < end) {
    char text[64];
    std::snprintf(text, sizeof text, "%ld bytes garbage at end of track %d", static_cast<long>(end - r.readpos_),
                  static_cast<int>(r.curtrack_));
    r.warning(text);
  }
  r.endoftrack();
}

// The data of a meta event handed over in memory. They may still be out of
// reach when the window cannot move to them (a memory block holds only its
// first 65535 bytes) or the file read fails: readbytes has then reported
// the end of the data and stopped the reading, and null comes back for an
// event that is not delivered. An empty event has nothing to miss.
const uint8_t* metadata(SmfReader& r, int32_t length, bool& missing) {
  const uint8_t* data = r.readbytes(static_cast<uint16_t>(length));
  missing = data == nullptr && length > 0;
  return data;
}

// False when the event's data could not be had.
bool decodemeta(SmfReader& r, int16_t type, int32_t length, int32_t end) {
  int16_t len16 = static_cast<int16_t>(length);
  bool missing = false;
  if (type >= 0x01 && type <= 0x0F) {
    const char* name = type < 8 ? textnames[type] : nullptr;
    const uint8_t* data = metadata(r, length, missing);
    if (missing) return false;
    r.text(type, len16, name, data);
    return true;
  }
  switch (type) {
    case 0x00:
      if (length != 2) break;
      r.seqnumber(static_cast<int16_t>(r.readshort()));
      return true;
    case 0x20:
      if (length != 1) break;
      r.channelprefix(r.readbyte());
      return true;
    case 0x21:
      if (length != 1) break;
      r.port(r.readbyte());
      return true;
    case 0x2F:
      readendoftrack(r, end);
      return true;
    case 0x51:
      r.catchupclock();  // the ticks held back ran at the tempo before
      r.tempo_ = r.readtriple();
      r.tempo(static_cast<int32_t>(r.tempo_));
      return true;
    case 0x54: {
      if (length != 5) break;
      const uint8_t* d = r.readbytes(5);
      if (d != nullptr) r.smpteoffset(d[0] >> 5, d[0] & 0x1F, d[1], d[2], d[3], d[4]);
      return true;
    }
    case 0x58: {
      if (length != 4) break;
      int16_t numerator = r.readbyte();
      int16_t exponent = r.readbyte();
      int16_t clocks = r.readbyte();
      int16_t notated32nds = r.readbyte();
      r.timesig(numerator, powerof2(exponent), clocks, notated32nds);
      return true;
    }
    case 0x59:
      if (length != 2) break;
      readkeysig(r);
      return true;
    default:
      break;
  }
  const uint8_t* data = metadata(r, length, missing);
  if (missing) return false;
  r.meta(type, len16, data);
  return true;
}

bool readmetaevent(SmfReader& r, int32_t end) {
  int16_t type = r.takebyte();
  if (type < 0) return false;
  uint32_t length = r.readvarlen();
  if (r.stopped_) return false;
  int32_t start = r.readpos_;
  int32_t len = static_cast<int32_t>(length);  // at most 28 bits
  // Data that would run past the end of the file are not there to hand
  // over, not even as a file position: the file was cut short.
  if (static_cast<int64_t>(start) + len > r.midilength()) {
    r.error("unexpected end of file");
    r.trackdone_ = 1;
    r.stopped_ = 1;
    return false;
  }
  int32_t room = r.available(start);
  if (r.options_ & SmfReader::rawsystem) {
    int32_t rawstart = start - (r.varlensize_ + 1);
    int32_t rawlength = len + r.varlensize_ + 1;
    r.readpos_ = rawstart;
    if (static_cast<int32_t>(r.available(rawstart)) >= rawlength) {
      const uint8_t* data = r.readbytes(static_cast<uint16_t>(rawlength));
      if (data == nullptr) return false;
      r.event(0xFF, static_cast<int16_t>(rawlength), data);
    } else {
      r.fileevent(0xFF, r.file(), rawstart, rawlength);
    }
  } else if ((r.options_ & SmfReader::plainmeta) && type != 0x2F) {
    if (room > len) {
      bool missing;
      const uint8_t* data = metadata(r, len, missing);
      if (missing) return false;
      r.meta(type, static_cast<int16_t>(len), data);
    } else {
      r.filemeta(type, r.file(), start, len);
    }
  } else if (room < len) {
    r.filemeta(type, r.file(), start, len);
  } else if (!decodemeta(r, type, len, end)) {
    return false;
  }
  r.readpos_ = offsetpos(start, len);
  return true;
}

// Out of the event path, so that its text buffer costs the common event nothing.
NOTAFLUX_COLD
void reportcommand(SmfReader& r, const char* format, int16_t status) {
  char text[48];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(status));
  r.error(text);
}


}  // namespace

// An event whose stated bytes reach past the chunk is delivered as read
// (the next chunk is still looked for where the length field says); the
// warning tells that the track's length and its events disagree.
NOTAFLUX_COLD
void detail::smfparse::reportoverrun(SmfReader& r) {
  char text[48];
  std::snprintf(text, sizeof text, "event runs past end of track %d", static_cast<int>(r.curtrack_));
  r.warning(text);
}

bool detail::smfparse::readotherevent(SmfReader& r, int16_t status, int32_t end) {
  if (status < 0x80) {
    reportcommand(r, "illegal midi command %02X", status);
    return false;
  }
  if (status == 0xF0 || status == 0xF7) return readsysexevent(r, end);
  if (status == 0xFF) return readmetaevent(r, end);
  if (status == 0xF1 || status == 0xF4 || status == 0xF5 || status == 0xF9 || status == 0xFD) {
    reportcommand(r, "unexpected command byte %02X", status);
    return false;
  }
  return readsystemmessage(r, status);
}

int32_t SmfReader::readevent(int32_t end) { return detail::smfparse::parseevent(*this, end); }

// A system-exclusive event may carry a length field after its status byte
// (the standard form) or run straight on to F7 (an older form). A length
// field is believed only when the byte where it says the data end is F7;
// otherwise the data are scanned for the first F7.
int32_t SmfReader::measuresysex(int32_t max) {
  int32_t save = readpos_;
  int32_t n = std::max<int32_t>(0, std::min<int32_t>(available(readpos_), max));
  const uint8_t* p = peek(static_cast<uint16_t>(n));
  if (p == nullptr) return 0;
  int32_t length = 0;
  int32_t size = 0;
  if (n >= 1 && p[0] < 0x80) {
    length = p[0];
    size = 1;
    if (n >= length + 1 && p[length] == 0xF7) {
      readbytes(1);
      return length;
    }
  } else if (n >= 2 && p[1] < 0x80) {
    length = (p[0] & 0x7F) * 128 + p[1];
    size = 2;
    if (n >= length + 2 && p[length + 1] == 0xF7) {
      readbytes(2);
      return length;
    }
  } else if (n >= 3 && p[1] >= 0x80 && p[2] < 0x80) {
    length = (p[0] & 0x7F) * 16384 + (p[1] & 0x7F) * 128 + p[2];
    size = 3;
  } else if (n >= 4 && p[1] >= 0x80 && p[2] >= 0x80 && p[3] < 0x80) {
    length = (p[0] & 0x7F) * 2097152 + (p[1] & 0x7F) * 16384 + (p[2] & 0x7F) * 128 + p[3];
    size = 4;
  }
  if (size > 0 && length <= max) {
    readpos_ = offsetpos(save, size + length - 1);
    const uint8_t* last = peek(1);
    if (last != nullptr && last[0] == 0xF7) {
      readpos_ = save + size;
      return length;
    }
  }
  readpos_ = save;
  for (int32_t count = 0; count < max;) {
    const uint8_t* b = readbytes(1);
    if (b == nullptr) break;
    ++count;
    if (b[0] == 0xF7) {
      readpos_ = save;
      return count;
    }
  }
  readpos_ = save;
  return 0;
}

}  // namespace notaflux
