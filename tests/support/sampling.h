// Sanitizer builds run the library and the programs several times slower,
// so there the tests that go through every file of the corpus take every
// fourth one. The whole corpus still meets the sanitizers: the fuzz
// targets, built with them, start from it.
#ifndef NOTAFLUX_TEST_SAMPLING_H
#define NOTAFLUX_TEST_SAMPLING_H

#include <cstddef>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define NOTAFLUX_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NOTAFLUX_TEST_SANITIZED 1
#endif
#endif

#ifdef NOTAFLUX_TEST_SANITIZED
constexpr size_t corpusstride = 4;
#else
constexpr size_t corpusstride = 1;
#endif

// Whether the file at index i of a walk over the corpus is taken.
constexpr bool taken(size_t i) { return i % corpusstride == 0; }

// The files taken of a list.
template <class T>
std::vector<T> sampled(const std::vector<T>& all) {
  std::vector<T> some;
  for (size_t i = 0; i < all.size(); i += corpusstride) some.push_back(all[i]);
  return some;
}

#endif
