// smfcopy --format: a file's tracks merged into one (format 0) or one
// track split into a conductor track and a track per channel (format 1),
// every event at its tick.
#ifndef NOTAFLUX_FRONTENDS_SMFCONVERT_H
#define NOTAFLUX_FRONTENDS_SMFCONVERT_H

#include <string>

#include "smfrepair.h"

// Turns image into the format (0 or 1); "" or why it cannot. A file
// already in the format is left as it is; format 2, whose tracks are
// sequences of their own, is not converted.
std::string convertformat(Image* image, int format);

#endif
