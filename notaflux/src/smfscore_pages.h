// Fresh memory made present ahead of a writer that fills it in order: a
// helper thread asks the kernel to make the pages of a list of ranges
// present (MADV_POPULATE_WRITE), one slice after another, while the
// writer fills them. The first touch of a fresh page costs about as much
// as computing the values that fill it, so a large fill pays it beside
// the writing instead of inside it. Making pages present leaves their
// contents as they are, so the helper never races the writer's values.
// Where the advice or a thread is not available, nothing is done and the
// writer faults the pages in itself.
#ifndef NOTAFLUX_SMFSCORE_PAGES_H
#define NOTAFLUX_SMFSCORE_PAGES_H

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace notaflux {

class PagesAhead {
public:
  PagesAhead() = default;
  ~PagesAhead() { stop(); }
  PagesAhead(const PagesAhead&) = delete;
  PagesAhead& operator=(const PagesAhead&) = delete;

  // The memory to make present, in the order it will be written.
  void add(const void* start, size_t bytes);
  size_t bytes() const { return bytes_; }
  // Starts the helper; false when it cannot run here.
  bool start();
  // Ends the helper (at once, if it is not done) and waits for it.
  void stop();

private:
  static void* main(void* self);
  void run();

  struct Range {
    uintptr_t from, to;
  };
  std::vector<Range> ranges_;
  size_t bytes_ = 0;
  std::atomic<bool> stopping_{false};
  bool running_ = false;
  pthread_t thread_{};
};

}  // namespace notaflux

#endif
