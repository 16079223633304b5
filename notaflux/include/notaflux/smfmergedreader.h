// SmfMergedReader: a reader that frames every track first and then
// delivers the events of all tracks as one stream in time order.
#ifndef NOTAFLUX_SMFMERGEDREADER_H
#define NOTAFLUX_SMFMERGEDREADER_H

#include <cstdint>
#include <cstdio>

#include "smfreader.h"

namespace notaflux {

class SmfMergedReader : public SmfReader {
public:
  // Opens the file and reads its header (calling header() once).
  SmfMergedReader(const char* name = nullptr, FILE* file = nullptr, int16_t mode = 0);
  ~SmfMergedReader() override;
  int open(const char* name, FILE* file, int16_t mode) override;
  // Gives the stream its own window back first, should a callback close
  // the stream while a track's window stands in for it.
  void close() override;
  int readfile() override;

  // the walk's three phases, after the reader's own operations
  virtual int beginmerge();
  virtual int mergestep();
  virtual int endmerge();

  void freetracks();

  // While events are delivered, each track reads through a window of its
  // own, so that going from track to track does not reload the stream's
  // single window every time. While this peek and readevent are the
  // reader's own, the track's window is also put in the place of the
  // stream's, so that the byte readers take from it straight.
  const uint8_t* peek(uint16_t n) override;

  int32_t* nextpos_;
  int32_t* endpos_;
  uint32_t* nexttime_;
  uint8_t* finished_;
  int16_t* laststatus_;
  int16_t longest_;
  uint32_t longestlength_;

private:
  struct TrackWindows;
  struct Order;
  TrackWindows* windows_;
  Order* order_;
  // The virtual table entries of this class's peek, readevent, mergestep
  // and time (SmfReader's, which does nothing), taken while its constructor
  // runs (0 where an entry cannot be read).
  uintptr_t mergedpeek_;
  uintptr_t mergedreadevent_;
  uintptr_t mergedstep_;
  uintptr_t mergedtime_;
};

}  // namespace notaflux

#define NOTAFLUX_SMFMERGEDREADER_DECLARED
#include "globalnames.h"

#endif
