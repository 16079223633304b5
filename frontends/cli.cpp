#include "cli.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <notaflux/smfreader.h>

namespace {

struct ClassName {
  const char* name;
  uint16_t bits;
};

const ClassName rawclasses[] = {
    {"note", SmfReader::rawnote},
    {"polyaftertouch", SmfReader::rawpolyaftertouch},
    {"control", SmfReader::rawcontrol},
    {"program", SmfReader::rawprogram},
    {"aftertouch", SmfReader::rawaftertouch},
    {"pitchbend", SmfReader::rawpitchbend},
    {"system", SmfReader::rawsystem},
    {"all", SmfReader::rawnote | SmfReader::rawpolyaftertouch | SmfReader::rawcontrol |
                SmfReader::rawprogram | SmfReader::rawaftertouch | SmfReader::rawpitchbend |
                SmfReader::rawsystem},
};

const ClassName plainclasses[] = {
    {"control", SmfReader::plaincontrol},
    {"meta", SmfReader::plainmeta},
    {"sysex", SmfReader::plainsysex},
    {"all", SmfReader::plaincontrol | SmfReader::plainmeta | SmfReader::plainsysex},
};

template <size_t N>
int lookupclass(const ClassName (&table)[N], const char* name, size_t length, uint16_t* bits) {
  for (const ClassName& c : table) {
    if (std::strlen(c.name) == length && std::strncmp(c.name, name, length) == 0) {
      *bits |= c.bits;
      return 1;
    }
  }
  return 0;
}

}  // namespace

int parseclasses(const char* list, bool raw, uint16_t* bits) {
  uint16_t found = 0;
  const char* p = list;
  if (*p == '\0') return 0;
  for (;;) {
    const char* comma = std::strchr(p, ',');
    size_t length = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
    int known = raw ? lookupclass(rawclasses, p, length, &found) : lookupclass(plainclasses, p, length, &found);
    if (!known) return 0;
    if (!comma) break;
    p = comma + 1;
  }
  *bits |= found;
  return 1;
}

int16_t parsechannel(const char* text) {
  if (text == nullptr || *text < '0' || *text > '9') return -1;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 1 || value > 16) return -1;
  return static_cast<int16_t>(value - 1);
}

const char* optionvalue(int argc, char** argv, int* i, const char* name, bool* missing) {
  const char* arg = argv[*i];
  size_t length = std::strlen(name);
  *missing = false;
  if (std::strncmp(arg, name, length) != 0) return nullptr;
  if (arg[length] == '=') return arg + length + 1;
  if (arg[length] != '\0') return nullptr;
  if (*i + 1 >= argc) {
    *missing = true;
    return nullptr;
  }
  *i += 1;
  return argv[*i];
}

FILE* openinput(const char* name) {
  FILE* file = std::fopen(name, "rb");
  if (file == nullptr) reportproblem(name, "error", (std::string("cannot open: ") + std::strerror(errno)).c_str());
  return file;
}

void reportproblem(const char* name, const char* kind, const char* text) {
  std::fprintf(stderr, "%s: %s: %s\n", name, kind, text);
}
