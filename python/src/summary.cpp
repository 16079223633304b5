// The library's summary as Python values: channels 0..15 as in the arrays,
// times in seconds, names decoded as the front ends decode them.
#include "summary.h"

#include <cstring>
#include <string>

#include <notaflux/names.h>
#include <notaflux/smfsummary.h>

namespace nfpy {

using notaflux::SmfEventAdaptor;
using notaflux::SmfSummary;
using notaflux::SmfSummaryBuilder;
using notaflux::SmfSummaryTally;

namespace {

// The library's summary walk (summarize()), its problems placed as the
// other entry points place them: a summary tells the same warnings as
// read() and events().
class SummaryReader : public SmfSummaryTally<Placing<SmfEventAdaptor<SmfReader>>> {
public:
  SummaryReader(SmfSummaryBuilder& builder, Problems* problems) : SmfSummaryTally(builder, problems), builder_(builder) {
    ignore(SmfEvent::Kind::progress);
    ignore(SmfEvent::Kind::endfile);
    options_ = problemoptions;
  }

  // A summary's error is told without its place, as smfdump --info tells it.
  void error(const char* text) override { problems_->error(text, false, 0, 0); }

  void onevent(const SmfEvent& e) override {
    builder_.feed(e);
  }

  // Reads the open file into the builder and times the summary, the
  // track count told first; 0 when the file was not read whole.
  int readinto() {
    uint64_t before = problems_->version();
    bool countok = checkcount(file(), SmfStream::readwhole, problems_);
    int ok = readfile();
    bool clean = ok == 1 && !problems_->failed() && problems_->version() == before;
    builder_.finish(file(), clean, options_);
    return countok ? ok : 0;
  }

private:
  SmfSummaryBuilder& builder_;
};

// Returns a fresh dict, to which the callers add the values of their own event. 1500000
// microseconds become 1.5.
py::dict place(const SmfSummary::Place& at) {
  py::dict d;
  d["track"] = at.track;
  d["tick"] = at.tick;
  d["time"] = static_cast<double>(at.micros) / 1e6;
  return d;
}

// The map's order makes the list ascend by track or channel. The word in what is both the key of
// the number and the switch for "name", which only tracks get.
py::list counts(const std::map<int16_t, SmfSummary::Counts>& all, const char* what) {
  py::list out;
  for (const auto& c : all) {
    py::dict d;
    d[what] = c.first;
    d["events"] = c.second.events;
    d["notes"] = c.second.notes;
    if (std::strcmp(what, "track") == 0) {
      // None means the track has no name; a name that is present but empty stays an empty str.
      d["name"] = c.second.named ? py::object(decodetext(c.second.name)) : py::object(py::none());
    }
    out.append(d);
  }
  return out;
}

}  // namespace

py::dict summarizefile(const Input& input) {
  requireready();
  SmfSummary s;
  Problems problems;
  int ok = 0;
  {
    py::gil_scoped_release nogil;
    SmfSummaryBuilder builder(s);
    SummaryReader reader(builder, &problems);
    if (input.source().open(reader, SmfStream::readwhole) && !problems.failed()) ok = reader.readinto();
  }
  py::dict out;
  out["complete"] = ok != 0;
  out["format"] = s.seenheader ? py::object(py::int_(s.format)) : py::object(py::none());
  // A count above 32767 reads as no track, as read() gives it; the warning
  // tells the count stated.
  int16_t tracks = s.ntracks < 0 ? int16_t{0} : s.ntracks;
  out["tracks"] = s.seenheader ? py::object(py::int_(tracks)) : py::object(py::none());
  out["division"] = s.seenheader ? py::object(py::int_(s.division)) : py::object(py::none());
  if (s.seenheader && s.division < 0) {
    // frames per second as the high byte's negative; 29 stands for 30 drop-frame
    int fps = -static_cast<int8_t>(static_cast<uint16_t>(s.division) >> 8);
    py::dict smpte;
    smpte["frames_per_second"] = fps == 29 ? 30 : fps;
    smpte["drop_frame"] = fps == 29;
    smpte["ticks_per_frame"] = s.division & 0xFF;
    out["smpte"] = smpte;
  } else {
    out["smpte"] = py::none();
  }
  out["duration"] = static_cast<double>(s.durationmicros) / 1e6;
  out["events"] = s.events;
  out["notes"] = s.notes;
  out["track_counts"] = counts(s.tracks, "track");
  out["channel_counts"] = counts(s.channels, "channel");

  out["tempo_changes"] = s.tempocount;
  py::list tempos;
  for (const auto& t : s.tempos) {
    py::dict d = place(t.at);
    d["tempo"] = t.msperbeat;
    d["bpm"] = t.msperbeat > 0 ? 60e6 / t.msperbeat : 0.0;
    tempos.append(d);
  }
  out["tempos"] = tempos;
  out["time_signature_changes"] = s.timesigcount;
  py::list timesigs;
  for (const auto& t : s.timesigs) {
    py::dict d = place(t.at);
    d["numerator"] = t.first;
    d["denominator"] = static_cast<uint16_t>(t.second);
    timesigs.append(d);
  }
  out["time_signatures"] = timesigs;
  out["key_signature_changes"] = s.keysigcount;
  py::list keysigs;
  for (const auto& k : s.keysigs) {
    py::dict d = place(k.at);
    d["sharps"] = k.first;
    d["minor"] = k.second;
    d["key"] = SmfSummary::keyname(k.first, k.second);
    keysigs.append(d);
  }
  out["key_signatures"] = keysigs;
  py::list programs;
  for (const auto& p : s.programs) {
    py::dict d;
    d["channel"] = p.first;
    d["program"] = p.second;
    const char* name = notaflux::instrumentname(p.second, p.first);
    d["instrument"] = name != nullptr ? name : "";
    programs.append(d);
  }
  out["programs"] = programs;
  putproblems(out, problems);
  return out;
}

}  // namespace nfpy
