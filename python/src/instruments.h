// The program in force at each note's start: the last program change on
// the note's track and channel at or before its start tick; where that
// track had none and the tracks share their channels (formats 0 and 1:
// one sequence, as a player plays it), the last on that channel in any
// track; else -1.
#ifndef NOTAFLUX_PYTHON_INSTRUMENTS_H
#define NOTAFLUX_PYTHON_INSTRUMENTS_H

#include <pybind11/numpy.h>

#include <cstddef>
#include <cstdint>

#include "columns.h"
#include "records.h"

namespace nfpy {

// Fills the program field of notes (n records) from the n program
// changes, as read() gives both (programs by time, and in the file's order
// within a tick); shared: the tracks share their channels (not format 2).
// Needs no GIL.
void fillnoteprograms(NoteRecord* notes, size_t n, const ProgramRecord* programs, size_t nprograms, bool shared);

// The same for columns of any notes and programs (File arrays made or
// changed by a program): an int16 array, one program a note.
py::array_t<int16_t> noteprograms(const ColumnArray<uint16_t>& notetracks, const ColumnArray<uint8_t>& notechannels,
                                  const ColumnArray<uint32_t>& noteticks, const ColumnArray<uint16_t>& tracks,
                                  const ColumnArray<uint8_t>& channels, const ColumnArray<uint32_t>& ticks,
                                  const ColumnArray<uint8_t>& programs, bool shared);

}  // namespace nfpy

#endif
