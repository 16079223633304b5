// The virtual table entries of a reader's peek, readevent and time (see
// overrideprobe.h for why, and when they read as 0).
#include "overrideprobe.h"

#include <notaflux/smfmergedreader.h>
#include <notaflux/smfreader.h>

#include <cstddef>
#include <cstring>

namespace notaflux {

#ifndef NOTAFLUX_OVERRIDE_PROBE
#define NOTAFLUX_OVERRIDE_PROBE 1
#endif

// Pointer authentication signs table entries (arm64e), and relative tables
// hold offsets: an entry read as a word means nothing there.
#if defined(__has_feature)
#if __has_feature(ptrauth_calls)
#define NOTAFLUX_PTRAUTH 1
#endif
#endif
#ifndef NOTAFLUX_PTRAUTH
#define NOTAFLUX_PTRAUTH 0
#endif
#if NOTAFLUX_OVERRIDE_PROBE && defined(__GXX_ABI_VERSION) && !defined(_WIN32) &&                        \
    (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__)) &&            \
    !defined(__arm64e__) && !NOTAFLUX_PTRAUTH &&                                                         \
    !defined(__RELATIVE_VTABLES__)
#define NOTAFLUX_PROBE_TABLES 1
#else
#define NOTAFLUX_PROBE_TABLES 0
#endif

namespace {

// Under the Itanium C++ ABI an object starts with a pointer to its virtual
// table, and a pointer to a virtual member function holds the byte offset
// of the function's entry in that table: plus one in the generic form,
// with the virtual flag in the adjustment's low bit instead on ARM.
template <typename Member>
uintptr_t tableentry(const SmfReader& object, Member member) {
#if NOTAFLUX_PROBE_TABLES
  struct {
    uintptr_t pointer;
    ptrdiff_t adjustment;
  } form;
  static_assert(sizeof member == sizeof form, "a member function pointer is two words");
  std::memcpy(&form, &member, sizeof form);
#if defined(__aarch64__) || defined(__arm__)
  if ((form.adjustment & 1) == 0) return 0;
  uintptr_t offset = form.pointer;
#else
  if ((form.pointer & 1) == 0) return 0;
  uintptr_t offset = form.pointer - 1;
#endif
  const unsigned char* table;
  std::memcpy(&table, static_cast<const void*>(&object), sizeof table);
  uintptr_t entry;
  std::memcpy(&entry, table + offset, sizeof entry);
  return entry;
#else
  (void)object;
  (void)member;
  return 0;
#endif
}

}  // namespace

uintptr_t mergestepentry(const SmfMergedReader& r) { return tableentry(r, &SmfMergedReader::mergestep); }

uintptr_t peekentry(const SmfReader& r) { return tableentry(r, &SmfReader::peek); }
uintptr_t readevententry(const SmfReader& r) { return tableentry(r, &SmfReader::readevent); }
uintptr_t timeentry(const SmfReader& r) { return tableentry(r, &SmfReader::time); }

}  // namespace notaflux
