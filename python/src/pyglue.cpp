// The registry of the package's types, text decoding, named tuples made in
// place, and the sources Python hands in.
#include "pyglue.h"

#include <cstring>

namespace nfpy {

Registry& registry() {
  // Never destroyed: its Python objects must not be released after the
  // interpreter has ended.
  static Registry* r = new Registry();
  return *r;
}

void requireready() {
  if (!registry().ready) throw std::runtime_error("notaflux._notaflux is used through the notaflux package");
}

py::str decodetext(const uint8_t* data, size_t n) {
  const char* text = reinterpret_cast<const char*>(data);
  Py_ssize_t size = static_cast<Py_ssize_t>(n);
  // Python's strict UTF-8 refuses what the front ends' check refuses:
  // stray continuation bytes, overlong forms, surrogates, values beyond
  // U+10FFFF.
  PyObject* s = PyUnicode_DecodeUTF8(text, size, "strict");
  if (s == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) throw py::error_already_set();
    PyErr_Clear();
    s = PyUnicode_DecodeLatin1(text, size, nullptr);
    if (s == nullptr) throw py::error_already_set();
  }
  return py::reinterpret_steal<py::str>(s);
}

py::object newtuple(const py::object& type, Py_ssize_t n) {
  PyTypeObject* t = reinterpret_cast<PyTypeObject*>(type.ptr());
  PyObject* o = t->tp_alloc(t, n);
  if (o == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(o);
}

void putproblems(py::dict& out, const Problems& problems) {
  if (problems.failed()) {
    out["error"] = py::make_tuple(problems.errortext(), problems.errortrack(), problems.errortick());
  } else {
    out["error"] = py::none();
  }
  py::list warnings;
  for (const std::string& w : problems.warnings()) warnings.append(w);
  out["warnings"] = warnings;
}

Input::Input(const py::object& source, bool ispath) {
  if (ispath) {
    // the file system's bytes of the name (os.fsencode)
    source_.path = py::cast<std::string>(py::bytes(source));
    return;
  }
  if (PyObject_GetBuffer(source.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  held_ = true;
  source_.inmemory = true;
  source_.data = static_cast<const uint8_t*>(view_.buf);
  source_.size = static_cast<size_t>(view_.len);
}

Input::~Input() {
  if (held_) PyBuffer_Release(&view_);
}

}  // namespace nfpy
