// write(): a Standard MIDI File from the module's arrays.
#ifndef NOTAFLUX_PYTHON_WRITE_H
#define NOTAFLUX_PYTHON_WRITE_H

#include "pyglue.h"

namespace nfpy {

// target: the path as the file system's bytes, or None for the bytes of
// the file in "data". tables: "notes", "controls", "programs",
// "pitchbends", "tempos", "time_signatures", "key_signatures", each None
// or a dict (or any mapping) of integer columns by the arrays' field
// names; texts: [(track, tick, type, bytes)]; trackends: None or each
// track's end tick. The track count is the largest of ntracks and the
// tracks the rows name. Values outside what a file can hold raise
// ValueError before anything is written; the writer's own problems come
// back as "error" and "warnings" (putproblems).
py::dict writefile(const py::object& target, int format, int division, int ntracks, const py::dict& tables,
                   const py::list& texts, const py::object& trackends);

}  // namespace nfpy

#endif
