// The library's names in the global namespace as well as in notaflux, so
// that code written before the namespace compiles unchanged. Each public
// header includes this file at its end; each block below brings in the
// names of one header once that header has been read. Define
// NOTAFLUX_NO_GLOBAL_NAMES to keep the global namespace clean.
// (No include guard: the file is read again after every header.)
#ifndef NOTAFLUX_NO_GLOBAL_NAMES

#if defined(NOTAFLUX_SMFSTREAM_DECLARED) && !defined(NOTAFLUX_GLOBAL_SMFSTREAM)
#define NOTAFLUX_GLOBAL_SMFSTREAM
using notaflux::SmfStream;
#endif

#if defined(NOTAFLUX_SYSEX_DECLARED) && !defined(NOTAFLUX_GLOBAL_SYSEX)
#define NOTAFLUX_GLOBAL_SYSEX
using notaflux::gmonsysex;
using notaflux::gsresetsysex;
using notaflux::gsexitsysex;
using notaflux::xgonsysex;
using notaflux::sysexmatch;
using notaflux::sysexlength;
using notaflux::filesysexlength;
using notaflux::libversion;
#endif

#if defined(NOTAFLUX_SMFWRITER_DECLARED) && !defined(NOTAFLUX_GLOBAL_SMFWRITER)
#define NOTAFLUX_GLOBAL_SMFWRITER
using notaflux::SmfWriter;
using notaflux::userunningstatus;
#endif

#if defined(NOTAFLUX_SMFREADER_DECLARED) && !defined(NOTAFLUX_GLOBAL_SMFREADER)
#define NOTAFLUX_GLOBAL_SMFREADER
using notaflux::SmfReader;
#endif

#if defined(NOTAFLUX_SMFCOPIER_DECLARED) && !defined(NOTAFLUX_GLOBAL_SMFCOPIER)
#define NOTAFLUX_GLOBAL_SMFCOPIER
using notaflux::SmfCopier;
#endif

#if defined(NOTAFLUX_SMFMERGEDREADER_DECLARED) && !defined(NOTAFLUX_GLOBAL_SMFMERGEDREADER)
#define NOTAFLUX_GLOBAL_SMFMERGEDREADER
using notaflux::SmfMergedReader;
#endif

#if defined(NOTAFLUX_NAMES_DECLARED) && !defined(NOTAFLUX_GLOBAL_NAMES)
#define NOTAFLUX_GLOBAL_NAMES
using notaflux::instrumentname;
using notaflux::drumname;
using notaflux::notename;
#endif

#if defined(NOTAFLUX_SMFTEMPOMAP_DECLARED) && !defined(NOTAFLUX_GLOBAL_SMFTEMPOMAP)
#define NOTAFLUX_GLOBAL_SMFTEMPOMAP
using notaflux::SmfTempoMap;
#endif

#if defined(NOTAFLUX_SMFNOTES_DECLARED) && !defined(NOTAFLUX_GLOBAL_SMFNOTES)
#define NOTAFLUX_GLOBAL_SMFNOTES
using notaflux::SmfNote;
using notaflux::SmfNoteReader;
using notaflux::readnotes;
using notaflux::notebefore;
using notaflux::notebeforeby;
using notaflux::SmfNotePairer;
#endif

#if defined(NOTAFLUX_SMFEVENT_DECLARED) && !defined(NOTAFLUX_GLOBAL_SMFEVENT)
#define NOTAFLUX_GLOBAL_SMFEVENT
using notaflux::SmfEvent;
using notaflux::SmfEventAdaptor;
using notaflux::SmfEventVisitor;
#endif

#if defined(NOTAFLUX_SMFEVENTS_DECLARED) && !defined(NOTAFLUX_GLOBAL_SMFEVENTS)
#define NOTAFLUX_GLOBAL_SMFEVENTS
using notaflux::SmfEvents;
using notaflux::events;
#endif

#if defined(NOTAFLUX_SMFSUMMARY_DECLARED) && !defined(NOTAFLUX_GLOBAL_SMFSUMMARY)
#define NOTAFLUX_GLOBAL_SMFSUMMARY
using notaflux::SmfSummary;
using notaflux::SmfSummaryBuilder;
using notaflux::SmfSummaryTally;
using notaflux::summarize;
#endif

#if defined(NOTAFLUX_SMFTRACKCOUNT_DECLARED) && !defined(NOTAFLUX_GLOBAL_SMFTRACKCOUNT)
#define NOTAFLUX_GLOBAL_SMFTRACKCOUNT
using notaflux::SmfTrackCount;
using notaflux::checktrackcount;
#endif
#if defined(NOTAFLUX_SMFSCORE_DECLARED) && !defined(NOTAFLUX_GLOBAL_SMFSCORE)
#define NOTAFLUX_GLOBAL_SMFSCORE
using notaflux::SmfScore;
using notaflux::SmfTrack;
using notaflux::SmfProblem;
using notaflux::SmfColumns;
using notaflux::SmfNoteColumns;
using notaflux::SmfChannelColumns;
using notaflux::SmfByteColumns;
#endif

#endif
