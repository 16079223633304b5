// The compiler hints of the library's fast paths, in one place: which way
// a branch usually goes, what to keep out of line or inline. Each is a
// plain no-op for a compiler that cannot be told.
#ifndef NOTAFLUX_HINTS_H
#define NOTAFLUX_HINTS_H

#if defined(__GNUC__)
// Which way a branch usually goes.
#define NOTAFLUX_USUALLY(condition) __builtin_expect(!!(condition), 1)
#define NOTAFLUX_SELDOM(condition) __builtin_expect(!!(condition), 0)
// A rare turn of a per-event path, kept out of it.
#define NOTAFLUX_OUTOFLINE __attribute__((noinline))
// A report that a path seldom makes: out of line, and laid out apart.
#define NOTAFLUX_COLD __attribute__((noinline, cold))
// A piece of a per-event path that must be inlined into it.
#define NOTAFLUX_HOT_INLINE inline __attribute__((always_inline))
#else
#define NOTAFLUX_USUALLY(condition) (condition)
#define NOTAFLUX_SELDOM(condition) (condition)
#define NOTAFLUX_OUTOFLINE
#define NOTAFLUX_COLD
#define NOTAFLUX_HOT_INLINE inline
#endif

#endif
