// One column of a NumPy array of records (notes["start"], a field of a
// packed structured dtype): strided and possibly unaligned, so every value
// is copied out rather than read through a pointer of its type.
#ifndef NOTAFLUX_PYTHON_COLUMNS_H
#define NOTAFLUX_PYTHON_COLUMNS_H

#include <pybind11/numpy.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>

namespace nfpy {

namespace py = pybind11;

// A flat array of T as pybind11 gives it (of another dtype it is
// converted; a field of a structured array stays a view).
template <class T>
using ColumnArray = py::array_t<T, py::array::forcecast>;

// Raises unless every array is flat and of one length (a column of
// another shape would be read beyond its end).
template <class... Arrays>
void requirecolumns(const char* what, const py::array& first, const Arrays&... rest) {
  for (const py::array* a : std::initializer_list<const py::array*>{&first, &rest...}) {
    if (a->ndim() != 1 || a->size() != first.size()) {
      throw py::value_error(std::string("the columns of ") + what + " are flat and of one length");
    }
  }
}

template <class T>
class Column {
public:
  explicit Column(const ColumnArray<T>& a)
      : base_(static_cast<const char*>(static_cast<const void*>(a.data()))),
        stride_(a.ndim() > 0 ? a.strides(0) : 0),
        size_(a.size()) {}
  py::ssize_t size() const { return size_; }
  T operator[](py::ssize_t i) const {
    T v;
    std::memcpy(&v, base_ + i * stride_, sizeof v);
    return v;
  }

private:
  const char* base_;
  py::ssize_t stride_;
  py::ssize_t size_;
};

}  // namespace nfpy

#endif
