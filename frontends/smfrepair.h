// smfcopy --repair: a Standard MIDI File read as far as its bytes allow
// into tracks of events, every fault mended by a fixed rule and tallied,
// and written out again as a well-formed file for the copy to read.
#ifndef NOTAFLUX_FRONTENDS_SMFREPAIR_H
#define NOTAFLUX_FRONTENDS_SMFREPAIR_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

// One event of a track. Channel and system common messages hold their data
// bytes here; system-exclusive and meta events point into the input.
struct ImageEvent {
  uint64_t tick;        // from the start of the track
  const uint8_t* data;  // system exclusive (after the length field) and meta data
  uint32_t length;      // of data
  uint8_t status;       // 0x80..0xEF, 0xF0, 0xF7, 0xF2..0xFE, or 0xFF for a meta event
  uint8_t type;         // of a meta event
  uint8_t bytes[2];     // data bytes of a channel or system common message
  uint8_t count;        // how many of bytes
  bool closesysex;      // the message lacks its final 0xF7, which is added
};

struct ImageTrack {
  std::vector<ImageEvent> events;  // in tick order
  uint64_t end = 0;                // the tick of its end of track
};

// A file as tracks of events: what the writer below makes a file of.
struct Image {
  int16_t format = 1;
  int16_t division = 96;
  const uint8_t* headerextra = nullptr;  // header bytes after the six standard ones
  uint32_t headerextralength = 0;
  std::vector<ImageTrack> tracks;
  std::deque<std::string> texts;  // data of events made here (track names)
};

// What a repair changed: per kind a count and the first place.
class RepairLog {
public:
  enum Kind {
    beforeheader,      // bytes before the header chunk
    badformat,         // a format other than 0, 1 and 2
    formatzerotracks,  // format 0 with several tracks
    notracks,          // no track chunk at all
    morechunks,        // track chunks beyond the header's count
    fewerchunks,       // a count above the track chunks the file holds
    betweentracks,     // bytes between tracks, other chunks among them
    afterlast,         // bytes after the last track
    cutshort,          // a track cut short by the end of the file
    partialevent,      // bytes at a track's stated end that hold no whole event
    pastend,           // a track's length reaching past the end of the file
    overrun,           // an event running past its track's stated length
    longlength,        // a track's length reaching past its end of track into the next chunk
    databyte,          // data bytes of 0x80 or more
    nostatus,          // running status with no status before it
    undefinedstatus,   // a status byte with no meaning in a file
    badmetatype,       // a meta event of a type of 0x80 or more
    opensysex,         // a system-exclusive message without its final 0xF7
    eotdata,           // an end of track with data
    aftereot,          // events after an end of track
    garbageaftereot,   // bytes after an end of track that hold no event
    noeot,             // a missing end of track
    count
  };
  // n more of kind, first seen in track (1-based, 0 for the header) at tick.
  void add(Kind kind, uint64_t n, int track, uint64_t tick);
  // Nothing but bytes before the header and after the last track, which a
  // plain copy leaves out with a warning.
  bool tolerated() const;
  // Kinds with their counts and first places, in the order above.
  std::vector<std::string> lines() const;

private:
  struct Tally {
    uint64_t count = 0;
    int track = 0;
    uint64_t tick = 0;
  };
  Tally tallies_[count];
};

// Where readimage puts the file it reads, a track at a time, so that a
// repair need not hold more than an event in memory.
class ImageSink {
public:
  virtual ~ImageSink() = default;
  virtual void header(int16_t division, const uint8_t* extra, uint32_t extralength) = 0;
  virtual void track() = 0;
  virtual void event(const ImageEvent& e) = 0;
  // end: the tick of the track's end of track.
  virtual void endtrack(uint64_t end) = 0;
  // Once every chunk was read: the format (the tracks are counted).
  virtual void finish(int16_t format) = 0;
};

// Gathers the file into an Image, for a conversion.
class ImageCollector : public ImageSink {
public:
  explicit ImageCollector(Image* image) : image_(image) {}
  void header(int16_t division, const uint8_t* extra, uint32_t extralength) override;
  void track() override { image_->tracks.emplace_back(); }
  void event(const ImageEvent& e) override { image_->tracks.back().events.push_back(e); }
  void endtrack(uint64_t end) override { image_->tracks.back().end = end; }
  void finish(int16_t format) override { image_->format = format; }

private:
  Image* image_;
};

// Writes the file to out as it comes, every event with its status byte,
// and fills in the lengths, the format and the track count.
class ImageFileWriter : public ImageSink {
public:
  explicit ImageFileWriter(FILE* out) : out_(out) {}
  void header(int16_t division, const uint8_t* extra, uint32_t extralength) override;
  void track() override;
  void event(const ImageEvent& e) override;
  void endtrack(uint64_t end) override;
  void finish(int16_t format) override;
  // Whether everything was written.
  bool ok() const { return !failed_; }

private:
  void bytes(const void* p, size_t n);
  void byte(uint8_t b) { bytes(&b, 1); }
  void be(uint32_t v, int n);
  void varlen(uint32_t v);
  void delta(uint64_t d);
  void patch(uint64_t at, uint32_t value, int n);

  FILE* out_;
  uint64_t written_ = 0;
  bool failed_ = false;
  uint32_t ntracks_ = 0;
  uint64_t trackstart_ = 0;  // the first data byte of the open track
  uint64_t tick_ = 0;        // of its last event
};

// Reads size bytes at data, the header chunk at headerpos (-1: none found),
// into sink, each fault mended and tallied in log. Returns "" or why the
// file cannot be repaired (then what sink holds is of no use).
std::string readimage(const uint8_t* data, size_t size, int64_t headerpos, ImageSink* sink, RepairLog* log);

// Writes image as a Standard MIDI File to out; false when that failed.
bool writeimage(const Image& image, FILE* out);

// What smfcopy makes of its input before the copy reads it.
struct Reshape {
  bool repair = false;  // --repair
  int format = -1;      // --format 0 or 1; -1 keeps the format
};

// The input as the copy is to read it: *result is input itself when
// nothing is asked, else a temporary file holding the repaired or converted
// file. Changes of a repair are told on standard error as
// "NAME: repaired: ..." lines; a file that cannot be repaired or converted
// is refused with its reason. Returns 0, or the exit status after a refusal.
int reshapeinput(FILE* input, const char* name, const Reshape& how, FILE** result);

// Closes the temporary file that reshapeinput gave, if it gave one.
class ReshapedFile {
public:
  ReshapedFile(FILE* result, FILE* input) : file_(result != input ? result : nullptr) {}
  ~ReshapedFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  ReshapedFile(const ReshapedFile&) = delete;
  ReshapedFile& operator=(const ReshapedFile&) = delete;

private:
  FILE* file_;
};

#endif
