// What the module's parts share on the Python side: the types the package
// hands over when it is imported (the array dtypes, the named tuples of
// events and texts), texts decoded as the front ends decode them, and the
// outcome of a reading (its error and warnings) as Python values.
#ifndef NOTAFLUX_PYTHON_PYGLUE_H
#define NOTAFLUX_PYTHON_PYGLUE_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <notaflux/smfevent.h>

#include "common.h"

namespace nfpy {

namespace py = pybind11;
using notaflux::SmfEvent;

// Set once by the package (_setup) and kept for the life of the process.
struct Registry {
  bool ready = false;
  py::dtype notes, controls, programs, pitchbends, tempos, timesigs, keysigs;
  py::dtype aftertouch, polyaftertouch, noteoffs;
  py::object text;  // the named tuple of one text event
  py::object message;  // of one system-exclusive, meta or system message
  // one named tuple type per event kind, and the kind's name as a str
  py::object events[static_cast<int>(SmfEvent::Kind::count)];
  py::object kindnames[static_cast<int>(SmfEvent::Kind::count)];
};
Registry& registry();
// Raises when the package has not handed its types over yet.
void requireready();

// Bytes as the front ends show them: UTF-8 when they are valid UTF-8,
// Latin-1 otherwise (every byte sequence is Latin-1).
py::str decodetext(const uint8_t* data, size_t n);
inline py::str decodetext(const std::string& s) {
  return decodetext(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// A tuple subclass instance (a named tuple type) of n items, filled by the
// caller with PyTuple_SET_ITEM; the way tuple's own constructor makes one.
py::object newtuple(const py::object& type, Py_ssize_t n);

// A problem's text as os.fsdecode makes it: a text that names a path
// holds the path's bytes, which need not be UTF-8 and come back as they
// were through os.fsencode.
py::str problemtext(const std::string& text);
// None, or (text, track, tick) of the reading's error.
py::object problemerror(const Problems& problems);
// The texts of the warnings, as File.warnings holds them.
py::list problemwarnings(const std::vector<std::string>& warnings);
// "error": None or (text, track, tick) and "warnings": [str] of a reading.
void putproblems(py::dict& out, const Problems& problems);

// The file system's bytes of a path given as bytes (os.fsencode); a NUL
// byte raises ValueError, as open() does, since the name would end there.
std::string pathbytes(const py::object& path);

// A source from what Python passed: a path as the file system's bytes
// (os.fsencode), or any object with the buffer protocol (bytes,
// bytearray, memoryview, a NumPy array of bytes) whose buffer is held
// until this is destroyed (with the GIL held).
class Input {
public:
  Input(const py::object& source, bool ispath);
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  const Source& source() const { return source_; }

private:
  Source source_;
  Py_buffer view_;
  bool held_ = false;
};

}  // namespace nfpy

#endif
