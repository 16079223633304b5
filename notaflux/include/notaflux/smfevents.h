// SmfEvents: a file's typed events pulled one at a time, in time order
// over all its tracks, for the plain loop:
//
//   for (const SmfEvent& e : events("song.mid"))
//     if (e.kind == SmfEvent::Kind::noteon) std::printf("%llu\n", (unsigned long long)e.micros);
//
// It walks the merged reader through the typed event adaptor, one time
// step at a time as the loop asks: the header first, then the events,
// then endfile; each timed by the file's tempo map; no progress events.
// Only one step's events (at most one a track) are held at once, so the
// memory does not grow with the file. An event and its bytes are valid
// until the loop moves on. Errors and warnings are kept in problems();
// ok() says whether the walk ended without an error.
#ifndef NOTAFLUX_SMFEVENTS_H
#define NOTAFLUX_SMFEVENTS_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "smfevent.h"

namespace notaflux {

class SmfEvents {
public:
  explicit SmfEvents(const char* path);
  ~SmfEvents();
  SmfEvents(const SmfEvents&) = delete;
  SmfEvents& operator=(const SmfEvents&) = delete;

  struct end_iterator {};
  class iterator {
  public:
    const SmfEvent& operator*() const;
    const SmfEvent* operator->() const { return &**this; }
    iterator& operator++();
    bool operator!=(end_iterator) const;
    bool operator==(end_iterator e) const { return !(*this != e); }

  private:
    friend class SmfEvents;
    explicit iterator(SmfEvents* events) : events_(events) {}
    SmfEvents* events_;
  };
  // One walk per object: begin() starts it, and a second begin() goes on
  // where the first loop left off.
  iterator begin();
  end_iterator end() const { return {}; }

  // "error: text" and "warning: text", in the order they were told.
  const std::vector<std::string>& problems() const;
  // Whether the file opened and the walk so far met no error.
  bool ok() const;

private:
  class Walk;
  std::unique_ptr<Walk> walk_;
};

// The events of the file at path, for a range-based for.
inline SmfEvents events(const char* path) { return SmfEvents(path); }

}  // namespace notaflux

#define NOTAFLUX_SMFEVENTS_DECLARED
#include "globalnames.h"

#endif
