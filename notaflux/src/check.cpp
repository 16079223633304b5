// Failure path of the library's assertion: print the fixed message and abort.
#include "check.h"

#include <cstdio>
#include <cstdlib>

namespace notaflux {

void notafluxassertfailed(const char* condition, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, "NOTAFLUX", line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace notaflux
