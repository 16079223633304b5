// read(): a whole file as NumPy arrays in one walk. The notes are the
// library's (SmfNoteReader pairs them); the typed events of the same walk
// fill the other arrays. The reading runs without the GIL, into growing
// blocks of records that become the arrays' memory.
#include "arrays.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <notaflux/smfevent.h>
#include <notaflux/smfnotes.h>
#include <notaflux/smftempomap.h>

#include "common.h"
#include "instruments.h"
#include "records.h"

namespace nfpy {

using notaflux::SmfEventAdaptor;
using notaflux::SmfNote;
using notaflux::SmfNoteReader;

namespace {

using Kind = SmfEvent::Kind;

struct TextRecord {
  int16_t track;
  uint32_t tick;
  uint64_t micros;
  int16_t type;
  std::string bytes;
};

// A system-exclusive message (kind F0 or F7), a meta event (kind: its
// type) or a system message (kind: its status), with its bytes as framed:
// a system-exclusive message's after its length field (or its status
// byte, where it has none), the closing F7 included; a meta event's after
// its length; a system message's data bytes.
struct MessageRecord {
  int16_t track;
  uint32_t tick;
  uint64_t micros;
  uint8_t kind;
  std::string bytes;
};

struct Messages {
  std::vector<MessageRecord> sysex, metas, systems;
};

// The library's note reader, with the typed events of its walk. Notes
// come from SmfNoteReader::note as they end; each is put in the place
// its note-on took, so that the notes stand in the order they began.
class ArrayReader : public SmfEventAdaptor<SmfNoteReader> {
public:
  ArrayReader() {
    ignore(Kind::progress);
    // every control change as itself; times come from the tempo map, so
    // the reader's own clock may lag; every system-exclusive message with
    // its bytes (the built-in ones too)
    options_ = SmfReader::plaincontrol | SmfReader::lateclock | SmfReader::plainsysex;
  }

  Problems problems;
  Growing<NoteRecord> notes;
  Growing<ControlRecord> controls;
  Growing<ProgramRecord> programs;
  Growing<PitchbendRecord> pitchbends;
  Growing<TempoRecord> tempos;
  Growing<TimesigRecord> timesigs;
  Growing<KeysigRecord> keysigs;
  Growing<AftertouchRecord> aftertouch;
  Growing<PolyAftertouchRecord> polyaftertouch;
  Growing<NoteOffRecord> noteoffs;
  std::vector<TextRecord> texts;
  std::vector<uint32_t> lastticks;  // of each track's last event
  Messages messages;

  int run(const Source& source) {
    source_ = &source;
    // The merged reader reads the header in open() and again when its walk
    // begins, which tells again what open() warned of; a walk that will
    // not begin (no tracks) keeps them.
    Problems opening;
    active_ = &opening;
    int opened = source.open(*this, SmfStream::readwhole);
    active_ = &problems;
    if (nextpos_ == nullptr || opening.failed()) problems.add(opening);
    if (!opened || problems.failed()) return 0;
    bool countok = checkcount(file(), SmfStream::readwhole, &problems);
    lastticks.assign(ntracks_ > 0 ? static_cast<size_t>(ntracks_) : 0, 0);
    if (ntracks_ > 0 && ntracks_ <= flattracks) flatslots_.assign(static_cast<size_t>(ntracks_) << 12, 0);
    return readfile() && countok;
  }

  void error(const char* text) override { active_->error(text, intrack(), curtrack_, curticks_); }
  void warning(const char* text) override { active_->warning(text, intrack(), curtrack_, curticks_); }

  void onevent(const SmfEvent& e) override {
    try {
      take(e);
    } catch (const std::bad_alloc&) {
      problems.outofmemory();
      stopped_ = 1;
    }
  }

  void note(const SmfNote& n) override {
    ++ended_;
    NoteRecord& r = notes[slot(n.track, n.channel, n.key)];
    r.track = static_cast<uint16_t>(n.track);
    r.channel = static_cast<uint8_t>(n.channel);
    r.key = static_cast<uint8_t>(n.key);
    r.velocity = static_cast<uint8_t>(n.velocity);
    r.starttick = n.starttick;
    r.endtick = n.endtick;
    r.start = n.startmicros;
    r.end = n.endmicros;
  }

private:
  // Up to this many tracks the place of each sounding key is found in a
  // table (4096 entries a track), beyond it in a hash map.
  static constexpr int16_t flattracks = 64;

  bool intrack() const { return curtrack_ > 0 && curtrack_ <= ntracks_; }
  uint64_t micros(const SmfEvent& e) const { return tempomap().micros(e.tick, e.track); }

  uint32_t& slot(int16_t track, int16_t channel, int16_t key) {
    uint32_t k = static_cast<uint32_t>(channel & 0x0F) << 8 | static_cast<uint32_t>(key & 0xFF);
    if (!flatslots_.empty() && track >= 1 && track <= ntracks_) {
      return flatslots_[static_cast<size_t>(track - 1) << 12 | k];
    }
    return hashslots_[static_cast<uint32_t>(static_cast<uint16_t>(track)) << 16 | k];
  }

  void take(const SmfEvent& e) {
    if (e.track >= 1 && static_cast<size_t>(e.track) <= lastticks.size()) {
      uint32_t& last = lastticks[static_cast<size_t>(e.track - 1)];
      if (e.tick > last) last = e.tick;
    }
    switch (e.kind) {
      case Kind::noteon: {
        // The key's entry and the note's place first, so that running out
        // of memory leaves the pairing and the places as they were.
        uint32_t& entry = slot(e.track, e.channel, static_cast<int16_t>(e.values[0]));
        uint32_t place = static_cast<uint32_t>(notes.size());
        notes.add().track = 0;  // not ended yet
        // A note of this key still sounding ends in its own place.
        SmfNoteReader::noteon(e.channel, static_cast<int16_t>(e.values[0]), static_cast<int16_t>(e.values[1]));
        entry = place;
        break;
      }
      case Kind::noteoff: {
        // A note-off that ends no note ends nothing here either: it is
        // kept as itself.
        uint64_t ended = ended_;
        SmfNoteReader::noteoff(e.channel, static_cast<int16_t>(e.values[0]), static_cast<int16_t>(e.values[1]));
        if (ended_ == ended) {
          NoteOffRecord& r = noteoffs.add();
          r.track = static_cast<uint16_t>(e.track);
          r.channel = static_cast<uint8_t>(e.channel);
          r.key = static_cast<uint8_t>(e.values[0]);
          r.velocity = static_cast<uint8_t>(e.values[1]);
          r.tick = e.tick;
          r.time = micros(e);
        }
        break;
      }
      case Kind::aftertouch: {
        AftertouchRecord& r = aftertouch.add();
        r.track = static_cast<uint16_t>(e.track);
        r.channel = static_cast<uint8_t>(e.channel);
        r.pressure = static_cast<uint8_t>(e.values[0]);
        r.tick = e.tick;
        r.time = micros(e);
        break;
      }
      case Kind::polyaftertouch: {
        PolyAftertouchRecord& r = polyaftertouch.add();
        r.track = static_cast<uint16_t>(e.track);
        r.channel = static_cast<uint8_t>(e.channel);
        r.key = static_cast<uint8_t>(e.values[0]);
        r.pressure = static_cast<uint8_t>(e.values[1]);
        r.tick = e.tick;
        r.time = micros(e);
        break;
      }
      case Kind::endoftrack:
        SmfNoteReader::endoftrack();
        break;
      case Kind::endfile:
        SmfNoteReader::endfile();
        break;
      case Kind::control: {
        ControlRecord& r = controls.add();
        r.track = static_cast<uint16_t>(e.track);
        r.channel = static_cast<uint8_t>(e.channel);
        r.controller = static_cast<uint8_t>(e.values[0]);
        r.value = static_cast<uint8_t>(e.values[1]);
        r.tick = e.tick;
        r.time = micros(e);
        break;
      }
      case Kind::program: {
        ProgramRecord& r = programs.add();
        r.track = static_cast<uint16_t>(e.track);
        r.channel = static_cast<uint8_t>(e.channel);
        r.program = static_cast<uint8_t>(e.values[0]);
        r.tick = e.tick;
        r.time = micros(e);
        break;
      }
      case Kind::pitchbend: {
        PitchbendRecord& r = pitchbends.add();
        r.track = static_cast<uint16_t>(e.track);
        r.channel = static_cast<uint8_t>(e.channel);
        // first + 128 * second as the reader formed it in 16 bits
        r.value = static_cast<uint16_t>(e.values[0]);
        r.tick = e.tick;
        r.time = micros(e);
        break;
      }
      case Kind::tempo: {
        TempoRecord& r = tempos.add();
        r.track = static_cast<uint16_t>(e.track);
        r.tempo = static_cast<uint32_t>(e.values[0]);
        r.tick = e.tick;
        r.time = micros(e);
        break;
      }
      case Kind::timesig: {
        TimesigRecord& r = timesigs.add();
        r.track = static_cast<uint16_t>(e.track);
        r.numerator = static_cast<uint8_t>(e.values[0]);
        r.denominator = static_cast<uint16_t>(e.values[1]);  // 0: an exponent beyond 15
        r.clocks = static_cast<uint8_t>(e.values[2]);
        r.notated32nds = static_cast<uint8_t>(e.values[3]);
        r.tick = e.tick;
        r.time = micros(e);
        break;
      }
      case Kind::keysig: {
        KeysigRecord& r = keysigs.add();
        r.track = static_cast<uint16_t>(e.track);
        r.sharps = static_cast<int8_t>(e.values[0]);
        r.minor = static_cast<uint8_t>(e.values[1]);
        r.tick = e.tick;
        r.time = micros(e);
        break;
      }
      case Kind::text:
        if (e.data != nullptr || e.length == 0) {
          TextRecord t{e.track, e.tick, micros(e), static_cast<int16_t>(e.values[0]), std::string()};
          if (e.data != nullptr) t.bytes.assign(reinterpret_cast<const char*>(e.data), static_cast<size_t>(e.length));
          texts.push_back(std::move(t));
        }
        break;
      case Kind::filemeta:
        // A text too long for the window is still a text.
        if (e.values[0] >= 0x01 && e.values[0] <= 0x0F) {
          TextRecord t{e.track, e.tick, micros(e), static_cast<int16_t>(e.values[0]), std::string()};
          if (eventbytes(e.pos, e.length, &t.bytes)) texts.push_back(std::move(t));
        } else {
          std::string bytes;
          if (eventbytes(e.pos, e.length, &bytes)) message(e, &messages.metas, e.values[0], std::move(bytes));
        }
        break;
      case Kind::meta:
        message(e, &messages.metas, e.values[0], std::string(reinterpret_cast<const char*>(e.data), datalength(e)));
        break;
      case Kind::sysex: {
        std::string status;
        if (eventbytes(eventstart_, 1, &status)) {
          message(e, &messages.sysex, static_cast<uint8_t>(status[0]),
                  std::string(reinterpret_cast<const char*>(e.data), datalength(e)));
        }
        break;
      }
      case Kind::filesysex: {
        std::string status, bytes;
        if (eventbytes(eventstart_, 1, &status) && eventbytes(e.pos, e.length, &bytes)) {
          message(e, &messages.sysex, static_cast<uint8_t>(status[0]), std::move(bytes));
        }
        break;
      }
      default:
        // By family: every system message, and the meta events decoded
        // into values of their own that have no array (channel prefix,
        // port, sequence number, SMPTE offset), go to the lists.
        if (SmfEvent::family(e.kind) == SmfEvent::Family::system) systemmessage(e);
        else if (SmfEvent::family(e.kind) == SmfEvent::Family::meta) decodedmeta(e);
        break;
    }
  }

  static size_t datalength(const SmfEvent& e) {
    return e.data != nullptr && e.length > 0 ? static_cast<size_t>(e.length) : 0;
  }

  void message(const SmfEvent& e, std::vector<MessageRecord>* list, int32_t kind, std::string bytes) {
    list->push_back(MessageRecord{e.track, e.tick, micros(e), static_cast<uint8_t>(kind), std::move(bytes)});
  }

  // n bytes of the file from pos: from memory where the file is there,
  // else read back from the stream (the reader moves it where it reads).
  // A message whose bytes cannot be had is an error: the arrays then end
  // there, marked incomplete, rather than leave it out unsaid.
  bool eventbytes(int32_t pos, int32_t n, std::string* out) {
    bool ok = pos >= 0 && n >= 0;
    if (ok && source_->inmemory) {
      size_t at = static_cast<size_t>(pos), size = source_->size;
      ok = at <= size && static_cast<size_t>(n) <= size - at;
      if (ok) out->assign(reinterpret_cast<const char*>(source_->data) + pos, static_cast<size_t>(n));
    } else if (ok) {
      ok = readback(file(), pos, n, out);
    }
    if (!ok) {
      error("cannot read back an event's bytes");
      stopped_ = 1;
    }
    return ok;
  }

  // The event just read, status byte first, as the file holds it.
  bool thisevent(std::string* out) { return eventbytes(eventstart_, readpos_ - eventstart_, out); }

  // A meta event the reader decoded (a channel prefix, port, sequence
  // number, SMPTE offset) with its bytes: FF, type, length, data.
  void decodedmeta(const SmfEvent& e) {
    std::string b;
    if (!thisevent(&b) || b.size() < 3 || static_cast<uint8_t>(b[0]) != 0xFF) return;
    size_t at = 2;
    while (at < b.size() && (static_cast<uint8_t>(b[at]) & 0x80) != 0) ++at;  // the length's bytes
    if (at >= b.size()) return;
    message(e, &messages.metas, static_cast<uint8_t>(b[1]), b.substr(at + 1));
  }

  // A system common or real-time message: its status and data bytes.
  void systemmessage(const SmfEvent& e) {
    std::string b;
    if (!thisevent(&b) || b.empty()) return;
    message(e, &messages.systems, static_cast<uint8_t>(b[0]), b.substr(1));
  }

  Problems* active_ = &problems;
  const Source* source_ = nullptr;
  uint64_t ended_ = 0;  // notes ended so far
  std::vector<uint32_t> flatslots_;
  std::unordered_map<uint32_t, uint32_t> hashslots_;
};

// The notes' order, the library's (readnotes() gives them in it).
bool notebefore(const NoteRecord& a, const NoteRecord& b) {
  return notaflux::notebeforeby(a, b, [](const NoteRecord& n) { return n.start; });
}

// The notes stand in the order of their note-ons: by start already but
// for the notes of one chord, and for format 2, whose tracks keep time
// each by its own map.
void ordernotes(NoteRecord* a, size_t n) {
  size_t i = 0;
  while (i < n) {
    size_t j = i + 1;
    while (j < n && a[j].start == a[i].start) ++j;
    if (j - i > 1) std::sort(a + i, a + j, notebefore);
    i = j;
  }
  if (!std::is_sorted(a, a + n, notebefore)) std::sort(a, a + n, notebefore);
}

// The other events: by time, track and tick, and as they came within that.
template <class R>
bool eventbefore(const R& a, const R& b) {
  uint64_t at = a.time, bt = b.time;
  if (at != bt) return at < bt;
  if (a.track != b.track) return a.track < b.track;
  return a.tick < b.tick;
}

template <class R>
void orderevents(R* a, size_t n) {
  if (!std::is_sorted(a, a + n, eventbefore<R>)) std::stable_sort(a, a + n, eventbefore<R>);
  for (size_t i = 0; i < n; ++i) toseconds(a + i, offsetof(R, time));
}

// The records of store as an array of dtype, which takes over their memory.
template <class R>
py::array toarray(Growing<R>& store, const py::dtype& dtype) {
  size_t n = store.size();
  if (n == 0) return py::array(dtype, std::vector<py::ssize_t>{0});
  py::capsule owner(store.release(), [](void* block) { std::free(block); });
  R* records = static_cast<R*>(owner.get_pointer());
  return py::array(dtype, std::vector<py::ssize_t>{static_cast<py::ssize_t>(n)},
                   std::vector<py::ssize_t>{static_cast<py::ssize_t>(sizeof(R))}, records, owner);
}

template <class R>
py::array eventarray(Growing<R>& store, const py::dtype& dtype) {
  {
    py::gil_scoped_release nogil;
    orderevents(store.data(), store.size());
  }
  return toarray(store, dtype);
}

// By time, track and tick, and as they came within that.
template <class R>
void orderbytime(std::vector<R>* records) {
  std::stable_sort(records->begin(), records->end(), [](const R& a, const R& b) {
    if (a.micros != b.micros) return a.micros < b.micros;
    if (a.track != b.track) return a.track < b.track;
    return a.tick < b.tick;
  });
}

py::list messagelist(std::vector<MessageRecord>* records) {
  orderbytime(records);
  const Registry& reg = registry();
  py::list out;
  for (const MessageRecord& m : *records) {
    out.append(reg.message(m.track, m.tick, static_cast<double>(m.micros) / 1e6, m.kind, py::bytes(m.bytes)));
  }
  return out;
}

}  // namespace

py::dict readarrays(const Input& input) {
  requireready();
  const Registry& reg = registry();
  ArrayReader reader;
  int ok;
  {
    py::gil_scoped_release nogil;
    ok = reader.run(input.source());
  }
  py::dict out;
  out["complete"] = ok != 0;
  out["format"] = reader.format_;
  out["division"] = reader.unitsperbeat_;
  out["tracks"] = reader.ntracks_;

  {
    py::gil_scoped_release nogil;
    // Every note begun ends (the note reader ends the ones still
    // sounding); a place left empty is passed over all the same.
    NoteRecord* a = reader.notes.data();
    size_t n = 0;
    for (size_t i = 0; i < reader.notes.size(); ++i) {
      if (a[i].track != 0) a[n++] = a[i];
    }
    reader.notes.truncate(n);
    ordernotes(a, n);
    fillnoteprograms(a, n, reader.programs.data(), reader.programs.size(), reader.format_ != 2);
    for (size_t i = 0; i < n; ++i) {
      toseconds(a + i, offsetof(NoteRecord, start));
      toseconds(a + i, offsetof(NoteRecord, end));
    }
  }
  out["notes"] = toarray(reader.notes, reg.notes);
  out["controls"] = eventarray(reader.controls, reg.controls);
  out["programs"] = eventarray(reader.programs, reg.programs);
  out["pitchbends"] = eventarray(reader.pitchbends, reg.pitchbends);
  out["tempos"] = eventarray(reader.tempos, reg.tempos);
  out["time_signatures"] = eventarray(reader.timesigs, reg.timesigs);
  out["key_signatures"] = eventarray(reader.keysigs, reg.keysigs);

  out["aftertouch"] = eventarray(reader.aftertouch, reg.aftertouch);
  out["poly_aftertouch"] = eventarray(reader.polyaftertouch, reg.polyaftertouch);
  out["note_offs"] = eventarray(reader.noteoffs, reg.noteoffs);

  orderbytime(&reader.texts);
  py::list texts, textbytes;
  for (const TextRecord& t : reader.texts) {
    texts.append(reg.text(t.track, t.tick, static_cast<double>(t.micros) / 1e6, t.type, decodetext(t.bytes)));
    textbytes.append(py::bytes(t.bytes));
  }
  out["texts"] = texts;
  out["text_bytes"] = textbytes;

  out["sysex"] = messagelist(&reader.messages.sysex);
  out["metas"] = messagelist(&reader.messages.metas);
  out["systems"] = messagelist(&reader.messages.systems);

  // The duration and each track's end: where its last event lies.
  py::array_t<uint32_t> ends(static_cast<py::ssize_t>(reader.lastticks.size()));
  uint64_t duration = 0;
  for (size_t i = 0; i < reader.lastticks.size(); ++i) {
    ends.mutable_at(static_cast<py::ssize_t>(i)) = reader.lastticks[i];
    uint64_t end = reader.tempomap().micros(reader.lastticks[i], static_cast<int16_t>(i + 1));
    if (end > duration) duration = end;
  }
  out["track_ends"] = ends;
  out["duration"] = static_cast<double>(duration) / 1e6;
  // The error that stopped these arrays, the warnings that every entry
  // point tells.
  if (reader.file() != nullptr) {
    py::gil_scoped_release nogil;
    Problems told;
    walkproblems(reader.file(), &told);
    reader.problems.takewarnings(told);
  }
  putproblems(out, reader.problems);
  return out;
}

}  // namespace nfpy
