// A strict structural check of a Standard MIDI File, stricter than the
// library's reader: what a file that some program reports as written
// successfully must satisfy, whatever its input was.
#ifndef NOTAFLUX_TEST_SMFCHECK_H
#define NOTAFLUX_TEST_SMFCHECK_H

#include <string>

#include "hex.h"

// Empty when the file is well-formed, else the first fault found, with
// its byte offset. Checked: "MThd" at offset 0 with a length of 6 or more,
// format 0..2, format 0 with exactly one track, a division other than 0;
// then only "MTrk" chunks, as many as the header states, each within the
// file, and nothing after the last; in every track, deltas of at most four
// bytes, every event inside its chunk, running status only right after a
// channel message (never at a track's start, nor after a system, sysex or
// meta event), data bytes below 0x80 in channel and system common
// messages, no undefined status byte, and exactly one end of track (FF 2F
// 00), as the last event.
std::string strictcheck(const Bytes& file);

#endif
