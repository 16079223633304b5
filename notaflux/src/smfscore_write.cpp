// SmfScore written back through SmfWriter: each track's rows of every kind
// put back into file order (their order column) and written at their
// ticks. Channel messages go through the writer's own operations (with
// its running status) unless a data byte is out of range, when they are
// written as read; meta and system-exclusive events are written with
// their type or status, a length field and their bytes.
#include <notaflux/smfscore.h>
#include <notaflux/smfwriter.h>

#include <algorithm>

namespace notaflux {

namespace {

// noteon and noteoff both name rows of the note columns, one for each end of a note. end also
// fills the places that no row has claimed.
enum class Kind : uint8_t {
  noteon, noteoff, off, control, program, pressure, keypressure, bend,
  tempo, timesig, keysig, text, sysex, meta, system, end
};

// row counts within the columns of its kind; UINT32_MAX marks an empty place.
struct Slot {
  Kind kind;
  uint32_t row;
};

// The track's events by their place in the file.
std::vector<Slot> fileorder(const SmfTrack& t) {
  // One place per event counted by the loader. With a note-on of order 0 and its note-off of order
  // 3, places 0 and 3 name the same note row.
  std::vector<Slot> slots(t.events, Slot{Kind::end, UINT32_MAX});
  auto put = [&](const std::vector<uint32_t>& order, Kind kind) {
    for (size_t i = 0; i < order.size(); ++i)
      if (order[i] < slots.size()) slots[order[i]] = Slot{kind, static_cast<uint32_t>(i)};
  };
  put(t.notes.startorder, Kind::noteon);
  // Notes with release velocity -1 are passed over. Their endorder is that of the event that cut
  // them off, or one past the last, and placing them would overwrite that event's slot.
  for (size_t i = 0; i < t.notes.size(); ++i)
    if (t.notes.offvelocity[i] >= 0 && t.notes.endorder[i] < slots.size())
      slots[t.notes.endorder[i]] = Slot{Kind::noteoff, static_cast<uint32_t>(i)};
  put(t.offs.order, Kind::off);
  put(t.controls.order, Kind::control);
  put(t.programs.order, Kind::program);
  put(t.pressures.order, Kind::pressure);
  put(t.keypressures.order, Kind::keypressure);
  put(t.bends.order, Kind::bend);
  put(t.tempos.order, Kind::tempo);
  put(t.timesigs.order, Kind::timesig);
  put(t.keysigs.order, Kind::keysig);
  put(t.texts.order, Kind::text);
  put(t.sysex.order, Kind::sysex);
  put(t.metas.order, Kind::meta);
  put(t.systems.order, Kind::system);
  put(t.ends.order, Kind::end);
  return slots;
}

// Serves one track: now_ starts at 0 and follows the ticks written. write sorts the rows by
// fileorder, and for each calls at for the time and then put for the event.
class TrackWriter {
public:
  TrackWriter(SmfWriter& w, const SmfTrack& t) : w_(w), t_(t) {}

  void write() {
    std::vector<Slot> slots = fileorder(t_);
    for (const Slot& s : slots) {
      if (s.row == UINT32_MAX) continue;  // a place no row holds
      // The time must be given before the event, since the event writes out the delta that has
      // built up.
      at(tickof(s));
      put(s);
    }
    // The track ends as it ended: the writer adds no end-of-track event.
    w_.endtrackwritten_ = 1;
  }

private:
  uint32_t tickof(const Slot& s) const {
    switch (s.kind) {
      case Kind::noteon: return t_.notes.starttick[s.row];
      case Kind::noteoff: return t_.notes.endtick[s.row];
      case Kind::off: return t_.offs.tick[s.row];
      case Kind::control: return t_.controls.tick[s.row];
      case Kind::program: return t_.programs.tick[s.row];
      case Kind::pressure: return t_.pressures.tick[s.row];
      case Kind::keypressure: return t_.keypressures.tick[s.row];
      case Kind::bend: return t_.bends.tick[s.row];
      case Kind::tempo: return t_.tempos.tick[s.row];
      case Kind::timesig: return t_.timesigs.tick[s.row];
      case Kind::keysig: return t_.keysigs.tick[s.row];
      case Kind::text: return t_.texts.tick[s.row];
      case Kind::sysex: return t_.sysex.tick[s.row];
      case Kind::meta: return t_.metas.tick[s.row];
      case Kind::system: return t_.systems.tick[s.row];
      case Kind::end: return t_.ends.tick[s.row];
    }
    return 0;
  }

  void at(uint32_t tick) {
    // The writer takes time as a difference: tick 960 after 480 passes 480. Slots come in file
    // order, so the ticks are expected not to fall; the subtraction is unsigned.
    w_.time(tick - now_);
    now_ = tick;
  }

  // A channel message with a data byte above 127 as read: the writer's
  // operations would write 127.
  void raw(uint8_t status, int n, uint8_t first, uint8_t second) {
    w_.putdelta();
    w_.runningstatus_ = -1;  // a data byte above 127 cannot follow a left-out status
    w_.putcode(status);
    w_.putbyte(first);
    if (n == 2) w_.putbyte(second);
  }
  // n is the number of data bytes. With n of 1 second is a filler and is not tested.
  void channel(uint8_t status, int n, uint8_t first, uint8_t second) {
    if (first >= 0x80 || (n == 2 && second >= 0x80)) {
      raw(status, n, first, second);
      return;
    }
    int16_t ch = status & 0x0F;
    switch (status & 0xF0) {
      case 0x80: w_.noteoff(ch, first, second); break;
      case 0x90: w_.noteon(ch, first, second); break;
      case 0xA0: w_.polyaftertouch(ch, first, second); break;
      case 0xB0: w_.control(ch, first, second); break;
      case 0xC0: w_.program(ch, first); break;
      case 0xD0: w_.aftertouch(ch, first); break;
      default: break;
    }
  }

  // A meta or system-exclusive event: status (and type), length, bytes.
  void framed(uint8_t status, int type, const uint8_t* data, uint32_t length) {
    w_.putdelta();
    w_.putcode(status);
    // -1 stands for no type byte, as in system-exclusive events.
    if (type >= 0) w_.putbyte(type);
    w_.putvarlen(length);
    while (length > 0) {
      // The count is passed as a uint16_t, so long data go in pieces: 70000 bytes become 32768,
      // 32768 and 4464.
      uint16_t piece = static_cast<uint16_t>(std::min<uint32_t>(length, 0x8000));
      w_.putbytes(piece, data);
      data += piece;
      length -= piece;
    }
  }
  void bytes(const SmfByteColumns& c, uint32_t row, uint8_t status, bool typed) {
    // System-exclusive data get a length field even when they were read without one. Their last
    // byte is F7, which is what measuresysex asks for before it believes a field.
    framed(status, typed ? c.kind[row] : -1, t_.data(c, row), c.length[row]);
  }

  void put(const Slot& s) {
    const uint32_t i = s.row;
    switch (s.kind) {
      case Kind::noteon:
        channel(0x90 | t_.notes.channel[i], 2, t_.notes.key[i], t_.notes.velocity[i]);
        break;
      case Kind::noteoff:
        // The cast loses nothing: a noteoff slot is made just for velocities of 0 and above, and
        // the loader takes them from single bytes.
        channel(0x80 | t_.notes.channel[i], 2, t_.notes.key[i], static_cast<uint8_t>(t_.notes.offvelocity[i]));
        break;
      case Kind::off: channel(0x80 | t_.offs.channel[i], 2, t_.offs.first[i], t_.offs.second[i]); break;
      case Kind::control:
        channel(0xB0 | t_.controls.channel[i], 2, t_.controls.first[i], t_.controls.second[i]);
        break;
      case Kind::program: channel(0xC0 | t_.programs.channel[i], 1, t_.programs.first[i], 0); break;
      case Kind::pressure: channel(0xD0 | t_.pressures.channel[i], 1, t_.pressures.first[i], 0); break;
      case Kind::keypressure:
        channel(0xA0 | t_.keypressures.channel[i], 2, t_.keypressures.first[i], t_.keypressures.second[i]);
        break;
      case Kind::bend: {
        uint16_t value = t_.bends.value[i];
        // Two seven-bit halves reach 16383. A value of 16384 goes out raw as 0 and 128, which the
        // loader adds up to 16384 again.
        if (value < 0x4000) w_.pitchbend(t_.bends.channel[i], static_cast<int16_t>(value));
        else raw(0xE0 | t_.bends.channel[i], 2, value & 0x7F, static_cast<uint8_t>(value >> 7));
        break;
      }
      case Kind::tempo: w_.tempo(t_.tempos.msperbeat[i]); break;
      case Kind::timesig: {
        const SmfTimesigColumns& c = t_.timesigs;
        uint8_t d[4] = {c.numerator[i], c.exponent[i], c.clocks[i], c.notated32nds[i]};
        framed(0xFF, 0x58, d, 4);
        break;
      }
      case Kind::keysig: {
        // Back to the byte as read: -3 becomes FD.
        uint8_t d[2] = {static_cast<uint8_t>(t_.keysigs.sharps[i]), t_.keysigs.minor[i]};
        framed(0xFF, 0x59, d, 2);
        break;
      }
      case Kind::text: bytes(t_.texts, i, 0xFF, true); break;
      case Kind::meta: bytes(t_.metas, i, 0xFF, true); break;
      case Kind::sysex: bytes(t_.sysex, i, t_.sysex.kind[i], false); break;
      case Kind::system: {
        const SmfByteColumns& c = t_.systems;
        w_.putdelta();
        w_.putcode(c.kind[i]);
        // These events have no length field; their status alone fixes how many bytes follow.
        for (uint32_t k = 0; k < c.length[i]; ++k) w_.putbyte(t_.data(c, i)[k]);
        break;
      }
      case Kind::end: {
        // Gives framed a pointer to pass along; with length 0 it is not read.
        uint8_t none = 0;
        framed(0xFF, 0x2F, &none, 0);
        break;
      }
    }
  }

  SmfWriter& w_;
  const SmfTrack& t_;
  // The tick of the last event written, from which the next delta is taken.
  uint32_t now_ = 0;
};

}  // namespace

// Each track is opened, filled by its own TrackWriter and closed, in that order. write sets
// endtrackwritten_ before endtrack is called, so a track that was read without an end event is
// written without one.
void SmfScore::write(SmfWriter& w) const {
  w.header(format_, 0, division_);
  for (const SmfTrack& t : tracks_) {
    w.track();
    TrackWriter(w, t).write();
    w.endtrack();
  }
}

}  // namespace notaflux
