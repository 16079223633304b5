// A user's names beside the library's: with NOTAFLUX_NO_GLOBAL_NAMES the
// library puts nothing in the global namespace, so a program's own
// SmfReader, notename and userunningstatus do not collide with it.
#define NOTAFLUX_NO_GLOBAL_NAMES
#include <notaflux/notaflux.h>

struct SmfReader {
  int tracks = 0;
};
const char* notename(int) { return "own"; }
int userunningstatus = 7;

int ownnames() {
  SmfReader own;
  notaflux::SmfTempoMap map;
  return own.tracks + userunningstatus + (notename(0)[0] == 'o') + static_cast<int>(map.micros(0)) +
         (notaflux::notename(60) != nullptr);
}
