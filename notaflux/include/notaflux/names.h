// Display names for programs, percussion notes and notes. Results are
// constants or static buffers overwritten by the next call of the same
// function.
#ifndef NOTAFLUX_NAMES_H
#define NOTAFLUX_NAMES_H

#include <cstdint>

namespace notaflux {

const char* instrumentname(int16_t program, int16_t channel);
const char* drumname(uint8_t note);
const char* notename(uint8_t note);

}  // namespace notaflux

#define NOTAFLUX_NAMES_DECLARED
#include "globalnames.h"

#endif
