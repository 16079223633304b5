// smfcopy: copies a Standard MIDI File through the library's copier and
// writer, moving or dropping channels on the way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <notaflux/smfcopier.h>
#include <notaflux/smftrackcount.h>
#include <notaflux/smfwriter.h>

#include "cli.h"
#include "reports.h"
#include "safeoutput.h"
#include "smfrepair.h"

namespace {

// The --help text, in the shape that help2man makes the manual page from:
// usage line, one line of description, options, then paragraphs.
const char usage[] =
    "Usage: smfcopy [options] IN OUT\n"
    "Copies a Standard MIDI File event by event, moving or dropping channels.\n"
    "\n"
    "Options:\n"
    "  --map A:B          move the messages of channel A to channel B\n"
    "  --drop C           drop the messages of channel C\n"
    "  --raw CLASS,...    copy these classes byte for byte, outside the channel\n"
    "                     table: note, polyaftertouch, control, program,\n"
    "                     aftertouch, pitchbend, system, all\n"
    "  --repair           mend a faulty file by the rules below, saying what changed\n"
    "  --format 0|1       merge the tracks into one, or split one track by channel\n"
    "  -h, --help         show this text and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Channels are counted 1..16. --map and --drop may be repeated; for a channel\n"
    "given more than once the last one counts, so --map 1:2 --map 2:1 swaps two.\n"
    "\n"
    "IN may be - for standard input, or a pipe or FIFO: what cannot be sought is\n"
    "first copied whole into a temporary file in $TMPDIR (or /tmp). Opening a FIFO\n"
    "waits, as cat does, until a program opens it for writing.\n"
    "\n"
    "The copy is written to a hidden temporary file beside OUT and renamed to OUT\n"
    "only when it is complete: after any failure OUT is as it was. OUT may be - for\n"
    "standard output (or a device or FIFO): the copy is sent once it is complete.\n"
    "\n"
    "A copy holds every event of its input at its time, system-exclusive messages\n"
    "byte for byte, and what follows a long pause. Its bytes may still differ:\n"
    "  *  a note-off of velocity 0 (80 nn 00 or 90 nn 00) is written as 90 nn 00\n"
    "     after a note-on status and as 80 nn 00 otherwise;\n"
    "  *  status bytes are left out for repeated note-on and note-off statuses\n"
    "     only: every other message has its status byte;\n"
    "  *  delta times and lengths take their fewest bytes;\n"
    "  *  an end of track is added where one is missing;\n"
    "  *  a system-exclusive message without a length field gets one;\n"
    "  *  bytes before the header chunk (a RIFF wrapper) and after the last track\n"
    "     are not copied, with a warning that says so.\n"
    "\n"
    "Without --repair smfcopy copies and does not repair: a file with faults that a copy would keep\n"
    "or lose (a data byte of 0x80 or more, track chunks beyond the header's count,\n"
    "a count above 32767, format 0 with several tracks, division 0, events after\n"
    "an end of track, anything else the reader warns about) is not copied: the\n"
    "faults are named with their place, a warning once a track with the count\n"
    "of its repeats, and the status is 1.\n"
    "\n"
    "--repair copies a faulty file as a well-formed one, every event that can be\n"
    "framed kept at its time, no note made up, and says on standard error, as\n"
    "\"IN: repaired: COUNT WHAT: RULE (first in track T at tick K)\" (or \"first\n"
    "after track T\" for bytes between chunks, \"in the header\"), each kind of\n"
    "change once:\n"
    "  *  data bytes of 0x80 or more are set to 0x7F;\n"
    "  *  events after an end of track are kept, the end moved after them;\n"
    "     bytes there that hold no events are dropped; an end of track with data\n"
    "     loses its data; a track without one gets one after its last event;\n"
    "  *  running status with no status before it, and an undefined status byte\n"
    "     (F1 F4 F5 F9 FD), are dropped up to where events frame again, the delta\n"
    "     before them kept;\n"
    "  *  a track cut short by the end of the file keeps its whole events; a\n"
    "     track length reaching into the next track chunk ends at its end of\n"
    "     track; an event past its track's length is kept, and the track read on;\n"
    "  *  track chunks beyond the header's count are kept and counted; a count\n"
    "     above the chunks found is set to them; format 0 with several tracks,\n"
    "     and a format other than 0, 1 and 2, become format 1 (0 for one track);\n"
    "  *  bytes before the header, between tracks (other chunks too) and after\n"
    "     the last are dropped; a meta event of a type of 0x80 or more too;\n"
    "  *  a system-exclusive message without its final F7 gets one.\n"
    "A file without a header chunk, or with a division of 0, cannot be repaired.\n"
    "\n"
    "--format 0 merges the tracks in time order (at one tick, the lower-numbered\n"
    "track first) into one; --format 1 splits a format 0 track into a conductor\n"
    "track (every event that is no channel message: tempo, time and key\n"
    "signatures, markers, system exclusive) and one track per channel, named\n"
    "after its first program's instrument or \"Channel N\". Every event keeps its\n"
    "tick. Format 2 is not converted; a faulty file is converted with --repair.\n"
    "\n"
    "Exit status: 0 after a complete copy, 1 after any failure, 2 for a usage error.\n";

// The output: library errors are printed with the file name and counted.
// A repeated text is counted but printed once, so that a full disk does
// not print one line per window.
class CopyWriter : public SmfWriter {
public:
  // Writes the file path; messages name the output as name.
  CopyWriter(const char* path, const char* name) : SmfWriter(path), name_(name) {}
  ~CopyWriter() override { finish(); }

  int errors = 0;

  void error(const char* text) override {
    ++errors;
    if (last_ != text) reportproblem(name_, "error", text);
    last_ = text;
  }
  // A warning of the writer's is about data it was given that it cannot
  // write as given: a fault of the input, told where the input holds it.
  int warnings = 0;
  std::function<void(const char*)> inputwarning;
  void warning(const char* text) override {
    ++warnings;
    if (inputwarning) inputwarning(text);
    else reportproblem(name_, "warning", text);
  }
  // The input's pause, already known to the reader.
  void largepause(uint32_t) override {}

private:
  const char* name_;
  std::string last_;
};

// The input. Stops reading once the output has failed. Every warning of
// the reader's is about a fault in the data that a copy would keep or lose,
// and is counted, but for what lies after the tracks that the header states:
// that is judged by leftover() instead. Warnings and errors are told with
// their place, a warning once a track with its repeats counted at the
// track's end. While the header is read ahead of the copy, warnings are held
// rather than printed, since the copy reads the header again.
class CopyReader : public SmfCopier {
public:
  explicit CopyReader(const char* name) : name_(name), reports_(name) {}

  int errors = 0;
  int faults = 0;
  bool holding = false;
  std::vector<std::string> held;
  int32_t headerstart = 0;

  void error(const char* text) override {
    ++errors;
    reports_.error(text, placetrack(), curticks_);
  }
  void warning(const char* text) override {
    if (holding) {
      held.push_back(text);
    } else if (!aftertracks_) {
      ++faults;
      reports_.warning(text, placetrack(), curticks_);
    }
  }
  // A warning of the writer's about the event being copied (counted by the
  // writer).
  void writerwarning(const char* text) { reports_.warning(text, placetrack(), curticks_); }
  // Tells the repeats of the warnings still pending.
  void flushwarnings() { reports_.flush(); }
  void header(int16_t format, int16_t ntracks, int16_t unitsperbeat) override {
    headerstart = chunkstart_;
    aftertracks_ = ntracks <= 0;
    SmfCopier::header(format, ntracks, unitsperbeat);
  }
  void endtrack(int16_t n) override {
    SmfCopier::endtrack(n);
    reports_.flush();
    if (n >= ntracks_) aftertracks_ = true;
  }
  // The pause is copied like any delta (the reader goes on past it), so
  // there is nothing to warn about.
  void largepause(int32_t) override {}

  // Meta events are read undecoded (plainmeta) and copied as their bytes,
  // so that one the reader would decode otherwise than it stands (a tempo
  // whose length is not 3, a time signature's exponent above 16) is kept;
  // the channel prefix goes through the channel table.
  void meta(int16_t type, int16_t length, const uint8_t* data) override {
    if (type == 0x20 && length == 1 && data != nullptr) channelprefix(data[0]);
    else SmfCopier::meta(type, length, data);
  }

  // Pitch bends are read raw (see bendsraw), since their 14-bit value
  // would hide a data byte of 0x80 or more: the writer would cut it to
  // seven bits, and the copy would be well-formed but not the input's.
  bool bendsraw = false;
  void event(int16_t status, int16_t length, const uint8_t* data) override {
    if (bendsraw && (status & 0xF0) == 0xE0 && length == 2 && data != nullptr) {
      if (data[0] >= 0x80 || data[1] >= 0x80) warning("invalid pitch bend value used");
      pitchbend(static_cast<int16_t>(status & 0x0F), static_cast<int16_t>(data[0] + 128 * data[1]));
      return;
    }
    SmfCopier::event(status, length, data);
  }
  void time(int32_t delta) override {
    SmfCopier::time(delta);
    CopyWriter* out = static_cast<CopyWriter*>(getdest());
    if (out && out->errors > 0) stopped_ = 1;
  }

  // After the walk: what the file holds behind the stated tracks. Track
  // chunks there were refused before the copy began (checktrackcount);
  // other chunks and stray bytes are no events, and are only said not to
  // be copied.
  void leftover() {
    int64_t end = readpos_;
    int64_t length = midilength();
    if (end >= length) return;
    std::string text = std::to_string(length - end) + " bytes after the last track are not copied";
    reportproblem(name_, "warning", text.c_str());
  }

private:
  // The track being read, or 0 outside the tracks.
  int16_t placetrack() const { return curtrack_ > 0 && curtrack_ <= ntracks_ ? curtrack_ : 0; }

  const char* name_;
  PlacedReports reports_;
  bool aftertracks_ = false;
};

// The data bytes of each channel status (0x80..0xEF): one for program and
// channel pressure (0xC0..0xDF), two for the others; 0 for every other byte.
struct ChannelDataBytes {
  uint8_t bytes[256];
  constexpr ChannelDataBytes() : bytes() {
    for (int status = 0x80; status < 0xF0; ++status) bytes[status] = (status & 0xE0) == 0xC0 ? 1 : 2;
  }
};
constexpr ChannelDataBytes channeldata;

// Whether a copy is well-formed: the header chunk, then track chunks only,
// each framing its events exactly, with a status byte before the first
// running status, data bytes below 0x80, no undefined status byte, and one
// end of track, at the end; as many tracks as the header counts. The copy
// is read back a block at a time. The first fault found is told in *why.
class CopyCheck {
public:
  explicit CopyCheck(int fd) : fd_(fd), block_(1 << 16) {}

  bool wellformed(std::string* why) {
    if (lseek(fd_, 0, SEEK_SET) != 0) return fault(why, "cannot be read back");
    if (!tag("MThd")) return fault(why, "no header chunk");
    uint32_t headerlength = long32();
    if (headerlength < 6) return fault(why, "a header chunk shorter than 6 bytes");
    next();
    next();
    uint32_t ntracks = static_cast<uint32_t>(next()) << 8;
    ntracks |= static_cast<uint32_t>(next());
    for (uint32_t i = 4; i < headerlength; ++i) next();
    uint32_t tracks = 0;
    for (;;) {
      int first = next();
      if (first < 0) break;
      if (first != 'M' || !tag("Trk")) return fault(why, "a chunk that is not a track");
      ++tracks;
      if (!track(long32(), why)) return false;
    }
    if (failed_) return fault(why, "cannot be read back");
    if (tracks != ntracks) return fault(why, "a track count other than the header's");
    return true;
  }

private:
  int next() {
    if (at_ == fill_) {
      ssize_t n;
      do n = read(fd_, block_.data(), block_.size());
      while (n < 0 && errno == EINTR);
      failed_ = failed_ || n < 0;
      if (n <= 0) return -1;
      fill_ = static_cast<size_t>(n);
      at_ = 0;
    }
    ++offset_;
    return block_[at_++];
  }
  bool tag(const char* name) {
    for (const char* p = name; *p != '\0'; ++p)
      if (next() != static_cast<unsigned char>(*p)) return false;
    return true;
  }
  uint32_t long32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<uint32_t>(next() & 0xFF);
    return value;
  }
  bool fault(std::string* why, const char* text) {
    char place[40];
    std::snprintf(place, sizeof place, " (byte %llu of the copy)", static_cast<unsigned long long>(offset_));
    *why = std::string(text) + place;
    return false;
  }
  // n bytes from a track of which left are left; false when they are not there.
  bool take(uint32_t n, uint32_t* left, bool data = false, int* last = nullptr) {
    if (n > *left) return false;
    *left -= n;
    for (uint32_t i = 0; i < n; ++i) {
      int b = next();
      if (b < 0 || (data && b >= 0x80)) return false;
      if (last != nullptr) *last = b;
    }
    return true;
  }
  bool varlen(uint32_t* left, uint32_t* value) {
    *value = 0;
    for (int i = 0; i < 4; ++i) {
      int b = 0;
      if (!take(1, left, false, &b)) return false;
      *value = *value << 7 | static_cast<uint32_t>(b & 0x7F);
      if (b < 0x80) return true;
    }
    return false;
  }
  // The common events, a one-byte delta and a channel message lying whole
  // in the block, checked in place as a run, with the position, the bytes
  // left and the running status in locals; the run stops, with that event
  // not taken, at any other (and at a bad data byte, which the full check
  // then reports). True when it took any.
  bool quickevents(uint32_t* left, int* running) {
    const uint8_t* const start = block_.data() + at_;
    const uint8_t* p = start;
    // Both the block and the track lose what an event takes, so the
    // smaller of the two is all the run has to watch.
    size_t room = fill_ - at_ < *left ? fill_ - at_ : *left;
    // 0 for no running status, which has no data bytes either.
    uint8_t status = static_cast<uint8_t>(*running < 0 ? 0 : *running);
    while (room >= 4) {
      const bool repeated = p[1] < 0x80;
      const uint8_t next = repeated ? status : p[1];
      const uint32_t size = channeldata.bytes[next];
      if (p[0] >= 0x80 || size == 0) break;
      const uint8_t* data = repeated ? p + 1 : p + 2;
      if (((data[0] | data[size - 1]) & 0x80) != 0) break;
      const size_t n = static_cast<size_t>(data - p) + size;
      status = next;
      p += n;
      room -= n;
    }
    const size_t taken = static_cast<size_t>(p - start);
    offset_ += taken;
    at_ += taken;
    *left -= static_cast<uint32_t>(taken);
    if (taken > 0) *running = status;
    return taken > 0;
  }
  bool track(uint32_t left, std::string* why) {
    int running = -1;
    bool ended = false;
    while (left > 0) {
      if (ended) return fault(why, "events after the end of track");
      if (quickevents(&left, &running)) continue;
      uint32_t delta = 0;
      int status = 0;
      if (!varlen(&left, &delta) || !take(1, &left, false, &status)) return fault(why, "a track cut short");
      bool repeated = status < 0x80;
      if (repeated && running < 0) return fault(why, "running status without a status byte before it");
      if (repeated || status < 0xF0) {
        if (!repeated) running = status;
        uint32_t size = (running & 0xF0) == 0xC0 || (running & 0xF0) == 0xD0 ? 1 : 2;
        // Under running status the byte read was the first data byte.
        if (!take(repeated ? size - 1 : size, &left, true)) return fault(why, "a data byte of 0x80 or more");
        continue;
      }
      // System exclusive, meta events and system messages end running status.
      running = -1;
      if (status == 0xF0 || status == 0xF7) {
        uint32_t length = 0;
        if (!varlen(&left, &length) || !take(length, &left)) return fault(why, "a system-exclusive message cut short");
      } else if (status == 0xFF) {
        int type = 0;
        uint32_t length = 0;
        if (!take(1, &left, true, &type) || !varlen(&left, &length) || !take(length, &left))
          return fault(why, "a meta event cut short");
        ended = type == 0x2F;
      } else if (status == 0xF2 || status == 0xF3) {
        if (!take(status == 0xF2 ? 2 : 1, &left, true)) return fault(why, "a data byte of 0x80 or more");
      } else if (status == 0xF1 || status == 0xF4 || status == 0xF5 || status == 0xF9 || status == 0xFD) {
        return fault(why, "an undefined status byte");
      }
    }
    if (!ended) return fault(why, "a track without an end of track");
    return true;
  }

  int fd_;
  std::vector<uint8_t> block_;
  size_t at_ = 0;
  size_t fill_ = 0;
  uint64_t offset_ = 0;
  bool failed_ = false;
};

struct Settings {
  uint16_t options = 0;
  Reshape reshape;  // --repair, --format
  int16_t channelmap[16];
  const char* in = nullptr;
  const char* out = nullptr;
  Settings() {
    for (int16_t c = 0; c < 16; ++c) channelmap[c] = c;
  }
};

int usageerror(const char* what, const char* arg) {
  std::fprintf(stderr, "smfcopy: %s%s%s\n", what, arg ? " " : "", arg ? arg : "");
  std::fprintf(stderr, "Try 'smfcopy --help' for more information.\n");
  return 2;
}

// "A:B" with channels 1..16.
bool parsemap(const char* text, int16_t* from, int16_t* to) {
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr) return false;
  std::string first(text, colon);
  *from = parsechannel(first.c_str());
  *to = parsechannel(colon + 1);
  return *from >= 0 && *to >= 0;
}

// 0 to go on, -1 after --help, else the exit status.
int parseargs(int argc, char** argv, Settings* s) {
  int names = 0;
  bool optionsdone = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    bool missing = false;
    const char* value = nullptr;
    if (optionsdone || arg[0] != '-' || arg[1] == '\0') {
      if (names == 2) return usageerror("too many files:", arg);
      (names++ == 0 ? s->in : s->out) = arg;
    } else if (std::strcmp(arg, "--") == 0) {
      optionsdone = true;
    } else if (int done = helporversion(arg, "smfcopy", usage)) {
      return done;
    } else if ((value = optionvalue(argc, argv, &i, "--map", &missing)) != nullptr || missing) {
      int16_t from = -1;
      int16_t to = -1;
      if (missing || !parsemap(value, &from, &to)) return usageerror("bad --map (channels 1..16 as A:B):", value);
      s->channelmap[from] = to;
    } else if ((value = optionvalue(argc, argv, &i, "--drop", &missing)) != nullptr || missing) {
      int16_t channel = missing ? -1 : parsechannel(value);
      if (channel < 0) return usageerror("bad --drop (a channel 1..16):", value);
      s->channelmap[channel] = -1;
    } else if (std::strcmp(arg, "--repair") == 0) {
      s->reshape.repair = true;
    } else if ((value = optionvalue(argc, argv, &i, "--format", &missing)) != nullptr || missing) {
      if (missing || (std::strcmp(value, "0") != 0 && std::strcmp(value, "1") != 0))
        return usageerror("bad --format (0 or 1):", value);
      s->reshape.format = value[0] - '0';
    } else if ((value = optionvalue(argc, argv, &i, "--raw", &missing)) != nullptr || missing) {
      if (missing || !parseclasses(value, true, &s->options)) return usageerror("bad --raw classes:", value);
    } else {
      return usageerror("unknown option", arg);
    }
  }
  if (names < 2) return usageerror("an input and an output file are needed", nullptr);
  return 0;
}

// Says why the input is not copied; the exit status.
int notcopied(const char* name, const std::string& why) {
  reportproblem(name, "error", ("not copied: " + why).c_str());
  return 1;
}

const size_t inputbuffersize = 65536;

const char faultsabove[] = "a copy would keep or lose the faults warned about above";

// What in the header a copy could only repeat or guess at; "" when nothing.
std::string headerfault(const SmfReader& r) {
  char text[96] = "";
  int16_t division = r.unitsperbeat_;
  if (r.format_ == 0 && r.ntracks_ == 0) {
    // format 0 is one track; a copy would be a file with none
    std::snprintf(text, sizeof text, "format 0 with no track in the header");
  } else if (division == 0) {
    std::snprintf(text, sizeof text, "division 0 in the header: a tick has no length");
  } else if (division < 0 && (division & 0xFF) == 0) {
    std::snprintf(text, sizeof text, "division %04X in the header: 0 ticks per frame",
                  static_cast<unsigned>(static_cast<uint16_t>(division)));
  }
  return text;
}

int copy(const Settings& s) {
  if (outputisinput("smfcopy", s.in, s.out)) return 1;
  // A reader of standard output that goes away is a failed write, not a
  // signal that ends the program before the temporary file is removed.
  std::signal(SIGPIPE, SIG_IGN);
  // The reader takes the file a window at a time from its standard I/O
  // buffer; one larger than the default 4 KB makes a few large reads of
  // it instead of one system call for every four windows (64 MB: 16384
  // reads of 4 KB). Given here, since the C library takes its default size
  // for a buffer it allocates itself; declared first, it outlives the file.
  std::vector<char> inputbuffer(inputbuffersize);
  InputFile input;
  if (!input.open(s.in)) return 1;
  std::setvbuf(input.file(), inputbuffer.data(), _IOFBF, inputbuffer.size());
  const char* in = input.name();
  // A repair or a conversion is read by the copy from a temporary file.
  FILE* source = nullptr;
  if (int refused = reshapeinput(input.file(), in, s.reshape, &source)) return refused;
  ReshapedFile reshaped(source, input.file());
  CopyReader reader(in);
  reader.open(nullptr, source, SmfStream::readwhole);
  // Every event after a long pause too, system-exclusive messages as they
  // are, not as the built-in messages they resemble, and meta events as
  // their bytes.
  reader.options_ =
      s.options | SmfReader::keeppauses | SmfReader::lateclock | SmfReader::plainsysex | SmfReader::plainmeta |
      SmfReader::rawpitchbend;
  reader.bendsraw = !(s.options & SmfReader::rawpitchbend);
  // Check the header before the output is created: nothing of a file that
  // is no MIDI file at all, or that cannot be copied, is worth an output.
  reader.holding = true;
  int headerok = reader.readheader();
  reader.holding = false;
  if (!headerok || reader.errors > 0) return 1;
  // A track count that the file contradicts, told as every program tells
  // it, comes before what the header alone would say.
  SmfTrackCount count = checktrackcount(source, SmfStream::readwhole);
  if (!count.agrees()) {
    reader.held.push_back(count.problem);
  } else {
    std::string fault = headerfault(reader);
    if (!fault.empty()) return notcopied(in, fault);
  }
  for (const std::string& text : reader.held) reportproblem(in, "warning", text.c_str());
  if (!reader.held.empty()) return notcopied(in, faultsabove);
  if (reader.headerstart > 0) {
    std::string text = std::to_string(reader.headerstart) + " bytes before the header are not copied";
    reportproblem(in, "warning", text.c_str());
  }
  SafeOutput output(s.out, "smfcopy");
  if (!output.create()) return 1;
  {
    CopyWriter writer(output.path(), output.name());
    if (writer.file() == nullptr) {
      reportproblem(output.name(), "error", (std::string("cannot create: ") + std::strerror(errno)).c_str());
      return 1;
    }
    for (int16_t c = 0; c < 16; ++c) {
      if (s.channelmap[c] < 0) reader.ignorechannel(c);
      else reader.mapchannel(c, s.channelmap[c]);
    }
    writer.inputwarning = [&reader](const char* text) { reader.writerwarning(text); };
    reader.setdest(&writer);
    int read = reader.readfile();
    reader.cleardest();
    writer.finish();
    reader.flushwarnings();
    if (!read || reader.errors > 0 || writer.errors > 0) return 1;
    // The copy goes to the disk while it is checked.
    output.startsync();
    reader.leftover();
    if (reader.faults > 0 || writer.warnings > 0) return notcopied(in, faultsabove);
  }
  // Whatever path an event took, only a well-formed copy is given out.
  std::string why;
  if (!CopyCheck(output.fd()).wellformed(&why)) return notcopied(in, "the copy would not be well-formed: " + why);
  return output.commit() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  int status = parseargs(argc, argv, &settings);
  if (status != 0) return status < 0 ? 0 : status;
  return copy(settings);
}
