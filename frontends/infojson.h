// smfdump --info --json: the summary of a file as one JSON object on one
// line, with the keys of smfdump --json where they mean the same (channels
// 0..15, times in milliseconds under "ms").
#ifndef NOTAFLUX_FRONTENDS_INFOJSON_H
#define NOTAFLUX_FRONTENDS_INFOJSON_H

#include <notaflux/smfsummary.h>
#include <notaflux/smftempomap.h>

#include "textout.h"

// Writes the object for the summary of file, timed by map; listed is how
// many tempos, signatures and key signatures the summary kept of each.
void printinfojson(Output& out, const char* file, const notaflux::SmfSummary& summary,
                   const notaflux::SmfTempoMap& map, int listed);

#endif
