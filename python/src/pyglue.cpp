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

py::str problemtext(const std::string& text) {
  PyObject* s = PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

py::object problemerror(const Problems& problems) {
  if (!problems.failed()) return py::none();
  return py::make_tuple(problemtext(problems.errortext()), problems.errortrack(), problems.errortick());
}

py::list problemwarnings(const std::vector<std::string>& warnings) {
  py::list out;
  for (const std::string& w : warnings) out.append(problemtext(w));
  return out;
}

void putproblems(py::dict& out, const Problems& problems) {
  out["error"] = problemerror(problems);
  out["warnings"] = problemwarnings(problems.warnings());
}

std::string pathbytes(const py::object& path) {
  std::string bytes = py::cast<std::string>(py::bytes(path));
  if (bytes.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  return bytes;
}

Input::Input(const py::object& source, bool ispath) {
  if (ispath) {
    source_.path = pathbytes(source);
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
