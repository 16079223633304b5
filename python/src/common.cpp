// Sources, problems and read-back of data left in the file.
#include "common.h"

#include <cerrno>

#include <notaflux/smftrackcount.h>

namespace nfpy {

// A path is opened directly, and bytes in memory go through fmemopen where the platform has it,
// which reads them in place. Otherwise, and for an empty source, they are written to a temporary
// file.
FILE* Source::openfile() const {
  if (!inmemory) return std::fopen(path.c_str(), "rb");
#if defined(__unix__) || defined(__APPLE__)
  // A memory stream cannot be made over no bytes.
  if (size > 0) return fmemopen(const_cast<uint8_t*>(data), size, "rb");
#endif
  FILE* file = std::tmpfile();
  // The flush makes a write that fails late, such as on a full disk, show up here. errno is saved
  // because fclose may overwrite it.
  if (file != nullptr && size > 0 && (std::fwrite(data, 1, size, file) != size || std::fflush(file) != 0)) {
    int code = errno;
    std::fclose(file);
    errno = code;
    return nullptr;
  }
  if (file != nullptr) std::rewind(file);
  return file;
}

bool checkcount(FILE* file, int16_t mode, Problems* problems) {
  notaflux::SmfTrackCount count = notaflux::checktrackcount(file, mode);
  if (!count.agrees()) problems->warning(count.problem.c_str(), false, 0, 0);
  return count.agrees();
}

void walkproblems(FILE* file, Problems* problems) {
  Placing<SmfReader> reader(problems);
  reader.options_ = problemoptions;
  if (!reader.open(nullptr, file, SmfStream::readwindow) || problems->failed()) return;
  // the count told first; the tracks the header states are read all the same
  checkcount(file, SmfStream::readwindow, problems);
  // The result can be dropped: an error on the way reaches problems through Placing.
  reader.readfile();
}

std::string placetext(bool intrack, int16_t track, uint32_t tick) {
  if (!intrack) return std::string();
  return "track " + std::to_string(track) + ", tick " + std::to_string(tick);
}

void Problems::error(const char* text, bool intrack, int16_t track, uint32_t tick) {
  if (failed_) return;  // the reading stops at its first error
  failed_ = true;
  errortext_ = text != nullptr ? text : "";
  errortrack_ = intrack ? track : 0;
  errortick_ = intrack ? tick : 0;
}

void Problems::warning(const char* text, bool intrack, int16_t track, uint32_t tick) {
  std::string t = text != nullptr ? text : "";
  // The tick is not part of the key: one text at ticks 480 and 960 of track 3 is one line, placed
  // at tick 480, with count 2.
  auto key = std::make_pair(intrack ? track : int16_t{0}, t);
  auto found = index_.find(key);
  ++version_;
  if (found != index_.end()) {
    ++seen_[found->second].count;
    return;
  }
  // The index holds positions in seen_, so entries there are appended but not moved or erased
  // singly.
  index_.emplace(key, seen_.size());
  seen_.push_back(Seen{key.first, placetext(intrack, track, tick), t, 1});
}

void Problems::add(const Problems& other) {
  if (other.failed_ && !failed_) {
    failed_ = true;
    errortext_ = other.errortext_;
    errortrack_ = other.errortrack_;
    errortick_ = other.errortick_;
  }
  for (const Seen& s : other.seen_) {
    auto key = std::make_pair(s.track, s.text);
    auto found = index_.find(key);
    ++version_;
    if (found != index_.end()) {
      // Counts add up: 2 here and 3 in other give 5.
      seen_[found->second].count += s.count;
    } else {
      index_.emplace(key, seen_.size());
      seen_.push_back(s);
    }
  }
}

void Problems::takewarnings(const Problems& other) {
  // Both are replaced together, since index_ points into seen_.
  seen_ = other.seen_;
  index_ = other.index_;
  // The extra 1 moves the version on even when other has no warnings.
  version_ += other.version_ + 1;
}

std::vector<std::string> Problems::warnings() const {
  std::vector<std::string> out;
  out.reserve(seen_.size());
  for (const Seen& s : seen_) {
    std::string line = s.place.empty() ? s.text : s.place + ": " + s.text;
    // The count includes the first sighting, so 3 gives "(2 more times)".
    if (s.count > 1) line += " (" + std::to_string(s.count - 1) + " more times)";
    out.push_back(line);
  }
  return out;
}

bool readback(FILE* file, int32_t pos, int32_t length, std::string* out) {
  if (file == nullptr || length < 0 || pos < 0 || std::fseek(file, pos, SEEK_SET) != 0) return false;
  out->resize(static_cast<size_t>(length));
  // A length of 0 succeeds without a read. After a short read, out keeps its full size, so its
  // contents count only on true.
  return length == 0 || std::fread(&(*out)[0], 1, out->size(), file) == out->size();
}

}  // namespace nfpy
