// vexolan-encode's work: the file's events timed and paired into the
// recording's events, the length of the recording that carries them, and
// the recording written.
#include "encoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <notaflux/smfevent.h>
#include <notaflux/smfmergedreader.h>
#include <notaflux/smfnotes.h>
#include <notaflux/smfreader.h>
#include <notaflux/smftrackcount.h>

const LeftOutName leftoutnames[] = {
    {"sysex", &EncodeCounts::sysex},
    {"meta events", &EncodeCounts::meta},
    {"system messages", &EncodeCounts::system},
    {"aftertouch", &EncodeCounts::aftertouch},
    {"polyphonic aftertouch", &EncodeCounts::polyaftertouch},
    {"fourth held notes", &EncodeCounts::fourthnotes},
    {"fourth held notes with no free channel left", &EncodeCounts::nofreechannel},
    {"notes on a key held by another track", &EncodeCounts::sharedkeys},
    {"note-offs of no sounding note", &EncodeCounts::strayoffs},
    {"note-off velocities", &EncodeCounts::offvelocities},
    {"events with values beyond 7 bits", &EncodeCounts::badvalues},
    {"notes after the recording is full", &EncodeCounts::notespastfull},
    {"notes cut short when it is full", &EncodeCounts::notescutshort},
    {"other events after it is full", &EncodeCounts::otherspastfull},
};
const int leftoutnamecount = static_cast<int>(sizeof leftoutnames / sizeof leftoutnames[0]);

uint64_t EncodeCounts::leftout() const {
  uint64_t n = 0;
  for (const LeftOutName& l : leftoutnames) n += this->*l.count;
  return n;
}

namespace {

// More events than any recording can carry: each takes a frame, and a
// frame takes at least 1/65536 of the file.
constexpr size_t mostevents = 65536;
constexpr size_t none = SIZE_MAX;

// The set-up block's controllers, in FirstEvents::value order after the program.
constexpr int setupcontrollers[4] = {7, 91, 93, 10};

// A controller, program or pitch bend: what sets a channel's state.
bool isvalue(FrameEvent::Kind kind) {
  return kind == FrameEvent::Kind::control || kind == FrameEvent::Kind::program || kind == FrameEvent::Kind::pitchbend;
}

// The time of every tick of one sequence from its tempo events, which come
// in tick order, exactly as the library's tempo map gives it: the sum of
// each tick's tempo in 1/division µs, divided by the division and rounded
// down. A SMPTE division times ticks by its frame rate (29 standing for
// 29.97 frames) and ignores tempo events; a division of 0 puts every tick
// at 0.
class SequenceClock {
public:
  void reset(int16_t division) {
    lasttick_ = 0;
    units_ = 0;
    smpte_ = division < 0;
    if (division > 0) {
      divisor_ = static_cast<uint64_t>(division);
      tempo_ = 500000;
    } else if (division < 0) {
      const int64_t frames = -(division >> 8);
      divisor_ = static_cast<uint64_t>(frames == 29 ? 30000 : frames) * static_cast<uint64_t>(division & 0xFF);
      tempo_ = frames == 29 ? 1001000000u : 1000000u;
    } else {
      divisor_ = 0;
      tempo_ = 0;
    }
  }
  // From tick on, msperbeat µs per quarter note.
  void tempo(uint32_t tick, uint32_t msperbeat) {
    if (smpte_ || tick < lasttick_) return;
    units_ += uint64_t{tick - lasttick_} * tempo_;
    lasttick_ = tick;
    tempo_ = msperbeat;
  }
  uint64_t micros(uint32_t tick) const {
    if (divisor_ == 0) return 0;
    const uint64_t units = tick >= lasttick_ ? units_ + uint64_t{tick - lasttick_} * tempo_ : units_;
    return units / divisor_;
  }

private:
  uint64_t divisor_ = 0;
  uint64_t tempo_ = 0;
  uint64_t units_ = 0;
  uint32_t lasttick_ = 0;
  bool smpte_ = false;
};

}  // namespace

// The file's events as the recording's: timed, paired, counted.
class EventPlanner {
public:
  EventPlanner(MidiEncoder& encoder, int16_t unitsperbeat)
      : events_(encoder.events_),
        counts_(encoder.result_.counts),
        first_(encoder.first_),
        channels_(encoder.result_.spread),
        unitsperbeat_(unitsperbeat) {
    for (auto& f : first_) {
      f.note = none;
      std::fill(f.value, f.value + 5, none);
    }
  }

  // A format 2 file: its sequences one after another.
  void sequential() { sequential_ = true; }
  // Fourth notes go onto the channels that used (bit c for channel c) leaves free.
  void spreadonto(uint16_t used) {
    spreading_ = true;
    channels_ = ChannelSpread(used);
  }
  bool overflowed() const { return overflowed_; }
  uint64_t endmicros() const { return std::max(endmicros_, offset_); }

  void onevent(const SmfEvent& e) {
    using K = SmfEvent::Kind;
    switch (e.kind) {
      case K::header:
        // a format 2 file is read by the plain walk after the merged reader's open
        division_ = static_cast<int16_t>(e.values[2]);
        clock_.reset(division_);
        return;
      case K::track:
        if (sequential_) clock_.reset(division_);
        return;
      case K::endtrack:
        if (sequential_) {
          endnotes(e.track, tickof(micros(e.tick)));
          offset_ += clock_.micros(e.tick);
        }
        return;
      case K::time:
      case K::progress:
      case K::largepause: return;
      case K::endfile: endnotes(-1, lasttick_); return;
      default: break;
    }
    const uint64_t at = micros(e.tick);
    endmicros_ = std::max(endmicros_, at);
    const uint32_t tick = tickof(at);
    switch (e.kind) {
      case K::tempo: clock_.tempo(e.tick, static_cast<uint32_t>(e.values[0])); break;
      case K::endoftrack: endnotes(e.track, tick); break;
      case K::event:
      case K::fileevent:
        // raw delivery is not asked for; a status byte of its own all the same
        counts_.system++;
        break;
      case K::program:
        if (e.values[0] > valuemask) counts_.badvalues++;
        else emitvalue(tick, FrameEvent::program(e.channel, e.values[0]), e.channel, 0);
        break;
      case K::control: control(tick, e.channel, e.values[0], e.values[1]); break;
      case K::bendrange:
        control(tick, e.channel, 101, 0);
        control(tick, e.channel, 100, 0);
        control(tick, e.channel, 6, e.values[0]);
        break;
      case K::noteon: noteon(e, tick); break;
      case K::noteoff: noteoff(e, tick); break;
      case K::pitchbend:
        if (e.values[0] < 0 || e.values[0] > 16383) counts_.badvalues++;
        else emitfollowed(tick, FrameEvent::pitchbend(e.channel, e.values[0]));
        break;
      case K::polyaftertouch: counts_.polyaftertouch++; break;
      case K::aftertouch: counts_.aftertouch++; break;
      default: other(e, tick); break;
    }
  }

  // The end of the file: a rest to where it ends, so that the track ends
  // there too.
  void finish() {
    const uint32_t end = tickof(endmicros());
    if (end > lasttick_) emit(end, FrameEvent::none());
  }

private:
  // The kinds not named above, by family: meta events (tempo and the end
  // of a track were taken above), system messages, sysex, and the
  // controller shorthands (with plaincontrol set, none come).
  void other(const SmfEvent& e, uint32_t tick) {
    using F = SmfEvent::Family;
    if (SmfEvent::belongs(e.kind, F::meta)) counts_.meta++;
    else if (SmfEvent::belongs(e.kind, F::system)) counts_.system++;
    else if (SmfEvent::belongs(e.kind, F::sysex)) counts_.sysex++;
    else if (SmfEvent::controller(e.kind) >= 0) control(tick, e.channel, SmfEvent::controller(e.kind), e.values[0]);
  }

  uint64_t micros(uint32_t tick) const { return offset_ + clock_.micros(tick); }
  // The nearest tick of the recording: 500000 µs make unitsperbeat ticks.
  uint32_t tickof(uint64_t at) const {
    const uint64_t tick = (at * static_cast<uint64_t>(unitsperbeat_) + recordingtempo / 2) / recordingtempo;
    return tick > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(tick);
  }

  void control(uint32_t tick, int16_t channel, int32_t number, int32_t value) {
    if (number < 0 || number > valuemask || value < 0 || value > valuemask) {
      counts_.badvalues++;
      return;
    }
    int slot = -1;  // not one the set-up block sets
    for (int i = 0; i < 4; i++)
      if (setupcontrollers[i] == number) slot = i + 1;
    emitvalue(tick, FrameEvent::control(channel, number, value), channel, slot);
  }

  // A program (slot 0) or a controller, remembered when it is the
  // channel's first of a kind that the set-up block sets (slots 1 to 4).
  void emitvalue(uint32_t tick, const FrameEvent& e, int16_t channel, int slot) {
    if (slot >= 0 && first_[channel].value[slot] == none && events_.size() < mostevents)
      first_[channel].value[slot] = events_.size();
    emitfollowed(tick, e);
  }

  // Each track's notes are paired by the library's rules; a sounding note's
  // id is the channel it sounds on, or leftout.
  static constexpr uint32_t leftout = UINT32_MAX;
  SmfNotePairer& pairerof(int16_t track) {
    const size_t i = static_cast<uint16_t>(track);
    if (i >= pairers_.size()) pairers_.resize(i + 1);
    return pairers_[i];
  }

  void noteon(const SmfEvent& e, uint32_t tick) {
    const int16_t ch = e.channel;
    const int32_t key = e.values[0];
    const int32_t velocity = e.values[1];
    SmfNotePairer& pairer = pairerof(e.track);
    SmfNotePairer::Sounding before;
    // struck again: the note before ends here, before this one finds its channel
    if (pairer.noteoff(ch, static_cast<int16_t>(key), &before) && before.id != leftout)
      endnote(static_cast<int16_t>(before.id), static_cast<uint8_t>(key), tick);
    uint32_t on = leftout;
    if (key > valuemask || velocity > valuemask) {
      counts_.badvalues++;
    } else if (held_.find(ch, static_cast<uint8_t>(key)) >= 0) {
      counts_.sharedkeys++;
    } else if (held_.full(ch)) {
      const int8_t spread = spreadnote(ch, static_cast<uint8_t>(key), velocity, tick);
      if (spread >= 0) on = static_cast<uint32_t>(spread);
    } else {
      on = static_cast<uint32_t>(ch);
      held_.hold(ch, static_cast<uint8_t>(key));
      if (first_[ch].note == none && events_.size() < mostevents) first_[ch].note = events_.size();
      emit(tick, FrameEvent::noteon(ch, key, velocity));
    }
    SmfNotePairer::Sounding unused;
    pairer.noteon(ch, static_cast<int16_t>(key), SmfNotePairer::Sounding{tick, on, static_cast<int16_t>(velocity)},
                  &unused);
  }

  void noteoff(const SmfEvent& e, uint32_t tick) {
    const int32_t key = e.values[0];
    const int32_t velocity = e.values[1];
    SmfNotePairer::Sounding ended;
    if (!pairerof(e.track).noteoff(e.channel, static_cast<int16_t>(key), &ended)) {
      counts_.strayoffs++;
      return;
    }
    if (ended.id != leftout) {
      endnote(static_cast<int16_t>(ended.id), static_cast<uint8_t>(key), tick);
      if (velocity != 0 && velocity != 64) counts_.offvelocities++;
    }
  }

  void endnote(int16_t channel, uint8_t key, uint32_t tick) {
    const int index = held_.find(channel, key);
    emit(tick, FrameEvent::noteoff(channel, index));
    held_.release(channel, index);
  }

  // The notes still sounding in track (every track, in track order: -1),
  // in the order of their channels and keys, as the library ends them.
  void endnotes(int16_t track, uint32_t tick) {
    auto end = [&](int16_t, int16_t key, const SmfNotePairer::Sounding& s) {
      if (s.id != leftout) endnote(static_cast<int16_t>(s.id), static_cast<uint8_t>(key), tick);
    };
    if (track >= 0) {
      if (static_cast<size_t>(track) < pairers_.size()) pairers_[static_cast<size_t>(track)].endall(end);
      return;
    }
    for (SmfNotePairer& pairer : pairers_) pairer.endall(end);
  }

  // Events keep the order of the walk; a time before the last one (a track
  // that ended without its end-of-track event) is taken as the last one.
  void emit(uint32_t tick, const FrameEvent& e) {
    tick = std::max(tick, lasttick_);
    lasttick_ = tick;
    if (events_.size() < mostevents) {
      events_.push_back({tick, e});
      return;
    }
    overflowed_ = true;
    using Kind = FrameEvent::Kind;
    if (e.kind == Kind::noteon) counts_.notespastfull++;
    else if (e.kind != Kind::noteoff && e.kind != Kind::none && !iscopy(e)) counts_.otherspastfull++;
  }

  // A controller, program or bend, and the same on each channel taken for
  // its own, right after it.
  void emitfollowed(uint32_t tick, FrameEvent e) {
    emit(tick, e);
    if (!spreading_) return;
    const int source = e.channel;
    for (int ch = 0; ch < 16; ch++) {
      if (channels_.source(ch) != source) continue;
      e.channel = static_cast<uint8_t>(ch);
      emit(tick, e);
    }
  }

  // Whether an event is a copy on a channel taken for another: the file
  // has no event of its own there.
  bool iscopy(const FrameEvent& e) const { return isvalue(e.kind) && channels_.source(e.channel) >= 0; }

  // A note struck while three sound on source: onto a channel taken for
  // source with room, else onto the lowest free channel, taken now and set
  // to sound as source does, else left out. The channel it sounds on; -1
  // when left out.
  int8_t spreadnote(int16_t source, uint8_t key, int32_t velocity, uint32_t tick) {
    if (!spreading_ || !ChannelSpread::spreadable(source)) {
      counts_.fourthnotes++;
      return -1;
    }
    int ch = channels_.reuse(source, key, held_);
    if (ch < 0) {
      ch = channels_.nextfree();
      if (ch < 0) {
        counts_.nofreechannel++;
        return -1;
      }
      const std::vector<FrameEvent> state = restatement(valuesof(source));
      channels_.take(ch, source);
      for (FrameEvent e : state) {
        e.channel = static_cast<uint8_t>(ch);
        emit(tick, e);
      }
    }
    held_.hold(ch, key);
    emit(tick, FrameEvent::noteon(ch, key, velocity));
    return static_cast<int8_t>(ch);
  }

  // The controllers, programs and bends of a channel so far, in order.
  std::vector<FrameEvent> valuesof(int channel) const {
    std::vector<FrameEvent> values;
    for (const MidiEncoder::Planned& p : events_)
      if (p.event.channel == channel && isvalue(p.event.kind)) values.push_back(p.event);
    return values;
  }

  std::vector<MidiEncoder::Planned>& events_;
  EncodeCounts& counts_;
  MidiEncoder::FirstEvents (&first_)[16];
  ChannelSpread& channels_;
  const int16_t unitsperbeat_;
  bool sequential_ = false;
  bool spreading_ = false;
  bool overflowed_ = false;
  int16_t division_ = 0;
  SequenceClock clock_;
  uint64_t offset_ = 0;  // where the sequence begins
  uint64_t endmicros_ = 0;
  uint32_t lasttick_ = 0;
  HeldNotes held_;
  std::vector<SmfNotePairer> pairers_;  // by track
};

namespace {

// A reader whose events go to the planner and whose problems to report.
template <class Base>
class SourceReader : public SmfEventAdaptor<Base> {
public:
  SourceReader(EventPlanner& planner, const std::function<void(const char*, const char*)>& report)
      : SmfEventAdaptor<Base>(nullptr, nullptr, 0), planner_(planner), report_(report) {
    this->ignore(SmfEvent::Kind::time);
    this->ignore(SmfEvent::Kind::progress);
  }
  void error(const char* text) override { report_("error", text); }
  void warning(const char* text) override { report_("warning", text); }
  void onevent(const SmfEvent& e) override { planner_.onevent(e); }

private:
  EventPlanner& planner_;
  const std::function<void(const char*, const char*)>& report_;
};

constexpr uint16_t readoptions = SmfReader::keeppauses | SmfReader::plaincontrol;

// The channels that the file's channel messages use, bit c for channel c,
// from a walk of its own through every track. What goes wrong in it is the
// planning walk's to report.
uint16_t usedchannels(FILE* in) {
  struct Scan : SmfEventAdaptor<SmfReader> {
    uint16_t used = 0;
    Scan() : SmfEventAdaptor<SmfReader>(nullptr, nullptr, 0) {
      ignore(SmfEvent::Kind::time);
      ignore(SmfEvent::Kind::progress);
    }
    void error(const char*) override {}
    void warning(const char*) override {}
    void onevent(const SmfEvent& e) override {
      if (e.channel >= 0 && e.channel < 16) used = static_cast<uint16_t>(used | 1u << e.channel);
    }
  } scan;
  if (scan.open(nullptr, in, SmfStream::readwindow)) {
    scan.options_ = readoptions;
    scan.readfile();
  }
  return scan.used;
}

}  // namespace

MidiEncoder::MidiEncoder(const RecordingFormat& format) : format_(format), first_(), cut_(0) {}

bool MidiEncoder::read(FILE* in, const char* name) {
  events_.clear();
  result_ = EncodeResult();
  cut_ = 0;
  std::set<std::string> warned;
  int errors = 0;
  const std::function<void(const char*, const char*)> print = [&](const char* kind, const char* text) {
    if (std::string(kind) == "error") errors++;
    if (report) {
      report(kind, text);
    } else if (std::string(kind) != "warning" || warned.insert(text).second) {
      std::fprintf(stderr, "%s: %s: %s\n", name, kind, text);
    }
  };

  EventPlanner planner(*this, format_.unitsperbeat());
  if (spread) planner.spreadonto(usedchannels(in));
  // Formats 0 and 1 through the merged walk, in time order; the sequences
  // of format 2 one after another through the plain walk.
  SourceReader<SmfMergedReader> merged(planner, print);
  if (!merged.open(nullptr, in, SmfStream::readwindow) || errors > 0) {
    if (errors == 0) print("error", "cannot read the file");
    return false;
  }
  // A recording of a file whose header's track count leaves tracks unread
  // (or names more than there are) would not carry the file.
  const SmfTrackCount count = checktrackcount(in, SmfStream::readwindow);
  if (!count.agrees()) {
    print("warning", count.problem.c_str());
    print("error", "cannot read the file");
    return false;
  }
  bool ok;
  if (merged.ntracks_ == 0) {
    ok = true;  // nothing to walk
  } else if (merged.format_ == 2) {
    SourceReader<SmfReader> plain(planner, print);
    plain.open(nullptr, in, SmfStream::readwindow);
    plain.options_ = readoptions;
    planner.sequential();
    ok = plain.readfile() && errors == 0;
  } else {
    merged.options_ = readoptions;
    ok = merged.readfile() && errors == 0;
  }
  if (!ok) {
    if (errors == 0) print("error", "cannot read the file");
    return false;
  }
  planner.finish();
  plan(planner.overflowed(), planner.endmicros());
  return true;
}

size_t MidiEncoder::carried(int32_t length, Carriage* carriage) const {
  SampleCoder coder(format_, length);
  size_t group = 0;  // the first event of the latest tick
  SampleCoder::State groupstart = coder.save();
  size_t i = 0;
  for (; i < events_.size(); i++) {
    if (i == 0 || events_[i].tick != events_[i - 1].tick) {
      group = i;
      groupstart = coder.save();
    }
    if (!coder.put(events_[i].tick - coder.now(), events_[i].event)) break;
  }
  const size_t count = i < events_.size() ? group : i;
  if (carriage) {
    if (count < events_.size()) {
      // not all of this tick's events fit: none of them are carried, and
      // while notes sound the track goes on toward it
      coder.restore(groupstart);
      if (soundingafter(count)) coder.resttoward(events_[count].tick);
    }
    carriage->reached = coder.now();
    carriage->frames = coder.frames();
    carriage->clean = coder.endsclean();
  }
  return count;
}

void MidiEncoder::plan(bool overflowed, uint64_t endmicros) {
  const size_t n = events_.size();
  sounding_.assign(n + 1, 0);
  for (size_t i = 0; i < n; i++) {
    const FrameEvent::Kind kind = events_[i].event.kind;
    sounding_[i + 1] = static_cast<uint8_t>(sounding_[i] + (kind == FrameEvent::Kind::noteon)
                                            - (kind == FrameEvent::Kind::noteoff));
  }
  const int32_t align = format_.blockalign();
  auto lengthof = [&](int64_t blocks) { return static_cast<int32_t>(sampledataoffset + blocks * align); };
  const int64_t setupbytes = int64_t{setupvaluecount(format_.mono())} * format_.samplebytes();
  const int64_t fewest = (setupbytes + align - 1) / align;
  const int64_t most = (longestlength(format_) - sampledataoffset) / align;
  const uint32_t lasttick = n > 0 ? events_.back().tick : 0;
  int64_t low =
      std::max<int64_t>(fewest, (lengthforticks(format_, std::max<uint32_t>(lasttick, 1)) - sampledataoffset) / align);
  // The shortest recording that carries every event; the length is tried
  // doubled until one does, then halved back.
  int64_t blocks = -1;
  if (!overflowed) {
    int64_t high = low;
    while (carried(lengthof(high)) < n && high < most) {
      low = high + 1;
      high = std::min(most, high * 2);
    }
    if (carried(lengthof(high)) == n) {
      while (low < high) {
        const int64_t mid = low + (high - low) / 2;
        if (carried(lengthof(mid)) == n) high = mid;
        else low = mid + 1;
      }
      blocks = high;
    }
  }
  Carriage carriage;
  if (blocks < 0) {
    // Too much for one recording: the shortest that carries 99% of the
    // events that the longest would, and 99% of its time (a note held for
    // longer than any recording lasts is carried for as long as one can).
    const size_t mostcarried = carried(lengthof(most), &carriage);
    const size_t goal = (mostcarried * 99 + 99) / 100;
    const uint64_t timegoal = uint64_t{carriage.reached} * 99 / 100;
    auto enough = [&](int64_t b) {
      Carriage c;
      return carried(lengthof(b), &c) >= goal && c.reached >= timegoal;
    };
    low = fewest;
    int64_t high = most;
    while (low < high) {
      const int64_t mid = low + (high - low) / 2;
      if (enough(mid)) high = mid;
      else low = mid + 1;
    }
    blocks = high;
  }
  // The silence after the last frame must end on a frame's boundary; a few
  // more blocks see to it.
  const size_t wanted = carried(lengthof(blocks));
  for (int tries = 0; tries < 4096 && blocks <= most; tries++, blocks++) {
    if (carried(lengthof(blocks), &carriage) >= wanted && carriage.clean) break;
  }
  result_.length = lengthof(std::min(blocks, most));
  cut_ = carried(result_.length, &carriage);
  result_.frames = carriage.frames;
  result_.full = overflowed || cut_ < n;
  result_.sourcemicros = endmicros;
  result_.recordedmicros = uint64_t{carriage.reached} * recordingtempo / static_cast<uint64_t>(format_.unitsperbeat());

  EncodeCounts& c = result_.counts;
  using Kind = FrameEvent::Kind;
  HeldNotes held;
  const ChannelSpread& spread = result_.spread;
  for (size_t i = 0; i < n; i++) {
    const FrameEvent& e = events_[i].event;
    const bool in = i < cut_;
    if (isvalue(e.kind) && spread.source(e.channel) >= 0) {
      // a copy of another channel's event, which counts that one
      if (in) c.copies++;
      continue;
    }
    switch (e.kind) {
      case Kind::noteon:
        if (!in) {
          c.notespastfull++;
          break;
        }
        c.notes++;
        if (spread.source(e.channel) >= 0) c.spreadnotes++;
        held.hold(e.channel, e.a);
        break;
      case Kind::noteoff:
        if (in) held.release(e.channel, e.a);
        break;
      case Kind::control: (in ? c.controllers : c.otherspastfull)++; break;
      case Kind::program: (in ? c.programs : c.otherspastfull)++; break;
      case Kind::pitchbend: (in ? c.pitchbends : c.otherspastfull)++; break;
      case Kind::none: break;
    }
  }
  for (int ch = 0; ch < 16; ch++) c.notescutshort += static_cast<uint32_t>(held.count(ch));

  // The set-up block: each channel's first program and levels, when they
  // come before its first note; the GM defaults (or the nearest the block
  // can give) otherwise. The frames carry them at their times all the same.
  for (int ch = 0; ch < 16; ch++) {
    ChannelSetup& s = setup_.channel[ch];
    s = ChannelSetup();
    const FirstEvents& f = first_[ch];
    auto before = [&](size_t index) { return index != none && index < cut_ && (f.note == none || index < f.note); };
    if (before(f.value[0]) && events_[f.value[0]].event.a < setupprograms) s.program = events_[f.value[0]].event.a;
    int16_t* levels[4] = {&s.volume, &s.reverb, &s.chorus, &s.pan};
    for (int i = 0; i < 4; i++) {
      if (!before(f.value[i + 1])) continue;
      const int16_t value = events_[f.value[i + 1]].event.b;
      *levels[i] = i < 3 ? std::max(value, lowestsetuplevel) : value;
    }
  }
  // A channel taken for another begins as that one does.
  for (int ch = 0; ch < 16; ch++)
    if (spread.source(ch) >= 0) setup_.channel[ch] = setup_.channel[spread.source(ch)];
}

bool MidiEncoder::write(FILE* out) {
  SampleCoder coder(format_, result_.length);
  if (!coder.begin(out, setup_)) return false;
  for (size_t i = 0; i < cut_; i++) {
    if (!coder.put(events_[i].tick - coder.now(), events_[i].event)) return false;
  }
  if (cut_ < events_.size() && soundingafter(cut_)) coder.resttoward(events_[cut_].tick);  // as carried() does
  return coder.finish();
}
