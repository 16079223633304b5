// The common half of SmfReader's event parser: a channel message from its
// status byte to its callback, and the event framing around it. It is
// shared by readevent and by the track walk, which parses in line while
// readevent is the reader's own; every other event goes to readotherevent.
// The framing reports that the plain and the merged walk share are here too.
#ifndef NOTAFLUX_SMFREADER_EVENTS_H
#define NOTAFLUX_SMFREADER_EVENTS_H

#include <notaflux/smfreader.h>

#include "hints.h"

namespace notaflux {

namespace detail {
namespace smfparse {

// System, system-exclusive and meta events, and the bad status bytes.
bool readotherevent(SmfReader& r, int16_t status, int32_t end);

// Warns that the file goes on after end, where the last stated track ends.
void reportleftover(SmfReader& r, int32_t end);

// Warns that the event just read ran past the end of its track's chunk
// (its bytes, or the delta before it, reached into what follows).
void reportoverrun(SmfReader& r);

// Controller numbers with a callback of their own (smfkinds.def); the
// caller takes 101 first, where the pitch-bend-range look-ahead starts.
inline bool controlshorthand(SmfReader& r, int16_t channel, int16_t controller, int16_t value) {
  switch (controller) {
#define NOTAFLUX_SHORTHAND(kind, controller, copier) \
  case controller: r.kind(channel, value); return true;
#include <notaflux/smfkinds.def>
    default: return false;
  }
}

// RPN 0 (pitch-bend range) written as three full control changes with zero
// deltas between them comes out as one bendrange call.
inline void readrpnmsb(SmfReader& r, int16_t status, int16_t value) {
  int16_t channel = status & 0x0F;
  if (value == 0) {
    const uint8_t* p = r.peekbytes(8);
    if (p != nullptr && p[0] == 0x00 && p[1] == status && p[2] == 100 && p[3] == 0x00 && p[4] == 0x00 &&
        p[5] == status && p[6] == 6) {
      int16_t range = p[7];
      r.readbytes(8);
      r.bendrange(channel, range);
      return;
    }
  }
  r.rpnmsb(channel, value);
}

inline void readcontrol(SmfReader& r, int16_t status, int16_t controller, int16_t value) {
  int16_t channel = status & 0x0F;
  if (r.options_ & SmfReader::plaincontrol) {
    r.control(channel, controller, value);
  } else if (controller == 101) {
    readrpnmsb(r, status, value);
  } else if (!controlshorthand(r, channel, controller, value)) {
    r.control(channel, controller, value);
  }
}

inline uint16_t channeldatasize(int16_t status) {
  int16_t kind = status & 0xF0;
  return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

// A channel message whose data bytes (channeldatasize of them) have been
// taken from the input. Each kind reads only the bytes it has.
NOTAFLUX_HOT_INLINE void deliverchannelmessage(SmfReader& r, int16_t status, const uint8_t* data) {
  int16_t kind = status & 0xF0;
  int16_t channel = status & 0x0F;
  r.runningstatus_ = status;
  int16_t first = data[0];
  uint16_t options = r.options_;
  switch (kind) {
    case 0x80:
    case 0x90: {
      int16_t second = data[1];
      if (first >= 0x80) r.warning("invalid note value used");
      if (second >= 0x80) r.warning("invalid note velocity used");
      if (options & SmfReader::rawnote) r.event(status, 2, data);
      else if (kind == 0x80 || second == 0) r.noteoff(channel, first, second);
      else r.noteon(channel, first, second);
      break;
    }
    case 0xA0:
      if (options & SmfReader::rawpolyaftertouch) r.event(status, 2, data);
      else r.polyaftertouch(channel, first, data[1]);
      break;
    case 0xB0: {
      int16_t second = data[1];
      if (second >= 0x80) r.warning("invalid control value used");
      if (options & SmfReader::rawcontrol) r.event(status, 2, data);
      else readcontrol(r, status, first, second);
      break;
    }
    case 0xC0:
      if (first >= 0x80) r.warning("invalid program used");
      if (options & SmfReader::rawprogram) r.event(status, 1, data);
      else r.program(channel, first);
      break;
    case 0xD0:
      if (options & SmfReader::rawaftertouch) r.event(status, 1, data);
      else r.aftertouch(channel, first);
      break;
    default:  // 0xE0
      if (options & SmfReader::rawpitchbend) r.event(status, 2, data);
      else r.pitchbend(channel, static_cast<int16_t>(first + 128 * data[1]));
      break;
  }
}

NOTAFLUX_HOT_INLINE bool readchannelmessage(SmfReader& r, int16_t status) {
  const uint8_t* data = r.takebytes(channeldatasize(status));
  if (data == nullptr) return false;
  deliverchannelmessage(r, status, data);
  return true;
}

// readevent's common event in one look: a channel message whose status
// byte (or the running status) and data bytes lie in the window, the
// longest such message (status and two data bytes) included. It is read
// and delivered; false, and nothing read, for any other event.
NOTAFLUX_HOT_INLINE bool readwindowchannelmessage(SmfReader& r, int32_t end) {
  if (!r.inwindow(3)) return false;
  const uint8_t* next = r.buffer_ + r.windowoffset();
  bool running = next[0] < 0x80 && r.runningstatus_ >= 0;
  int16_t status = running ? r.runningstatus_ : next[0];
  if (status < 0x80 || status >= 0xF0) return false;
  r.readpos_ += (running ? 0 : 1) + channeldatasize(status);
  deliverchannelmessage(r, status, running ? next : next + 1);
  if (r.readpos_ > end) reportoverrun(r);
  return true;
}

// readevent's work: the length of the event read, or 0 on failure.
NOTAFLUX_HOT_INLINE int32_t parseevent(SmfReader& r, int32_t end) {
  if (r.stopped_) return 0;
  r.eventstart_ = r.readpos_;
  if (readwindowchannelmessage(r, end)) return r.readpos_ - r.eventstart_;
  // Near the window's end, and every other event.
  int16_t status;
  const uint8_t* next = r.windowpeek(1);
  if (next != nullptr) {
    if (next[0] < 0x80 && r.runningstatus_ >= 0) {
      status = r.runningstatus_;
    } else {
      status = next[0];
      ++r.readpos_;
    }
  } else {
    next = r.peek(1);
    if (next != nullptr && next[0] < 0x80 && r.runningstatus_ >= 0) {
      status = r.runningstatus_;
    } else {
      status = r.readbyte();
      if (status < 0) return 0;
    }
  }
  bool delivered = status >= 0x80 && status < 0xF0 ? readchannelmessage(r, status)
                                                   : readotherevent(r, status, end);
  if (!delivered) return 0;
  if (r.readpos_ > end) reportoverrun(r);
  return r.readpos_ - r.eventstart_;
}

}  // namespace smfparse
}  // namespace detail

}  // namespace notaflux

#endif
