/*
 * Writes MIDI events as midicsv records, one line each, into out_. The event method picks a
 * formatter by kind; meta and sysex bytes first pass through bytesof, which fetches them from
 * memory or from the file, so the formatters need not know where they lay. Two fields carry state
 * between calls: ended_ keeps a track from being closed twice, and sysexstatus_ chooses the name
 * of the next sysex record. A line begun with out_.line() has to be finished with out_.endline()
 * before the next begins.
 */
#include "csvsink.h"

#include <cstdio>

using notaflux::SmfEvent;
using Kind = SmfEvent::Kind;

namespace {

// The record types of the meta events with a text, by type 0x01..0x07.
const char* const texttypes[] = {nullptr,      "Text_t",   "Copyright_t", "Title_t",
                                 "Instrument_name_t", "Lyric_t", "Marker_t",  "Cue_point_t"};

// A text as midicsv quotes it: what Latin-1 prints as it is (not the
// no-break space), anything else in octal.
void quotedtext(Line& line, const uint8_t* data, size_t n) {
  line.put('"');
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = data[i];
    if (c == '"') {
      line.put("\"\"");
    } else if (c == '\\') {
      // A backslash starts an octal escape, so a literal one is doubled to keep the two apart.
      line.put("\\\\");
    } else if ((c >= 0x20 && c < 0x7F) || c > 0xA0) {
      line.put(static_cast<char>(c));
    } else {
      // Three digits in every case, so a digit following in the text cannot be read as part of the
      // escape: a line feed, 0x0A, becomes \012 and 0xA0 becomes \240.
      char octal[5] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                       static_cast<char>('0' + (c & 7)), '\0'};
      line.put(octal);
    }
  }
  line.put('"');
}

// ", n, b1, b2, ..." : a length and the bytes in decimal.
void lengthandbytes(Line& line, const uint8_t* data, size_t n) {
  // With n of 0 the record ends after ", 0".
  line.put(", ").num(static_cast<long>(n));
  for (size_t i = 0; i < n; ++i) line.put(", ").num(data[i]);
}

// The status byte of a one-byte system message, else 0.
int systemstatus(Kind kind) {
  switch (kind) {
    case Kind::tunerequest: return 0xF6;
    case Kind::timingclock: return 0xF8;
    case Kind::songstart: return 0xFA;
    case Kind::songcontinue: return 0xFB;
    case Kind::songstop: return 0xFC;
    case Kind::activesensing: return 0xFE;
    // No status byte is 0, so 0 can tell systemmessage to write a comment line instead.
    default: return 0;
  }
}

}  // namespace

// Leaves the line open: the caller appends its fields and then calls endline.
Line& CsvSink::record(const Stamp& at, const char* type) {
  Line& line = out_.line();
  line.num(at.track).put(", ").num(static_cast<long>(at.tick)).put(", ").put(type);
  return line;
}

void CsvSink::header(const char*, int16_t format, int16_t ntracks, int16_t division) {
  out_.line().put("0, 0, Header, ").num(format).put(", ").num(ntracks).put(", ").num(division);
  out_.endline();
}

void CsvSink::endfile() {
  out_.line().put("0, 0, End_of_file");
  out_.endline();
}

void CsvSink::track(int16_t n, int32_t, int16_t, bool) {
  track_ = n;
  // Without this reset, a track cut short after a complete one would get no End_track.
  ended_ = false;
  out_.line().num(n).put(", 0, Start_track");
  out_.endline();
}

void CsvSink::endtrack(const Stamp& at) {
  // A track that stopped before its end-of-track event still closes.
  if (!ended_) endoftrack(at.track, at.tick);
}

void CsvSink::endoftrack(int16_t track, uint32_t tick) {
  // Reached from the end-of-track event or from endtrack, whichever comes first; the flag makes
  // endtrack skip its own record after the event.
  ended_ = true;
  out_.line().num(track).put(", ").num(static_cast<long>(tick)).put(", End_track");
  out_.endline();
}

void CsvSink::event(const Stamp& at, const SmfEvent& e) {
  const uint8_t* data = nullptr;
  size_t n = 0;
  switch (e.kind) {
    case Kind::event:
    case Kind::fileevent:
      channelmessage(at, e);
      return;
    case Kind::meta:
    case Kind::filemeta:
      // The bytes are fetched before a line is begun, so a failed read drops the event and leaves
      // no half-written record.
      if (bytesof(e, &data, &n)) metaevent(at, e.values[0], data, n);
      return;
    case Kind::sysex:
    case Kind::filesysex:
      if (bytesof(e, &data, &n)) sysexevent(at, data, n);
      return;
    case Kind::endoftrack:
      endoftrack(at.track, at.tick);
      return;
    // These get no record; the records of other events carry their absolute tick themselves.
    case Kind::largepause:
    case Kind::time:
      return;
    default:
      systemmessage(at, e);
      return;
  }
}

void CsvSink::channelmessage(const Stamp& at, const SmfEvent& e) {
  static const char* const types[] = {"Note_off_c", "Note_on_c", "Poly_aftertouch_c", "Control_c",
                                      "Program_c",  "Channel_aftertouch_c", "Pitch_bend_c"};
  const int32_t status = e.values[0];
  // Only bytes held in memory are used; an event whose data lies in a file gets n of 0 and is
  // passed over below.
  const uint8_t* data = e.file == nullptr ? e.data : nullptr;
  const size_t n = data != nullptr && e.length > 0 ? static_cast<size_t>(e.length) : 0;
  // The range check also guards the index into types: 0x80 gives 0 and 0xE0 gives 6, the last
  // entry.
  if (status < 0x80 || status > 0xEF || n == 0) return;
  Line& line = record(at, types[(status >> 4) - 8]);
  line.put(", ").num(status & 15);
  if ((status & 0xF0) == 0xE0) {
    // Pitch bend comes low seven bits first: bytes 0x00 and 0x40 make 0 + (64 << 7) = 8192, the
    // centre.
    line.put(", ").num(n > 1 ? data[0] | (data[1] << 7) : data[0]);
  } else {
    for (size_t i = 0; i < n; ++i) line.put(", ").num(data[i]);
  }
  out_.endline();
}

void CsvSink::metaevent(const Stamp& at, int32_t type, const uint8_t* d, size_t n) {
  Line* line = nullptr;
  // Keeps the index within texttypes and off its null entry 0. The fixed-size types below also
  // test n, so a tempo of two bytes is not read past its end but falls through to
  // Unknown_meta_event with its bytes intact.
  if (type >= 0x01 && type <= 0x07) {
    quotedtext(record(at, texttypes[type]).put(", "), d, n);
  } else if (type == 0x00 && n == 2) {
    record(at, "Sequence_number").put(", ").num((d[0] << 8) | d[1]);
  } else if (type == 0x20 && n == 1) {
    record(at, "Channel_prefix").put(", ").num(d[0]);
  } else if (type == 0x21 && n == 1) {
    record(at, "MIDI_port").put(", ").num(d[0]);
  } else if (type == 0x51 && n == 3) {
    // Big-endian microseconds per quarter note: 07 A1 20 gives 500000, which is 120 beats per
    // minute.
    record(at, "Tempo").put(", ").num((static_cast<long>(d[0]) << 16) | (d[1] << 8) | d[2]);
  } else if (type == 0x54 && n == 5) {
    line = &record(at, "SMPTE_offset");
    for (size_t i = 0; i < n; ++i) line->put(", ").num(d[i]);
  } else if (type == 0x58 && n == 4) {
    line = &record(at, "Time_signature");
    for (size_t i = 0; i < n; ++i) line->put(", ").num(d[i]);
  } else if (type == 0x59 && n == 2) {
    // The first byte is signed, sharps positive and flats negative: 0xFD prints as -3, three
    // flats.
    record(at, "Key_signature").put(", ").num(static_cast<int8_t>(d[0])).put(d[1] ? ", \"minor\"" : ", \"major\"");
  } else if (type == 0x7F) {
    lengthandbytes(record(at, "Sequencer_specific"), d, n);
  } else {
    lengthandbytes(record(at, "Unknown_meta_event").put(", ").num(type), d, n);
  }
  out_.endline();
}

void CsvSink::sysexevent(const Stamp& at, const uint8_t* data, size_t n) {
  lengthandbytes(record(at, sysexstatus_ == 0xF7 ? "System_exclusive_packet" : "System_exclusive"), data, n);
  out_.endline();
  // A packet status holds for one event only; the next is a plain System_exclusive unless the
  // field is set again.
  sysexstatus_ = 0xF0;
}

// System common and real-time messages have no record of their own:
// the one-byte ones are written as midicsv writes them ("Unknown_event,
// F8x"); those with data, whose bytes that record cannot hold, are kept as
// comment lines, which csvmidi passes over, so that none is dropped unseen.
void CsvSink::systemmessage(const Stamp& at, const SmfEvent& e) {
  const int status = systemstatus(e.kind);
  if (status != 0) {
    static const char hex[] = "0123456789ABCDEF";
    // The two hex digits of the status and an x: 0xF8 becomes "F8x".
    const char code[4] = {hex[status >> 4], hex[status & 15], 'x', '\0'};
    record(at, "Unknown_event, ").put(code);
    out_.endline();
    return;
  }
  Line& line = out_.line();
  line.put("# ").num(at.track).put(", ").num(static_cast<long>(at.tick)).put(", ").put(SmfEvent::name(e.kind));
  for (int i = 0; i < SmfEvent::valuecount(e.kind); ++i) line.put(", ").num(e.values[i]);
  out_.endline();
}

// Bytes read from a file land in held_, so *data stays valid only until the next such call. The
// read also moves the position of e.file.
bool CsvSink::bytesof(const SmfEvent& e, const uint8_t** data, size_t* n) {
  if (e.file == nullptr) {
    *data = e.data;
    *n = e.data != nullptr && e.length > 0 ? static_cast<size_t>(e.length) : 0;
    return true;
  }
  if (e.length < 0 || std::fseek(e.file, e.pos, SEEK_SET) != 0) return false;
  held_.resize(static_cast<size_t>(e.length));
  // A short read fails the whole event, so truncated data is never written as complete; a length
  // of 0 passes with n of 0.
  if (std::fread(held_.data(), 1, held_.size(), e.file) != held_.size()) return false;
  *data = held_.data();
  *n = held_.size();
  return true;
}
