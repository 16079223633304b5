// Whether a reader subclass overrides peek, readevent or time, read from
// the object's virtual table, so that the reader may take bytes from its
// window and parse events in line while both are its own, and leave out
// the call of a time() that does nothing. Platform-bound: under
// the Itanium C++ ABI on the targets named in overrideprobe.cpp, and not
// with pointer authentication or relative virtual tables; elsewhere, and
// when built with NOTAFLUX_OVERRIDE_PROBE=0, every entry reads as 0, which
// no entry matches, and every call goes through the virtual table.
#ifndef NOTAFLUX_OVERRIDEPROBE_H
#define NOTAFLUX_OVERRIDEPROBE_H

#include <cstdint>

namespace notaflux {

class SmfReader;
class SmfMergedReader;
// The merged reader's mergestep: whether its walk may take the steps itself.
uintptr_t mergestepentry(const SmfMergedReader& r);

uintptr_t peekentry(const SmfReader& r);
uintptr_t readevententry(const SmfReader& r);
uintptr_t timeentry(const SmfReader& r);

}  // namespace notaflux

#endif
