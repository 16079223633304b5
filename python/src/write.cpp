// write(): a file from the arrays, through the library's writer. Every
// track's events are put in time order and written with their deltas; at
// one tick texts and the other meta events come first, then system-
// exclusive messages, programs, controls, pitch bends and pressures, then
// the notes: note-offs of notes begun before (and the note-offs that end
// no note), note-ons, and the ends of notes that last no time right
// behind their starts, so that reading the file pairs each note as it was
// given; system messages come last.
#include "write.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <notaflux/smfwriter.h>

namespace nfpy {

using notaflux::SmfWriter;

namespace {

// One column of a table: any NumPy array of integers, read element by
// element as int64 through its own dtype and strides.
class Column {
public:
  Column() = default;
  // Reads the column's layout once, so that operator[] needs no Python call per element. ensure()
  // gives an empty handle when the value cannot be made an array, which is why array_ is tested
  // before ndim(). The name pointer is kept, not copied, so it must outlive the column; the
  // callers pass string literals.
  Column(const py::dict& table, const char* table_name, const char* name) : name_(name) {
    if (!table.contains(name)) throw py::value_error(std::string(table_name) + " has no column '" + name + "'");
    array_ = py::array::ensure(table[name]);
    if (!array_ || array_.ndim() != 1) {
      throw py::value_error(std::string(table_name) + "['" + name + "'] must be a one-dimensional array");
    }
    char kind = array_.dtype().kind();
    // Booleans (kind 'b') pass as unsigned bytes, so a column such as "minor" may be a bool array.
    // Floats are refused here and never rounded.
    if ((kind != 'i' && kind != 'u' && kind != 'b') || array_.itemsize() > 8) {
      throw py::type_error(std::string(table_name) + "['" + name + "'] must hold integers");
    }
    unsigned_ = kind != 'i';
    size_ = array_.itemsize();
    // This pointer stays good because array_ holds a reference to the array that owns the memory,
    // also when the column moves as its vector grows.
    data_ = static_cast<const char*>(array_.data());
    stride_ = array_.strides(0);
    length_ = static_cast<size_t>(array_.shape(0));
  }
  size_t size() const { return length_; }
  int64_t operator[](size_t i) const {
    // The stride is in bytes and signed: a reversed view has a negative one, and data_ then points
    // at its first element, the highest address.
    const char* p = data_ + static_cast<py::ssize_t>(i) * stride_;
    switch (size_) {
      case 1: return unsigned_ ? static_cast<int64_t>(load<uint8_t>(p)) : load<int8_t>(p);
      case 2: return unsigned_ ? static_cast<int64_t>(load<uint16_t>(p)) : load<int16_t>(p);
      case 4: return unsigned_ ? static_cast<int64_t>(load<uint32_t>(p)) : load<int32_t>(p);
      default: {
        if (!unsigned_) return load<int64_t>(p);
        uint64_t v = load<uint64_t>(p);
        // A value too large for int64 becomes INT64_MAX, so that check() finds it above the range.
        // Cast as it stands, 2^64 - 1 would turn into -1 and pass as one flat in "sharps", whose
        // range is -7..7.
        return v > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v);
      }
    }
  }
  // Raises unless every value lies in low..high.
  void check(const char* table_name, int64_t low, int64_t high) const {
    // writefile narrows values to 8, 16 and 32 bits without testing them again; it can do so
    // because each column has passed through here.
    for (size_t i = 0; i < length_; ++i) {
      int64_t v = (*this)[i];
      if (v < low || v > high) {
        throw py::value_error(std::string(table_name) + "['" + name_ + "'][" + std::to_string(i) + "] is " +
                              std::to_string(v) + ", outside " + std::to_string(low) + ".." + std::to_string(high));
      }
    }
  }

private:
  template <class T>
  static T load(const char* p) {
    T v;
    // Copied instead of read through a cast pointer, since an element of a strided array need not
    // be aligned for its type.
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  const char* name_ = "";
  py::array array_;
  const char* data_ = nullptr;
  py::ssize_t stride_ = 0;
  size_t length_ = 0;
  py::ssize_t size_ = 1;
  bool unsigned_ = false;
};

// A table given as a dict of columns, every column checked against its
// range and all of one length.
struct Field {
  const char* name;
  int64_t low;
  int64_t high;
};

class Table {
public:
  // The order of the fields is the index that operator[] takes later, so adding or moving one
  // shifts the numbers used in writefile. Field 0 has to be the track: bytrack() and the track
  // count read it there.
  Table(const py::dict& tables, const char* name, std::initializer_list<Field> fields) {
    // An absent table or None leaves columns_ empty. size() is then 0, and the loops over rows
    // never ask for a column.
    if (!tables.contains(name) || tables[name].is_none()) return;
    py::dict table = tables[name];
    for (const Field& f : fields) {
      columns_.emplace_back(table, name, f.name);
      columns_.back().check(name, f.low, f.high);
      // Compared with the first column as each one is added; the first is compared with itself and
      // passes. Afterwards one row number is valid in every column.
      if (columns_.back().size() != columns_.front().size()) {
        throw py::value_error(std::string(name) + "'s columns differ in length");
      }
    }
  }
  size_t size() const { return columns_.empty() ? 0 : columns_.front().size(); }
  // The column of the i-th field given.
  const Column& operator[](size_t i) const { return columns_[i]; }

private:
  std::vector<Column> columns_;
};

// The largest tick that Event::tick holds, and the largest track number that fits a signed 16-bit
// count.
const int64_t lasttick = UINT32_MAX;
const int64_t lasttrack = INT16_MAX;

// Where each category of event stands among the events of one tick.
enum Category : uint8_t {
  // The order of these names is the sort key within a tick, so moving one changes the files
  // written. With noteend ahead of notestart, a key that ends at tick 480 and starts again at 480
  // gets its note-off first and the new note is not cut short.
  text, meta, tempo, timesig, keysig, sysex, program, control, pitchbend, aftertouch, polyaftertouch, noteend,
  noteoff, notestart, systemmessage
};

struct Event {
  uint32_t tick;
  // Breaks ties in the sort. It counts up in the order the rows were given, except for notes,
  // where it comes from their rank by start.
  uint32_t order;  // within its category and tick
  uint32_t index;  // in its table
  Category category;
  // Tells the two events of a note apart, since a note that lasts no time has both of them under
  // notestart.
  bool on;  // notes: the note-on
};

// Collects what the library reports in problems, so that writefile can hand it back as data when
// the writing is over.
class Writer : public SmfWriter {
public:
  Writer(const char* name, FILE* file) : SmfWriter(name, file) {}
  // finish() is called here, and not left to the base class, because during the base destructor
  // virtual calls no longer reach this error() and warning(), and problems is gone. It also covers
  // leaving the block by an exception.
  ~Writer() override { finish(); }
  void error(const char* text) override { problems.error(text, false, 0, 0); }
  void warning(const char* text) override { problems.warning(text, false, 0, 0); }
  Problems problems;
};

// The indices of each track's rows (track numbers 1..ntracks).
std::vector<std::vector<uint32_t>> bytrack(const Table& table, size_t ntracks) {
  // One slot more than there are tracks: slot 0 stays empty and track numbers index directly.
  // ntracks must be at least the largest track in the table, as push_back below goes to the slot
  // without a test. Rows keep their table order.
  std::vector<std::vector<uint32_t>> out(ntracks + 1);
  for (size_t i = 0; i < table.size(); ++i) out[static_cast<size_t>(table[0][i])].push_back(static_cast<uint32_t>(i));
  return out;
}

// A system-exclusive message, meta event or system message to write:
// (track, tick, kind, bytes) from Python, checked to be one a file holds
// and read() gives back as itself.
struct Message {
  uint16_t track;
  uint32_t tick;
  uint8_t kind;
  std::string bytes;
};

// The data bytes a system message's status takes; -1 for no system status.
int systemlength(int64_t status) {
  // 0xF0 and 0xF7 end in the default because the "sysex" list holds them, and so does 0xFF, which
  // starts a meta event in a file.
  switch (status) {
    case 0xF1: case 0xF3: return 1;
    case 0xF2: return 2;
    case 0xF4: case 0xF5: case 0xF6: case 0xF8: case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFD: case 0xFE:
      return 0;
    default: return -1;
  }
}

// Why a message cannot stand in a file as its list holds it, or null.
const char* messagefault(const std::string& list, int64_t kind, const std::string& bytes) {
  // A variable-length quantity has at most four bytes of seven bits each, 28 bits in all, which
  // gives 0x0FFFFFFF.
  if (bytes.size() > 0x0FFFFFFF) return "has more bytes than a length field holds";
  if (list == "sysex") {
    if (kind != 0xF0 && kind != 0xF7) return "is not 0xF0 or 0xF7";
    // the reader looks for the closing F7 in either form
    if (bytes.empty() || static_cast<uint8_t>(bytes.back()) != 0xF7) return "must have data that end with 0xF7";
    return nullptr;
  }
  if (list == "metas") {
    if (kind < 0 || kind > 0xFF) return "is not a meta type 0..255";
    if (kind == 0x2F) return "is an end of track (written at each track's end)";
    if (kind >= 0x01 && kind <= 0x0F) return "is a text type (texts hold those)";
    // the ones the reader reads back as tempos and signatures
    if (kind == 0x51) return "is a tempo (tempos hold those)";
    // Only the four-byte form is refused; a 0x58 of another length stays a plain meta event. The
    // key signature below is treated alike.
    if (kind == 0x58 && bytes.size() == 4) return "is a time signature (time_signatures hold those)";
    if (kind == 0x59 && bytes.size() == 2) {
      // The first byte is signed: FD 00 is -3 with minor 0, three flats in major, and belongs in
      // key_signatures. 08 00 lies outside -7..7, so it is let through as a meta event.
      int sharps = static_cast<int8_t>(bytes[0]), minor = static_cast<uint8_t>(bytes[1]);
      if (sharps >= -7 && sharps <= 7 && minor <= 1) return "is a key signature (key_signatures hold those)";
    }
    return nullptr;
  }
  // Any list name other than "sysex" and "metas" ends up here and is judged as "systems".
  int length = systemlength(kind);
  if (length < 0) return "is not a system message status 0xF1..0xFE";
  if (bytes.size() != static_cast<size_t>(length)) return "does not take that many data bytes";
  // A byte with the top bit set would be taken for the next status when the file is read.
  for (char c : bytes) {
    if (static_cast<uint8_t>(c) > 0x7F) return "has a data byte above 127";
  }
  return nullptr;
}

// Turns one list of tuples into checked messages, or raises at the first bad one, naming its row.
// A missing list or None gives no messages. The list and the tuples are borrowed without a type
// check, so the caller must pass exactly those types.
std::vector<Message> messages(const py::dict& tables, const char* name) {
  std::vector<Message> out;
  if (!tables.contains(name) || tables[name].is_none()) return out;
  size_t row = 0;
  for (const py::handle& item : py::reinterpret_borrow<py::list>(tables[name])) {
    py::tuple m = py::reinterpret_borrow<py::tuple>(item);
    // Taken as int64 first, so that a number out of range is reported with its own value and not
    // with what is left after narrowing.
    int64_t track = m[0].cast<int64_t>(), tick = m[1].cast<int64_t>(), kind = m[2].cast<int64_t>();
    std::string bytes = m[3].cast<std::string>();
    std::string at = std::string(name) + "[" + std::to_string(row) + "]";
    // Builds the exception and returns it; the throw stands at the call.
    auto outside = [&](const char* field, int64_t v, int64_t low, int64_t high) {
      return py::value_error(at + "['" + field + "'] is " + std::to_string(v) + ", outside " + std::to_string(low) +
                             ".." + std::to_string(high));
    };
    if (track < 1 || track > lasttrack) throw outside("track", track, 1, lasttrack);
    if (tick < 0 || tick > lasttick) throw outside("tick", tick, 0, lasttick);
    const char* fault = messagefault(name, kind, bytes);
    if (fault != nullptr) {
      throw py::value_error(at + "['kind'] " + std::to_string(kind) + " with " + std::to_string(bytes.size()) +
                            " bytes " + fault);
    }
    // The casts lose nothing after the checks above. bytes is moved from here, so anything that
    // needs its size, like the fault text, has to come earlier.
    out.push_back(Message{static_cast<uint16_t>(track), static_cast<uint32_t>(tick), static_cast<uint8_t>(kind),
                          std::move(bytes)});
    ++row;
  }
  return out;
}

std::vector<std::vector<uint32_t>> bytrack(const std::vector<Message>& list, size_t ntracks) {
  std::vector<std::vector<uint32_t>> out(ntracks + 1);
  for (size_t i = 0; i < list.size(); ++i) out[list[i].track].push_back(static_cast<uint32_t>(i));
  return out;
}

// A meta event (status 0xFF and its type) or a system-exclusive message
// (status F0 or F7, type -1): the status, the length and the bytes.
void putframed(SmfWriter& w, uint8_t status, int type, const std::string& bytes) {
  // The order is that of the file format: delta time, status, type for a meta event only, length,
  // data. An empty message ends after a length of 0.
  w.putdelta();
  w.putcode(status);
  if (type >= 0) w.putbyte(type);
  w.putvarlen(static_cast<uint32_t>(bytes.size()));
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t left = bytes.size();
  while (left > 0) {
    // The pieces are counted in 16 bits, so long data go out in several: 70000 bytes as 32768,
    // 32768 and 4464. The length before them is that of the whole.
    uint16_t piece = static_cast<uint16_t>(std::min<size_t>(left, 0x8000));
    w.putbytes(piece, data);
    data += piece;
    left -= piece;
  }
}

// No length is written: the status alone tells how many data bytes follow, and messagefault() has
// made sure that the number agrees.
void putsystem(SmfWriter& w, const Message& m) {
  w.putdelta();
  w.putcode(m.kind);
  for (char c : m.bytes) w.putbyte(static_cast<uint8_t>(c));
}

}  // namespace

// Works in three stages: check and convert all input, open the file, write track by track. Bad
// input raises in the first stage, before fopen with "wb" could empty an existing file; from the
// opening on, failures of the file come back in the dict.
py::dict writefile(const py::object& target, int format, int division, int ntracks, const py::dict& tables,
                   const py::list& texts, const py::object& trackends) {
  if (format < 0 || format > 2) throw py::value_error("format must be 0, 1 or 2");
  // Negative divisions are allowed, since a set sign bit marks SMPTE time in the header. The test
  // makes the cast to int16_t at w.header exact.
  if (division < INT16_MIN || division > INT16_MAX) throw py::value_error("division must fit 16 bits");
  // no ticks per quarter note: no time could be read from the file
  if (division == 0) throw py::value_error("division must not be 0");
  // Velocity starts at 1 here because a note-on with velocity 0 counts as a note-off in MIDI; such
  // a note would never begin.
  const Table notes(tables, "notes",
                    {{"track", 1, lasttrack}, {"channel", 0, 15}, {"key", 0, 127}, {"velocity", 1, 127},
                     {"start_tick", 0, lasttick}, {"end_tick", 0, lasttick}});
  const Table controls(tables, "controls",
                       {{"track", 1, lasttrack}, {"channel", 0, 15}, {"controller", 0, 127}, {"value", 0, 127},
                        {"tick", 0, lasttick}});
  const Table programs(tables, "programs",
                       {{"track", 1, lasttrack}, {"channel", 0, 15}, {"program", 0, 127}, {"tick", 0, lasttick}});
  // Fourteen bits without sign: 8192 is the centre, not 0.
  const Table pitchbends(tables, "pitchbends",
                         {{"track", 1, lasttrack}, {"channel", 0, 15}, {"value", 0, 16383}, {"tick", 0, lasttick}});
  const Table tempos(tables, "tempos", {{"track", 1, lasttrack}, {"tempo", 0, 0xFFFFFF}, {"tick", 0, lasttick}});
  const Table timesigs(tables, "time_signatures",
                       {{"track", 1, lasttrack}, {"numerator", 0, 255}, {"denominator", 1, 32768},
                        {"clocks", 0, 255}, {"notated32nds", 0, 255}, {"tick", 0, lasttick}});
  const Table keysigs(tables, "key_signatures",
                      {{"track", 1, lasttrack}, {"sharps", -7, 7}, {"minor", 0, 1}, {"tick", 0, lasttick}});
  const Table aftertouches(tables, "aftertouch",
                           {{"track", 1, lasttrack}, {"channel", 0, 15}, {"pressure", 0, 127}, {"tick", 0, lasttick}});
  const Table polyaftertouches(tables, "poly_aftertouch",
                               {{"track", 1, lasttrack}, {"channel", 0, 15}, {"key", 0, 127}, {"pressure", 0, 127},
                                {"tick", 0, lasttick}});
  // Note-offs that belong to no row of notes. Velocity 0 is fine here, and the value is written,
  // unlike the ends of notes, which get 0.
  const Table noteoffs(tables, "note_offs",
                       {{"track", 1, lasttrack}, {"channel", 0, 15}, {"key", 0, 127}, {"velocity", 0, 127},
                        {"tick", 0, lasttick}});
  const std::vector<Message> sysexes = messages(tables, "sysex"), metas = messages(tables, "metas"),
                             systems = messages(tables, "systems");
  for (size_t i = 0; i < notes.size(); ++i) {
    if (notes[5][i] < notes[4][i]) {
      throw py::value_error("notes['end_tick'][" + std::to_string(i) + "] lies before its start");
    }
  }
  for (size_t i = 0; i < timesigs.size(); ++i) {
    int64_t d = timesigs[2][i];
    // A power of two has a single bit set, which d - 1 clears: 8 & 7 is 0, while 6 & 5 is 4. The
    // file stores only the exponent, so 6 could not be written. d is at least 1 by the column's
    // range.
    if ((d & (d - 1)) != 0) {
      throw py::value_error("time_signatures['denominator'][" + std::to_string(i) + "] is " + std::to_string(d) +
                            ", not a power of two");
    }
  }

  // texts: (track, tick, type, bytes)
  struct Text {
    uint16_t track;
    uint32_t tick;
    uint8_t type;
    std::string bytes;
  };
  std::vector<Text> textlist;
  for (const py::handle& item : texts) {
    py::tuple t = py::reinterpret_borrow<py::tuple>(item);
    if (t.size() != 4) throw py::value_error("a text is (track, tick, type, bytes)");
    int64_t track = t[0].cast<int64_t>(), tick = t[1].cast<int64_t>(), type = t[2].cast<int64_t>();
    std::string bytes = t[3].cast<std::string>();
    if (track < 1 || track > lasttrack || tick < 0 || tick > lasttick) {
      throw py::value_error("a text's track or tick is out of range");
    }
    if (type < 1 || type > 15) throw py::value_error("a text's type must be 1..15");
    // The length is handed to w.text() as 16 bits, so a longer text would lose the top of its
    // count.
    if (bytes.size() > 0xFFFF) throw py::value_error("a text of more than 65535 bytes cannot be written");
    textlist.push_back(Text{static_cast<uint16_t>(track), static_cast<uint32_t>(tick), static_cast<uint8_t>(type),
                            std::move(bytes)});
  }

  // The track count: as many as asked for, and as the rows name.
  int64_t tracks = ntracks;
  for (const Table* table : {&notes, &controls, &programs, &pitchbends, &tempos, &timesigs, &keysigs, &aftertouches,
                             &polyaftertouches, &noteoffs}) {
    for (size_t i = 0; i < table->size(); ++i) tracks = std::max(tracks, (*table)[0][i]);
  }
  for (const Text& t : textlist) tracks = std::max<int64_t>(tracks, t.track);
  for (const std::vector<Message>* list : {&sysexes, &metas, &systems}) {
    for (const Message& m : *list) tracks = std::max<int64_t>(tracks, m.track);
  }
  // Rows have been held to this limit already; the test catches a larger ntracks.
  if (tracks > lasttrack) throw py::value_error("more than 32767 tracks");
  if (format == 0 && tracks > 1) throw py::value_error("a format 0 file holds one track");
  // Indexed by track number, with slot 0 unused. A track left at 0 ends with its last event.
  std::vector<uint32_t> ends(static_cast<size_t>(tracks) + 1, 0);
  if (!trackends.is_none()) {
    py::array_t<int64_t, py::array::forcecast> given(trackends);
    if (given.ndim() != 1) throw py::value_error("track_ends must be a one-dimensional array of ticks");
    // The array counts from 0 and tracks from 1, so element 0 is the end of track 1. Elements
    // beyond the track count are ignored, and a shorter array leaves the other tracks at 0.
    for (py::ssize_t i = 0; i < given.size() && i < tracks; ++i) {
      int64_t end = given.at(i);
      if (end < 0 || end > lasttick) throw py::value_error("track_ends must be ticks");
      ends[static_cast<size_t>(i) + 1] = static_cast<uint32_t>(end);
    }
  }

  // The file: opened here, so that a failure tells the system's reason.
  std::string name;
  FILE* file;
  if (target.is_none()) {
    name = "memory";
    // Without a path the file is written to a temporary one, read back at the end, and removed by
    // the system when it is closed.
    file = std::tmpfile();
  } else {
    name = pathbytes(target);
    file = std::fopen(name.c_str(), "wb");
  }
  if (file == nullptr) {
    py::dict out;
    out["error"] = py::make_tuple(problemtext(std::string("cannot open ") + name + ": " + std::strerror(errno)), 0, 0);
    out["warnings"] = py::list();
    out["data"] = py::none();
    return out;
  }

  const size_t count = static_cast<size_t>(tracks);
  // The row lists are not const since those of the notes are sorted in place below. The others
  // stay in table order, which becomes the order within one tick and category.
  auto notesof = bytrack(notes, count), controlsof = bytrack(controls, count), programsof = bytrack(programs, count),
       pitchbendsof = bytrack(pitchbends, count), temposof = bytrack(tempos, count),
       timesigsof = bytrack(timesigs, count), keysigsof = bytrack(keysigs, count),
       aftertouchesof = bytrack(aftertouches, count), polyaftertouchesof = bytrack(polyaftertouches, count),
       noteoffsof = bytrack(noteoffs, count), sysexesof = bytrack(sysexes, count), metasof = bytrack(metas, count),
       systemsof = bytrack(systems, count);
  std::vector<std::vector<uint32_t>> textsof(count + 1);
  for (size_t i = 0; i < textlist.size(); ++i) textsof[textlist[i].track].push_back(static_cast<uint32_t>(i));

  // Declared outside the block so that it outlives the writer, which must be done with the file
  // before it is read back and closed.
  Problems problems;
  {
    Writer w(name.c_str(), file);
    w.header(static_cast<int16_t>(format), 0, static_cast<int16_t>(division));
    std::vector<Event> events;
    // After a failure no further track is begun; the test is made once for each track, not for
    // each event.
    for (size_t t = 1; t <= count && !w.problems.failed(); ++t) {
      events.clear();
      // tickfield is the place of "tick" in that table's field list, which differs: 2 for tempos,
      // 5 for time signatures. Each call counts its order from 0, which is enough because order is
      // compared only within a category.
      auto add = [&](const std::vector<uint32_t>& rows, const Table& table, size_t tickfield, Category c) {
        uint32_t order = 0;
        for (uint32_t i : rows) events.push_back(Event{static_cast<uint32_t>(table[tickfield][i]), order++, i, c, false});
      };
      uint32_t order = 0;
      for (uint32_t i : textsof[t]) events.push_back(Event{textlist[i].tick, order++, i, text, false});
      add(temposof[t], tempos, 2, tempo);
      add(timesigsof[t], timesigs, 5, timesig);
      add(keysigsof[t], keysigs, 3, keysig);
      add(programsof[t], programs, 3, program);
      add(controlsof[t], controls, 4, control);
      add(pitchbendsof[t], pitchbends, 3, pitchbend);
      add(aftertouchesof[t], aftertouches, 3, aftertouch);
      add(polyaftertouchesof[t], polyaftertouches, 4, polyaftertouch);
      add(noteoffsof[t], noteoffs, 4, noteoff);
      auto addmessages = [&](const std::vector<uint32_t>& rows, const std::vector<Message>& list, Category c) {
        uint32_t place = 0;
        for (uint32_t i : rows) events.push_back(Event{list[i].tick, place++, i, c, false});
      };
      addmessages(sysexesof[t], sysexes, sysex);
      addmessages(metasof[t], metas, meta);
      addmessages(systemsof[t], systems, systemmessage);
      // The notes in the order they begin; a note that lasts no time ends
      // right behind its own start.
      std::vector<uint32_t>& rows = notesof[t];
      // Shorter notes go first among those with the same start. With 480..960 and 480..480 on one
      // key, the second is written on and off before the first begins; the other way round its
      // note-off would follow both note-ons. Equal notes keep their table order.
      std::stable_sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) {
        if (notes[4][a] != notes[4][b]) return notes[4][a] < notes[4][b];
        return notes[5][a] < notes[5][b];
      });
      for (size_t r = 0; r < rows.size(); ++r) {
        uint32_t i = rows[r];
        uint32_t start = static_cast<uint32_t>(notes[4][i]), end = static_cast<uint32_t>(notes[5][i]);
        // Doubling leaves an odd number free behind each start. The third note (r = 2) starts at
        // rank 4, and if it lasts no time its end takes 5, ahead of the next start at 6.
        uint32_t rank = static_cast<uint32_t>(2 * r);
        events.push_back(Event{start, rank, i, notestart, true});
        if (end == start) events.push_back(Event{end, rank + 1, i, notestart, false});
        else events.push_back(Event{end, rank, i, noteend, false});
      }
      // No two events agree in tick, category and order, so the result is fixed although std::sort
      // is not stable.
      std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        if (a.category != b.category) return a.category < b.category;
        return a.order < b.order;
      });

      w.track();
      uint32_t now = 0;
      for (const Event& e : events) {
        // The sort keeps this difference from going below 0, where the unsigned value would wrap.
        // Events at 0, 480 and 480 get deltas 0, 480 and 0.
        w.time(e.tick - now);
        now = e.tick;
        // Holds only for tables with the channel as field 1; tempos and both kinds of signature
        // have something else there.
        auto ch = [](const Table& table, uint32_t i) { return static_cast<int16_t>(table[1][i]); };
        auto value = [](const Table& table, size_t field, uint32_t i) { return static_cast<int16_t>(table[field][i]); };
        switch (e.category) {
          case text: {
            const Text& x = textlist[e.index];
            w.text(x.type, static_cast<uint16_t>(x.bytes.size()), x.bytes.data());
            break;
          }
          case tempo:
            w.tempo(static_cast<uint32_t>(tempos[1][e.index]));
            break;
          case timesig: {
            // The exponent is found by doubling: for 8 the loop passes 1, 2 and 4 and stops at 3.
            // It ends for each d because only powers of two up to 32768 get this far.
            int64_t d = timesigs[2][e.index];
            uint8_t exponent = 0;
            while ((int64_t{1} << exponent) < d) ++exponent;
            const uint8_t data[4] = {static_cast<uint8_t>(timesigs[1][e.index]), exponent,
                                     static_cast<uint8_t>(timesigs[3][e.index]),
                                     static_cast<uint8_t>(timesigs[4][e.index])};
            w.meta(0x58, 4, data);
            break;
          }
          case keysig:
            w.keysig(value(keysigs, 1, e.index), value(keysigs, 2, e.index));
            break;
          case program:
            w.program(ch(programs, e.index), value(programs, 2, e.index));
            break;
          case control:
            w.control(ch(controls, e.index), value(controls, 2, e.index), value(controls, 3, e.index));
            break;
          case pitchbend:
            w.pitchbend(ch(pitchbends, e.index), value(pitchbends, 2, e.index));
            break;
          case aftertouch:
            w.aftertouch(ch(aftertouches, e.index), value(aftertouches, 2, e.index));
            break;
          case polyaftertouch:
            w.polyaftertouch(ch(polyaftertouches, e.index), value(polyaftertouches, 2, e.index),
                             value(polyaftertouches, 3, e.index));
            break;
          case noteoff:
            w.noteoff(ch(noteoffs, e.index), value(noteoffs, 2, e.index), value(noteoffs, 3, e.index));
            break;
          case sysex:
            putframed(w, sysexes[e.index].kind, -1, sysexes[e.index].bytes);
            break;
          case meta:
            putframed(w, 0xFF, metas[e.index].kind, metas[e.index].bytes);
            break;
          case systemmessage:
            putsystem(w, systems[e.index]);
            break;
          case noteend:
          case notestart:
            // A note-off written here has velocity 0, as notes carry no release velocity.
            if (e.on) w.noteon(ch(notes, e.index), value(notes, 2, e.index), value(notes, 3, e.index));
            else w.noteoff(ch(notes, e.index), value(notes, 2, e.index), 0);
            break;
        }
      }
      // An end later than the last event moves the end of track out: 960 after an event at 900
      // adds 60 ticks. An earlier end is ignored, so no event is cut off.
      if (ends[t] > now) w.time(ends[t] - now);
      w.endtrack();
    }
    // Finished before the problems are copied, so that whatever finishing reports is in the copy
    // too.
    w.finish();
    problems = w.problems;
  }

  py::dict out;
  out["data"] = py::none();
  if (target.is_none() && !problems.failed()) {
    std::string bytes;
    long size = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
    // Both ways of failing, no size and no bytes, share one message; a negative size keeps
    // readback() from being called.
    if (size < 0 || !readback(file, 0, static_cast<int32_t>(size), &bytes)) {
      problems.error((std::string("cannot read back memory: ") + std::strerror(errno)).c_str(), false, 0, 0);
    } else {
      out["data"] = py::bytes(bytes);
    }
  }
  // fclose comes first in the condition so that the file is closed in any case. Buffered data may
  // reach the disk only now, so a full disk can show up here; a problem found earlier is kept
  // instead.
  if (std::fclose(file) != 0 && !problems.failed()) {
    problems.error((std::string("cannot write ") + name + ": " + std::strerror(errno)).c_str(), false, 0, 0);
  }
  // Comes last because the read-back and the closing can still add an error.
  putproblems(out, problems);
  return out;
}

}  // namespace nfpy
