// SmfEvent: the name of every kind of event and of its values, in the
// order of the reader's callbacks and their arguments.
#include <notaflux/smfevent.h>

namespace {

// One row of the name table. Everything in it is a string literal or a flag, so the pointers that
// the lookups below hand out stay valid for the whole run and are not to be freed.
struct KindInfo {
  const char* name;
  // True where the event has a channel besides its values; track and channelprefix have false,
  // since their channel is listed among the values.
  bool channel;
  // Filled from the front: entries left out of an initializer are null, and the first null ends
  // the list.
  const char* values[6];
};

// Indexed by SmfEvent::Kind; one entry for every kind, so the table's
// size is checked below.
const KindInfo kindinfo[] = {
    {"header", false, {"format", "ntracks", "division"}},
    {"track", false, {"track", "length", "channel"}},
    {"endtrack", false, {"track"}},
    {"time", false, {"delta"}},
    {"event", false, {"status"}},
    {"fileevent", false, {"status"}},
    {"meta", false, {"type"}},
    {"filemeta", false, {"type"}},
    {"text", false, {"type"}},
    {"endoftrack", false, {}},
    {"channelprefix", false, {"channel"}},
    {"port", false, {"port"}},
    {"seqnumber", false, {"number"}},
    {"smpteoffset", false, {"rate", "hours", "minutes", "seconds", "frames", "subframes"}},
    {"timesig", false, {"numerator", "denominator", "clocks", "notated32nds"}},
    {"tempo", false, {"tempo"}},
    {"keysig", false, {"sharps", "minor"}},
    {"program", true, {"program"}},
    {"control", true, {"controller", "value"}},
    {"bank", true, {"value"}},
    {"modulation", true, {"value"}},
    {"breath", true, {"value"}},
    {"foot", true, {"value"}},
    {"portamentotime", true, {"value"}},
    {"dataentry", true, {"value"}},
    {"volume", true, {"value"}},
    {"pan", true, {"value"}},
    {"expression", true, {"value"}},
    {"banklsb", true, {"value"}},
    {"sustain", true, {"value"}},
    {"reverb", true, {"value"}},
    {"chorus", true, {"value"}},
    {"dataincrement", true, {"value"}},
    {"datadecrement", true, {"value"}},
    {"rpnlsb", true, {"value"}},
    {"rpnmsb", true, {"value"}},
    {"bendrange", true, {"range"}},
    {"noteon", true, {"note", "velocity"}},
    {"noteoff", true, {"note", "velocity"}},
    {"pitchbend", true, {"value"}},
    {"polyaftertouch", true, {"note", "pressure"}},
    {"aftertouch", true, {"pressure"}},
    {"songposition", false, {"position"}},
    {"songselect", false, {"song"}},
    {"tunerequest", false, {}},
    {"timingclock", false, {}},
    {"songstart", false, {}},
    {"songcontinue", false, {}},
    {"songstop", false, {}},
    {"activesensing", false, {}},
    {"sysex", false, {}},
    {"filesysex", false, {}},
    {"xgon", false, {}},
    {"gmon", false, {}},
    {"gsreset", false, {}},
    {"gsexit", false, {}},
    {"endfile", false, {}},
    {"largepause", false, {"delta"}},
    {"progress", false, {"percent"}},
};

// This catches a missing or surplus row but not two rows swapped, so a new kind needs its row at
// the same position as in the enum.
static_assert(sizeof kindinfo / sizeof kindinfo[0] == static_cast<size_t>(SmfEvent::Kind::count), "a name for every kind");

const KindInfo& info(SmfEvent::Kind kind) {
  int i = static_cast<int>(kind);
  // A kind from count upwards gets row 0, so its name reads as "header".
  return kindinfo[i < static_cast<int>(SmfEvent::Kind::count) ? i : 0];
}

}  // namespace

const char* SmfEvent::name(Kind kind) { return info(kind).name; }

// Counts up to the first null: noteon gives 2, endfile 0. smpteoffset fills all six places and has
// no null, so the bound must be tested before the element is read.
int SmfEvent::valuecount(Kind kind) {
  int n = 0;
  while (n < 6 && info(kind).values[n] != nullptr) ++n;
  return n;
}

// Null both for an index outside 0 to 5 and for an unused place, such as index 1 of tempo.
const char* SmfEvent::valuename(Kind kind, int i) { return i >= 0 && i < 6 ? info(kind).values[i] : nullptr; }

bool SmfEvent::haschannel(Kind kind) { return info(kind).channel; }
