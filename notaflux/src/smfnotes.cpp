// SmfNoteReader: note-ons paired with their note-offs during the merged
// walk, timed by the tempo map; readnotes() collects them in start order.
#include <notaflux/smfnotes.h>

#include <algorithm>

namespace notaflux {

SmfNoteReader::SmfNoteReader() : SmfMergedReader() {}

SmfNoteReader::~SmfNoteReader() {}

int SmfNoteReader::readfile() {
  sounding_.clear();
  map_.read(file());
  lasttick_.assign(ntracks_ > 0 ? static_cast<size_t>(ntracks_) : 0, 0);
  options_ |= keeppauses;
  int ok = SmfMergedReader::readfile();
  // A walk that broke off still ends the notes it began.
  if (!ok) SmfNoteReader::endfile();
  return ok;
}

void SmfNoteReader::note(const SmfNote&) {}

void SmfNoteReader::end(uint32_t key, const Sounding& s, uint32_t tick) {
  SmfNote n;
  n.track = static_cast<int16_t>(key >> 16);
  n.channel = static_cast<int16_t>(key >> 8 & 0x0F);
  n.key = static_cast<int16_t>(key & 0xFF);
  n.velocity = s.velocity;
  n.starttick = s.tick;
  n.endtick = tick;
  n.startmicros = map_.micros(s.tick, n.track);
  n.endmicros = map_.micros(tick, n.track);
  note(n);
}

void SmfNoteReader::noteon(int16_t channel, int16_t key, int16_t velocity) {
  uint32_t k = keyof(curtrack_, channel, key);
  auto it = sounding_.find(k);
  if (it != sounding_.end()) {
    // struck again: the note before ends here
    end(k, it->second, curticks_);
    it->second = Sounding{curticks_, velocity};
  } else {
    sounding_.emplace(k, Sounding{curticks_, velocity});
  }
  if (curtrack_ >= 1 && static_cast<size_t>(curtrack_) <= lasttick_.size()) lasttick_[curtrack_ - 1] = curticks_;
}

void SmfNoteReader::noteoff(int16_t channel, int16_t key, int16_t) {
  uint32_t k = keyof(curtrack_, channel, key);
  auto it = sounding_.find(k);
  if (it != sounding_.end()) {
    end(k, it->second, curticks_);
    sounding_.erase(it);
  }
  if (curtrack_ >= 1 && static_cast<size_t>(curtrack_) <= lasttick_.size()) lasttick_[curtrack_ - 1] = curticks_;
}

// Notes still sounding in a track end with it, in the order of their keys,
// so that the result does not depend on the hash table's order.
void SmfNoteReader::endnotes(int16_t track, uint32_t tick) {
  std::vector<std::pair<uint32_t, Sounding>> ending;
  for (const auto& s : sounding_)
    if (static_cast<int16_t>(s.first >> 16) == track) ending.push_back(s);
  std::sort(ending.begin(), ending.end(),
            [](const std::pair<uint32_t, Sounding>& a, const std::pair<uint32_t, Sounding>& b) { return a.first < b.first; });
  for (const auto& s : ending) {
    end(s.first, s.second, std::max(tick, s.second.tick));
    sounding_.erase(s.first);
  }
}

void SmfNoteReader::endoftrack() {
  if (curtrack_ >= 1 && static_cast<size_t>(curtrack_) <= lasttick_.size()) lasttick_[curtrack_ - 1] = curticks_;
  endnotes(curtrack_, curticks_);
}

// A track without an end-of-track event ends at its last note event.
void SmfNoteReader::endfile() { endall(); }

void SmfNoteReader::endall() {
  for (size_t i = 0; i < lasttick_.size() && !sounding_.empty(); ++i)
    endnotes(static_cast<int16_t>(i + 1), lasttick_[i]);
}

namespace {

class NoteCollector : public SmfNoteReader {
public:
  std::vector<SmfNote> notes;
  void note(const SmfNote& n) override { notes.push_back(n); }
};

int collect(NoteCollector& reader, std::vector<SmfNote>* notes) {
  int ok = reader.readfile();
  std::sort(reader.notes.begin(), reader.notes.end(), [](const SmfNote& a, const SmfNote& b) {
    if (a.startmicros != b.startmicros) return a.startmicros < b.startmicros;
    if (a.track != b.track) return a.track < b.track;
    if (a.starttick != b.starttick) return a.starttick < b.starttick;
    if (a.channel != b.channel) return a.channel < b.channel;
    if (a.key != b.key) return a.key < b.key;
    return a.endtick < b.endtick;
  });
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
