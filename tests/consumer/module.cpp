// A loadable module with the library linked in: a static library built
// without position-independent code cannot go into one.
#include <notaflux/notaflux.h>

extern "C" int consumer_module_read(const char* path) {
  SmfReader reader(path);
  return reader.readfile();
}
