// notaflux._notaflux: the library's reader, note pairing, summary and
// writer for the notaflux package, which wraps these functions in its
// public ones (see notaflux/__init__.py for what each gives).
#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <vector>

#include <notaflux/names.h>
#include <notaflux/smfevent.h>
#include <notaflux/smfreader.h>

#include "arrays.h"
#include "events.h"
#include "pyglue.h"
#include "records.h"
#include "summary.h"
#include "timing.h"
#include "write.h"

namespace py = pybind11;
using namespace nfpy;

namespace {

// One field as the module expects it. The kind letters are numpy's own, so size and kind together
// name a type: 'u' with size 2 is a uint16, 'f' with size 8 a float64.
struct FieldLayout {
  const char* name;
  size_t offset;
  size_t size;
  char kind;  // 'u', 'i' or 'f'
};

// Offset and size come from the compiler and follow the struct by themselves; sizeof does not
// evaluate its operand, so the null pointer is never read through. The kind is written by hand and
// has to be changed with the member's type. The name is the dtype's, which can differ from the
// member's: starttick is "start_tick".
#define NOTAFLUX_FIELD(record, member, name, kind) \
  FieldLayout { name, offsetof(record, member), sizeof(static_cast<record*>(nullptr)->member), kind }

// Raises unless dtype lays out exactly the record the module fills.
void checklayout(const char* what, const py::dtype& dtype, size_t size, const std::vector<FieldLayout>& fields) {
  // Never returns, so each check below may rely on those before it.
  auto fail = [&](const std::string& why) {
    throw py::value_error(std::string("the dtype of ") + what + " does not match the module: " + why);
  };
  // The item size is the distance from one element to the next, padding included. If records of 24
  // bytes were written to an array with items of 20, the second would be written at byte 24 and
  // read from byte 20.
  if (static_cast<size_t>(dtype.itemsize()) != size) fail("its size is not " + std::to_string(size));
  py::object names = dtype.attr("names");
  // A dtype without fields has None for its names, on which len() would raise an error of its own,
  // so None is tested first. The equal count keeps the loop's index within the names.
  if (names.is_none() || py::len(names) != fields.size()) fail("it does not have " + std::to_string(fields.size()) + " fields");
  py::dict all = dtype.attr("fields");
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldLayout& f = fields[i];
    // Names are compared by position, so a field list has to follow the dtype's order. A match
    // also means that the lookup by name below finds its entry.
    if (py::cast<std::string>(py::tuple(names)[i]) != f.name) fail(std::string("field ") + std::to_string(i) + " is not " + f.name);
    // numpy describes a field as a tuple that begins with its dtype and its byte offset.
    py::tuple entry = all[f.name];
    py::dtype type = entry[0];
    size_t offset = entry[1].cast<size_t>();
    // A dtype of the other byte order has the same offset, size and kind, yet a uint16 of 1
    // written by the module would read as 256; only isnative tells the two apart.
    if (offset != f.offset || static_cast<size_t>(type.itemsize()) != f.size || type.kind() != f.kind ||
        !type.attr("isnative").cast<bool>()) {
      fail(std::string("field ") + f.name + " has another place or type");
    }
  }
}

// Fills the registry that the rest of the module takes its types from. Entries are assigned as
// they are checked, so a call that raises leaves the earlier ones in place, but does not get as
// far as setting ready.
void setup(const py::dict& dtypes, const py::object& text, const py::list& events) {
  Registry& r = registry();
  // Takes whatever numpy.dtype() accepts, such as a list of fields; a name missing from the dict
  // raises KeyError.
  auto take = [&](const char* name) { return py::dtype::from_args(dtypes[name]); };
  r.notes = take("notes");
  checklayout("notes", r.notes, sizeof(NoteRecord),
              {NOTAFLUX_FIELD(NoteRecord, track, "track", 'u'), NOTAFLUX_FIELD(NoteRecord, channel, "channel", 'u'),
               NOTAFLUX_FIELD(NoteRecord, key, "key", 'u'), NOTAFLUX_FIELD(NoteRecord, velocity, "velocity", 'u'),
               NOTAFLUX_FIELD(NoteRecord, starttick, "start_tick", 'u'),
               NOTAFLUX_FIELD(NoteRecord, endtick, "end_tick", 'u'), NOTAFLUX_FIELD(NoteRecord, start, "start", 'f'),
               NOTAFLUX_FIELD(NoteRecord, end, "end", 'f')});
  // A member added to a record has to be added to its list here and to the package's dtype as
  // well, or the size or the field count no longer agrees and setup raises.
  r.controls = take("controls");
  checklayout("controls", r.controls, sizeof(ControlRecord),
              {NOTAFLUX_FIELD(ControlRecord, track, "track", 'u'),
               NOTAFLUX_FIELD(ControlRecord, channel, "channel", 'u'),
               NOTAFLUX_FIELD(ControlRecord, controller, "controller", 'u'),
               NOTAFLUX_FIELD(ControlRecord, value, "value", 'u'), NOTAFLUX_FIELD(ControlRecord, tick, "tick", 'u'),
               NOTAFLUX_FIELD(ControlRecord, time, "time", 'f')});
  r.programs = take("programs");
  checklayout("programs", r.programs, sizeof(ProgramRecord),
              {NOTAFLUX_FIELD(ProgramRecord, track, "track", 'u'),
               NOTAFLUX_FIELD(ProgramRecord, channel, "channel", 'u'),
               NOTAFLUX_FIELD(ProgramRecord, program, "program", 'u'),
               NOTAFLUX_FIELD(ProgramRecord, tick, "tick", 'u'), NOTAFLUX_FIELD(ProgramRecord, time, "time", 'f')});
  r.pitchbends = take("pitchbends");
  checklayout("pitchbends", r.pitchbends, sizeof(PitchbendRecord),
              {NOTAFLUX_FIELD(PitchbendRecord, track, "track", 'u'),
               NOTAFLUX_FIELD(PitchbendRecord, channel, "channel", 'u'),
               NOTAFLUX_FIELD(PitchbendRecord, value, "value", 'u'),
               NOTAFLUX_FIELD(PitchbendRecord, tick, "tick", 'u'),
               NOTAFLUX_FIELD(PitchbendRecord, time, "time", 'f')});
  r.tempos = take("tempos");
  checklayout("tempos", r.tempos, sizeof(TempoRecord),
              {NOTAFLUX_FIELD(TempoRecord, track, "track", 'u'), NOTAFLUX_FIELD(TempoRecord, tempo, "tempo", 'u'),
               NOTAFLUX_FIELD(TempoRecord, tick, "tick", 'u'), NOTAFLUX_FIELD(TempoRecord, time, "time", 'f')});
  r.timesigs = take("time_signatures");
  checklayout("time_signatures", r.timesigs, sizeof(TimesigRecord),
              {NOTAFLUX_FIELD(TimesigRecord, track, "track", 'u'),
               NOTAFLUX_FIELD(TimesigRecord, numerator, "numerator", 'u'),
               NOTAFLUX_FIELD(TimesigRecord, denominator, "denominator", 'u'),
               NOTAFLUX_FIELD(TimesigRecord, clocks, "clocks", 'u'),
               NOTAFLUX_FIELD(TimesigRecord, notated32nds, "notated32nds", 'u'),
               NOTAFLUX_FIELD(TimesigRecord, tick, "tick", 'u'), NOTAFLUX_FIELD(TimesigRecord, time, "time", 'f')});
  // sharps is the one signed field in these layouts, as flats are counted below zero. An unsigned
  // field of the same size and place is refused by its kind.
  r.keysigs = take("key_signatures");
  checklayout("key_signatures", r.keysigs, sizeof(KeysigRecord),
              {NOTAFLUX_FIELD(KeysigRecord, track, "track", 'u'), NOTAFLUX_FIELD(KeysigRecord, sharps, "sharps", 'i'),
               NOTAFLUX_FIELD(KeysigRecord, minor, "minor", 'u'), NOTAFLUX_FIELD(KeysigRecord, tick, "tick", 'u'),
               NOTAFLUX_FIELD(KeysigRecord, time, "time", 'f')});
  r.text = text;
  const int count = static_cast<int>(SmfEvent::Kind::count);
  // The position in the list is the kind's number, so kinds that are never shown, such as
  // fileevent, need a type too. The count is checked first because the loop below indexes up to
  // it.
  if (py::len(events) != static_cast<size_t>(count)) throw py::value_error("one event type for every kind");
  for (int k = 0; k < count; ++k) {
    r.events[k] = events[static_cast<size_t>(k)];
    PyObject* type = r.events[k].ptr();
    // EventStream::nextbatch() makes instances without calling the type and stores the items
    // straight into the tuple's slots. That needs a real tuple subclass with no storage of its own
    // per instance, as a namedtuple class has; an equal basic size shows this. The fields must be
    // in the order of eventfields(), since they are filled by position.
    if (!PyType_Check(type) || !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(type), &PyTuple_Type) ||
        reinterpret_cast<PyTypeObject*>(type)->tp_basicsize != PyTuple_Type.tp_basicsize) {
      throw py::type_error("event types must be named tuples");
    }
    // One str for each kind, made once: every event's tuple then takes another reference to it
    // instead of building a new string.
    PyObject* name = PyUnicode_InternFromString(SmfEvent::name(static_cast<SmfEvent::Kind>(k)));
    if (name == nullptr) throw py::error_already_set();
    // The call above returned a new reference, which the registry takes over; borrowing it would
    // leave one count too many.
    r.kindnames[k] = py::reinterpret_steal<py::object>(name);
  }
  // Set last, so that ready means every check above has passed.
  r.ready = true;
}

using Keys = py::array_t<int64_t, py::array::c_style | py::array::forcecast>;

// One of the library's names for every number of keys (checked to lie in
// 0..127: the tables' range), as a list of str.
template <class Name>
py::list names(const Keys& keys, const char* what, Name name) {
  // The array was converted to contiguous int64 beforehand, so a plain pointer walks all of it;
  // forcecast cuts fractions off, making 60.7 key 60.
  const int64_t* k = keys.data();
  py::list out(static_cast<size_t>(keys.size()));
  for (py::ssize_t i = 0; i < keys.size(); ++i) {
    // Checked while still 64 bits wide: cast to uint8_t first, 300 would become 44 and get the
    // name of another key.
    if (k[i] < 0 || k[i] > 127) throw py::value_error(std::string(what) + " " + std::to_string(k[i]) + " is not 0..127");
    out[static_cast<size_t>(i)] = py::str(name(static_cast<uint8_t>(k[i])));
  }
  return out;
}

// The casts take their types from TempoColumns itself, so a column type changed there is followed
// here. A column that cannot be converted throws before any computing begins.
TempoColumns tempocolumns(const py::object& track, const py::object& tick, const py::object& tempo) {
  return TempoColumns{track.cast<decltype(TempoColumns::track)>(), tick.cast<decltype(TempoColumns::tick)>(),
                      tempo.cast<decltype(TempoColumns::tempo)>()};
}

}  // namespace

// The package has to call in a certain order: event_fields(), which needs no setup, gives the
// fields to make the named tuples from; _setup() takes these with the dtypes; an EventStream can
// be made only after that.
PYBIND11_MODULE(_notaflux, m) {
  m.doc() = "The notaflux library's reader, note pairing, summary and writer; use them through the notaflux package.";
  m.attr("__version__") = NOTAFLUX_PYTHON_VERSION;
  m.attr("reader_version") = SmfReader::readerversion();

  m.def("_setup", &setup, py::arg("dtypes"), py::arg("text"), py::arg("events"),
        "Hands the package's dtypes (checked against the module's records), the named tuple of a text and the "
        "named tuples of the event kinds (in the order of event_fields()) over to the module.");
  m.def("event_fields", &eventfields,
        "[(kind, fields)] for every event kind in the library's order: the fields of its named tuple.");

  m.def(
      "read",
      [](const py::object& source, bool ispath) {
        // Lives on the stack until the arrays are made, which is enough as the call returns only
        // when the reading is over. EventStream reads on after its constructor returns and so
        // keeps its Input as a member.
        Input input(source, ispath);
        return readarrays(input);
      },
      py::arg("source"), py::arg("is_path"),
      "Reads a file (is_path: source is its name as bytes; else a buffer of its bytes) into the parts of a File, "
      "with 'error' (None or (text, track, tick)), 'warnings' and 'complete'. The GIL is released while the "
      "library reads.");
  m.def(
      "summary",
      [](const py::object& source, bool ispath) {
        Input input(source, ispath);
        return summarizefile(input);
      },
      py::arg("source"), py::arg("is_path"),
      "The library's summary of a file (what smfdump --info shows) as a dict, with 'error', 'warnings' and "
      "'complete'. The GIL is released while the library reads.");
  m.def("write", &writefile, py::arg("target"), py::arg("format"), py::arg("division"), py::arg("tracks"),
        py::arg("tables"), py::arg("texts"), py::arg("track_ends"),
        "Writes a file from integer columns (target: its name as bytes, or None for {'data': bytes}); returns "
        "{'data', 'error', 'warnings'}.");

  // division is the header's 16-bit field as a signed number, negative for SMPTE time: 25 frames
  // of 40 ticks is 0xE728, passed as -6360. The same bits as 59176 do not fit an int16_t and raise
  // TypeError.
  m.def(
      "ticks_to_seconds",
      [](int16_t format, int16_t division, const py::object& tracks, const py::object& ticks, const py::object& tempos,
         const py::array_t<uint32_t, py::array::c_style | py::array::forcecast>& at, int16_t track) {
        return tickstoseconds(format, division, tempocolumns(tracks, ticks, tempos), at, track);
      },
      py::arg("format"), py::arg("division"), py::arg("tempo_tracks"), py::arg("tempo_ticks"), py::arg("tempos"),
      py::arg("ticks"), py::arg("track"),
      "The seconds of ticks (uint32, flat) on track's sequence, by the tempo map of the tempo columns.");
  m.def(
      "seconds_to_ticks",
      [](int16_t format, int16_t division, const py::object& tracks, const py::object& ticks, const py::object& tempos,
         const py::array_t<double, py::array::c_style | py::array::forcecast>& at, int16_t track, bool nearest) {
        return secondstoticks(format, division, tempocolumns(tracks, ticks, tempos), at, track, nearest);
      },
      py::arg("format"), py::arg("division"), py::arg("tempo_tracks"), py::arg("tempo_ticks"), py::arg("tempos"),
      py::arg("seconds"), py::arg("track"), py::arg("nearest"),
      "The ticks (uint32) of times in seconds (float64, flat, finite, not negative) on track's sequence: the "
      "nearest, or the last at or before each.");
  m.def(
      "note_names", [](const Keys& keys) { return names(keys, "key", notaflux::notename); }, py::arg("keys"),
      "The library's name of every key (int64, flat, 0..127).");
  m.def(
      "drum_names", [](const Keys& keys) { return names(keys, "key", notaflux::drumname); }, py::arg("keys"),
      "The library's General MIDI percussion name of every key.");
  m.def(
      "instrument_names",
      [](const Keys& programs, int16_t channel) {
        // names() calls its function with the number alone, so the lambda binds the channel, the
        // same for the whole array.
        return names(programs, "program", [channel](uint8_t p) { return notaflux::instrumentname(p, channel); });
      },
      py::arg("programs"), py::arg("channel"),
      "The library's instrument name of every program on channel (0..15; 9 names drum kits).");

  // No call guard releases the GIL for these methods: they make Python objects and give it up
  // themselves just where they wait. Python owns the object, and its destructor calls close(), so
  // dropping a stream half read stops its thread and joins it. error is None until the stream is
  // over, so None means success only after next_batch() has returned None.
  py::class_<EventStream>(m, "EventStream",
                          "The events of one file, read by the library on a thread of its own a batch ahead.")
      .def(py::init<const py::object&, bool, bool, uint64_t>(), py::arg("source"), py::arg("is_path"),
           py::arg("merged"), py::arg("wanted"))
      .def("next_batch", &EventStream::nextbatch,
           "The next events as a list of named tuples (waiting without the GIL), or None at the end.")
      .def("close", &EventStream::close, "Ends the reading and waits for its thread.")
      .def_property_readonly("error", &EventStream::error,
                             "None, or (text, track, tick) of the error that ended the stream.")
      .def_property_readonly("warnings", &EventStream::warnings, "The warnings so far.");
}
