// notaflux: Standard MIDI File stream, writer, reader, copier, merged
// reader, and the name and tick utilities.
#ifndef NOTAFLUX_H
#define NOTAFLUX_H

#include "smfstream.h"
#include "sysex.h"
#include "smfwriter.h"
#include "smfreader.h"
#include "smfcopier.h"
#include "smfmergedreader.h"
#include "names.h"
#include "smftempomap.h"
#include "smfnotes.h"
#include "smfevent.h"
#include "smfevents.h"
#include "smfsummary.h"
#include "smftrackcount.h"
#include "smfscore.h"

#endif
