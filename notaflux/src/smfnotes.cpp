// SmfNoteReader: note-ons paired with their note-offs during the merged
// walk, timed by the tempo map; readnotes() collects them in start order.
#include <notaflux/smfnotes.h>

#include <algorithm>

namespace notaflux {

SmfNoteReader::SmfNoteReader() : SmfMergedReader() {}

SmfNoteReader::~SmfNoteReader() {}

int SmfNoteReader::readfile() {
  pairers_.clear();
  map_.read(file());
  lasttick_.assign(ntracks_ > 0 ? static_cast<size_t>(ntracks_) : 0, 0);
  options_ |= keeppauses;
  int ok = SmfMergedReader::readfile();
  // A walk that broke off still ends the notes it began.
  if (!ok) SmfNoteReader::endfile();
  return ok;
}

void SmfNoteReader::note(const SmfNote&) {}

void SmfNoteReader::end(int16_t track, int16_t channel, int16_t key, const SmfNotePairer::Sounding& s,
                        uint32_t tick) {
  SmfNote n;
  n.track = track;
  n.channel = static_cast<int16_t>(channel & 0x0F);
  n.key = static_cast<int16_t>(key & 0xFF);
  n.velocity = s.velocity;
  n.starttick = s.tick;
  n.endtick = tick;
  n.startmicros = map_.micros(s.tick, n.track);
  n.endmicros = map_.micros(tick, n.track);
  note(n);
}

// The pairer of a track, made on its first note-on; null for a track
// outside the header's count, whose notes are not paired.
SmfNotePairer* SmfNoteReader::pairerof(int16_t track, bool make) {
  if (track < 1 || static_cast<size_t>(track) > lasttick_.size()) return nullptr;
  size_t index = static_cast<size_t>(track - 1);
  if (index >= pairers_.size()) {
    if (!make) return nullptr;
    pairers_.resize(index + 1);
  }
  return &pairers_[index];
}

void SmfNoteReader::noteon(int16_t channel, int16_t key, int16_t velocity) {
  if (SmfNotePairer* pairer = pairerof(curtrack_, true)) {
    SmfNotePairer::Sounding before;
    // struck again: the note before ends here
    if (pairer->noteon(channel, key, SmfNotePairer::Sounding{curticks_, 0, velocity}, &before))
      end(curtrack_, channel, key, before, curticks_);
    lasttick_[curtrack_ - 1] = curticks_;
  }
}

void SmfNoteReader::noteoff(int16_t channel, int16_t key, int16_t) {
  if (SmfNotePairer* pairer = pairerof(curtrack_, false)) {
    SmfNotePairer::Sounding ended;
    if (pairer->noteoff(channel, key, &ended)) end(curtrack_, channel, key, ended, curticks_);
  }
  if (curtrack_ >= 1 && static_cast<size_t>(curtrack_) <= lasttick_.size()) lasttick_[curtrack_ - 1] = curticks_;
}

// Notes still sounding in a track end with it, in the order of their
// channels and keys.
void SmfNoteReader::endnotes(int16_t track, uint32_t tick) {
  SmfNotePairer* pairer = pairerof(track, false);
  if (pairer == nullptr) return;
  pairer->endall([&](int16_t channel, int16_t key, const SmfNotePairer::Sounding& s) {
    end(track, channel, key, s, std::max(tick, s.tick));
  });
}

void SmfNoteReader::endoftrack() {
  if (curtrack_ >= 1 && static_cast<size_t>(curtrack_) <= lasttick_.size()) lasttick_[curtrack_ - 1] = curticks_;
  endnotes(curtrack_, curticks_);
}

// A track without an end-of-track event ends at its last note event.
void SmfNoteReader::endfile() { endall(); }

void SmfNoteReader::endall() {
  for (size_t i = 0; i < pairers_.size(); ++i) endnotes(static_cast<int16_t>(i + 1), lasttick_[i]);
}

bool notebefore(const SmfNote& a, const SmfNote& b) {
  return notebeforeby(a, b, [](const SmfNote& n) { return n.startmicros; });
}

namespace {

class NoteCollector : public SmfNoteReader {
public:
  std::vector<SmfNote> notes;
  void note(const SmfNote& n) override { notes.push_back(n); }
};

int collect(NoteCollector& reader, std::vector<SmfNote>* notes) {
  int ok = reader.readfile();
  std::sort(reader.notes.begin(), reader.notes.end(), notebefore);
  notes->swap(reader.notes);
  return ok;
}

}  // namespace

int readnotes(const char* name, std::vector<SmfNote>* notes) {
  NoteCollector reader;
  reader.open(name, nullptr, SmfStream::readwindow);
  return collect(reader, notes);
}

int readnotes(FILE* file, std::vector<SmfNote>* notes) {
  NoteCollector reader;
  reader.open(nullptr, file, SmfStream::readwindow);
  return collect(reader, notes);
}

}  // namespace notaflux
