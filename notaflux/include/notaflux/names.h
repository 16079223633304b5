// Display names for programs, percussion notes and notes. Results are
// constants or static buffers overwritten by the next call of the same
// function.
#ifndef NOTAFLUX_NAMES_H
#define NOTAFLUX_NAMES_H

#include <cstdint>

const char* instrumentname(int16_t program, int16_t channel);
const char* drumname(uint8_t note);
const char* notename(uint8_t note);

#endif
