// The library's assertion for misuse of its interface. Always on (NDEBUG
// does not switch it off) and with a fixed message text.
#ifndef NOTAFLUX_CHECK_H
#define NOTAFLUX_CHECK_H

namespace notaflux {

[[noreturn]] void notafluxassertfailed(const char* condition, int line);

}  // namespace notaflux

#define NOTAFLUX_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::notaflux::notafluxassertfailed(#condition, __LINE__))

#endif
