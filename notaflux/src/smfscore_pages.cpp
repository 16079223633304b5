// PagesAhead: the helper thread that makes a list of ranges present, a
// slice at a time so that it stops soon when told.
#include "smfscore_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace notaflux {

namespace {

const uintptr_t slice = 1 << 20;

// Makes the whole pages within [from, to) present; false when the kernel
// does not.
bool populate(uintptr_t from, uintptr_t to) {
#ifdef MADV_POPULATE_WRITE
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  from = (from + page - 1) / page * page;
  to = to / page * page;
  if (from >= to) return true;
  return madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
#else
  (void)from;
  (void)to;
  return false;
#endif
}

}  // namespace

void PagesAhead::add(const void* start, size_t bytes) {
  uintptr_t from = reinterpret_cast<uintptr_t>(start);
  ranges_.push_back(Range{from, from + bytes});
  bytes_ += bytes;
}

bool PagesAhead::start() {
#ifdef MADV_POPULATE_WRITE
  if (running_) return true;
  stopping_.store(false);
  running_ = pthread_create(&thread_, nullptr, &PagesAhead::main, this) == 0;
#endif
  return running_;
}

void PagesAhead::stop() {
  if (!running_) return;
  stopping_.store(true);
  pthread_join(thread_, nullptr);
  running_ = false;
}

void* PagesAhead::main(void* self) {
  static_cast<PagesAhead*>(self)->run();
  return nullptr;
}

void PagesAhead::run() {
  for (const Range& r : ranges_) {
    for (uintptr_t at = r.from; at < r.to; at += slice) {
      if (stopping_.load(std::memory_order_relaxed)) return;
      if (!populate(at, std::min(r.to, at + slice))) return;
    }
  }
}

}  // namespace notaflux
