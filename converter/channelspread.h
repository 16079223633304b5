// Notes beyond the three that a channel of a recording holds, spread onto
// channels that the file leaves free: which channel takes such a note, and
// what a channel taken for another needs so that it sounds as that one does.
#ifndef VEXOLAN_CHANNELSPREAD_H
#define VEXOLAN_CHANNELSPREAD_H

#include <cstdint>
#include <vector>

#include "framelayout.h"
#include "samplecoder.h"

// The channels of a recording as sources of notes and as spread channels.
// A channel that no event of the file uses is free, but for the percussion
// channel: every other channel plays its notes as pitched ones, so none is
// spread onto it and none of its own notes is spread off it. A free channel
// that takes a note of a source channel is that channel's from then on: it
// follows the source's controllers, programs and bends, and takes the
// source's later overflow before another free channel is taken.
class ChannelSpread {
public:
  // used: bit c set when an event of the file uses channel c. By default
  // every channel is used, and nothing is spread.
  explicit ChannelSpread(uint16_t used = 0xFFFF);

  // Whether notes of channel may be spread at all.
  static bool spreadable(int channel) { return channel != percussionchannel; }

  // Of the channels taken for source, the lowest with room that does not
  // hold key (the same key twice on a channel could not be told apart by
  // its note-offs); -1 when none has.
  int reuse(int source, uint8_t key, const HeldNotes& held) const;
  // The lowest free channel not yet taken; -1 when none is left.
  int nextfree() const;
  // Takes channel (from nextfree) for source.
  void take(int channel, int source);

  // The source a channel was taken for; -1 for one that was not.
  int source(int channel) const { return source_[channel]; }

private:
  uint16_t unavailable_;  // used by the file, the percussion channel, or taken
  int8_t source_[16];
};

// The controllers, programs and pitch bends that bring a channel from the
// set-up block of a source channel to where history (the source's own
// since that block, in order) has left the source. A level (a controller
// whose last value alone is its state, the program, the bend) is restated
// by its last value; bank selects, parameter numbers, data entries and
// channel mode messages act on what came before them, and all of them are
// kept. Everything kept keeps its order, so a program still finds the
// bank that was selected before it.
std::vector<FrameEvent> restatement(const std::vector<FrameEvent>& history);

#endif
