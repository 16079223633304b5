// read(): a whole file as NumPy arrays.
#ifndef NOTAFLUX_PYTHON_ARRAYS_H
#define NOTAFLUX_PYTHON_ARRAYS_H

#include "pyglue.h"

namespace nfpy {

// The parts of a File: "format", "division", "tracks", "duration",
// "track_ends", the arrays "notes", "controls", "programs", "pitchbends",
// "tempos", "time_signatures", "key_signatures", the list "texts",
// "complete" (the whole file was read) and the problems (putproblems).
// What was read before an error is kept.
py::dict readarrays(const Input& input);

}  // namespace nfpy

#endif
