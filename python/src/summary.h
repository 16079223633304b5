// summary(): what smfdump --info shows of a file, as a dict.
#ifndef NOTAFLUX_PYTHON_SUMMARY_H
#define NOTAFLUX_PYTHON_SUMMARY_H

#include "pyglue.h"

namespace nfpy {

// The library's summary of the file (summarize()) with its problems
// (putproblems) and "complete" (the whole file was read).
py::dict summarizefile(const Input& input);

}  // namespace nfpy

#endif
