// Read before every source of this build's programs and tests when the
// library's names are kept out of the global namespace
// (NOTAFLUX_GLOBAL_NAMES=OFF): their own way to the names.
#ifndef NOTAFLUX_USINGNOTAFLUX_H
#define NOTAFLUX_USINGNOTAFLUX_H
namespace notaflux {}
using namespace notaflux;
#endif
