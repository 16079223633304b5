// The score loader: one pass over each track's bytes in memory into the
// score's columns. It frames, checks and reports every event as SmfReader
// does through its 1024-byte window (the window decides which meta events
// are decoded), reading on after large pauses, and pairs the notes as it
// goes.
#include <notaflux/smfnotes.h>
#include <notaflux/smfscore.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace notaflux {

namespace {

const int32_t window = 1024;  // the reader's window in mode 0
// This is 16777216 ticks, within the 268435455 that a four-byte delta can hold.
const uint32_t largedelta = 0x1000000;

// The sum is made in 64 bits and held at INT32_MAX, so a huge stated length cannot turn a position
// negative: 22 plus 4294967295 becomes 2147483647.
int32_t offsetpos(int32_t pos, int64_t n) {
  return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(pos) + n, INT32_MAX));
}

template <class T>
void reserveall(size_t n, T& column) {
  column.reserve(n);
}
template <class T, class... More>
void reserveall(size_t n, T& column, More&... more) {
  column.reserve(n);
  reserveall(n, more...);
}

}  // namespace

// load reads the header, then each track through readtrack, whose walk takes events one at a time
// from pos_. Each event kept gets tick_ and the next order_, and the order is what lets the
// separate columns be merged back into file order. Running out of data sets stopped_, which is not
// cleared again, so an object serves one load. The bytes are borrowed and must outlive it.
class SmfScoreLoader {
public:
  // Positions are int32_t, so the size is cut to INT32_MAX here; load gets the uncut size to
  // refuse such a file.
  SmfScoreLoader(SmfScore& score, const uint8_t* data, size_t size)
      : s_(score), d_(data), size_(static_cast<int32_t>(std::min<size_t>(size, INT32_MAX))) {}

  // Returns 0 at the first problem that ends reading; the rows gathered up to there stay in the
  // score.
  int load(size_t truesize) {
    if (truesize > static_cast<size_t>(INT32_MAX)) {
      problem(true, "file too large");
      return 0;
    }
    if (!readheader()) return 0;
    // An int, because with 32767 tracks the counter must pass what int16_t holds for the loop to
    // end.
    int n = 1;
    for (; n <= s_.ntracks_; ++n) {
      curtrack_ = static_cast<int16_t>(n);
      if (!readtrack(curtrack_)) return 0;
    }
    // The report on leftover bytes carries the number after the last track, 3 in a file of two.
    curtrack_ = static_cast<int16_t>(n);
    if (pos_ < size_) {
      char text[64];
      std::snprintf(text, sizeof text, "%ld bytes after the stated tracks", static_cast<long>(size_ - pos_));
      problem(false, text);
    }
    s_.complete_ = true;
    return 1;
  }

private:
  // ---- reports and byte readers, as the reader's ----

  void problem(bool error, const char* text) { s_.problems_.push_back(SmfProblem{error, curtrack_, tick_, text}); }
  void endofdata() {
    problem(true, "unexpected end of file");
    stopped_ = true;
  }
  int32_t room(int32_t at) const { return at >= size_ ? 0 : std::min(window, size_ - at); }
  // Hands out a pointer into the data and moves pos_ past the n bytes, or returns null and leaves
  // pos_ where it was.
  const uint8_t* readbytes(int32_t n) {
    if (static_cast<int64_t>(pos_) + n <= size_) {
      const uint8_t* p = d_ + pos_;
      pos_ += n;
      return p;
    }
    if (n > 0) endofdata();
    return nullptr;
  }
  int16_t readbyte() {
    const uint8_t* p = readbytes(1);
    return p ? p[0] : -1;
  }
  // Most significant byte first: 01 E0 gives 480. A failed read gives 0, which can also be a real
  // value, so callers look at stopped_ or refuse 0.
  uint32_t readnumber(int32_t n) {
    const uint8_t* p = readbytes(n);
    uint32_t v = 0;
    if (p != nullptr)
      for (int32_t i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
  }
  // Seven bits per byte, the top bit saying that more follow: 81 48 gives 1 * 128 + 72 = 200. It
  // stops after four bytes whatever the fourth says, so the result is at most 0x0FFFFFFF and fits
  // an int32_t.
  uint32_t readvarlen() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      int16_t byte = readbyte();
      if (byte < 0) {
        endofdata();
        return 0;
      }
      value = value << 7 | (byte & 0x7F);
      if (byte < 0x80) break;
    }
    return value;
  }

  // ---- header and tracks ----

  // The tag within the first two windows, as the reader searches them.
  int32_t findheader() const {
    // The last start tried is 2045 - 4 = 2041. With fewer than four bytes last is negative and
    // nothing is compared.
    int32_t last = std::min<int32_t>(size_, 2 * window - 3) - 4;
    for (int32_t i = 0; i <= last; ++i)
      if (std::memcmp(d_ + i, "MThd", 4) == 0) return i;
    return -1;
  }

  bool readheader() {
    int32_t at = findheader();
    if (at < 0) {
      problem(true, "missing midi header MThd");
      return false;
    }
    pos_ = at + 4;
    uint32_t length = readnumber(4);
    int32_t chunkstart = pos_ - 8;
    // Also catches a length that could not be read, which comes back as 0.
    if (length < 6) {
      problem(true, "illegal midi header");
      return false;
    }
    int16_t format = static_cast<int16_t>(readnumber(2));
    if (format < 0 || format > 2) {
      problem(true, "invalid midi version");
      return false;
    }
    s_.format_ = format;
    s_.ntracks_ = static_cast<int16_t>(readnumber(2));
    s_.division_ = static_cast<int16_t>(readnumber(2));
    // Set before the stopped_ test below, so a header cut short after its length counts as found
    // although loading ends.
    s_.found_ = true;
    // Microseconds per beat until a tempo event says otherwise. readtrack does not reset it, so a
    // tempo from one track is still in force when the next is read.
    tempo_ = 500000;
    // walk takes tempo_ / divisor_ as whole milliseconds per tick: at 480 ticks per beat 500000 /
    // 480000 is 1, and a delta of 3600000 ticks makes an hour. A negative division turns into an
    // unsigned value above any three-byte tempo, so the quotient is 0 and that test is not met.
    divisor_ = static_cast<uint32_t>(static_cast<int32_t>(s_.division_) * 1000);
    if (format == 0 && s_.ntracks_ > 1) problem(false, "wrong midi type");
    // Goes by the stated length, so a header of more than six data bytes does not shift the first
    // track.
    pos_ = offsetpos(chunkstart, static_cast<int64_t>(length) + 8);
    return !stopped_;
  }

  void reserve(SmfTrack& t, int32_t length) {
    // At most one event per two bytes (a delta and a one-byte message),
    // one per three for messages of two data bytes and one per four for
    // meta events; reservations that are not used take no memory.
    size_t bytes = static_cast<size_t>(std::max(0, std::min(length, size_ - pos_)));
    size_t three = bytes / 3 + 1, two = bytes / 2 + 1, four = bytes / 4 + 1;
    SmfNoteColumns& n = t.notes;
    reserveall(three, n.starttick, n.endtick, n.startorder, n.endorder, n.channel, n.key, n.velocity, n.offvelocity);
    for (SmfChannelColumns* c : {&t.offs, &t.controls, &t.keypressures}) {
      c->reserve(three);
      reserveall(three, c->channel, c->first, c->second);
    }
    for (SmfChannelColumns* c : {&t.programs, &t.pressures}) {
      c->reserve(two);
      reserveall(two, c->channel, c->first);
    }
    t.bends.reserve(three);
    reserveall(three, t.bends.channel, t.bends.value);
    for (SmfByteColumns* c : {&t.texts, &t.metas, &t.sysex, &t.systems}) {
      size_t rows = c == &t.systems ? two : c == &t.sysex ? three : four;
      c->reserve(rows);
      reserveall(rows, c->kind, c->offset, c->length);
    }
    t.bytes.reserve(bytes);
  }

  bool readtrack(int16_t n) {
    tick_ = 0;
    running_ = -1;
    if (readnumber(4) != 0x4D54726B) {  // "MTrk"
      problem(true, "missing midi track MTrk");
      return false;
    }
    uint32_t length = readnumber(4);
    if (stopped_) return false;
    s_.tracks_.emplace_back();
    t_ = &s_.tracks_.back();
    t_->number = n;
    t_->length = length;
    order_ = 0;
    lastnotetick_ = 0;
    reserve(*t_, static_cast<int32_t>(std::min<uint32_t>(length, INT32_MAX)));
    // trueend stays uncut in 64 bits and governs the loop; end_ is cut to int32_t for comparing
    // with pos_.
    int64_t trueend = static_cast<int64_t>(pos_) + length;
    end_ = offsetpos(pos_, length);
    bool walked = walk(trueend);
    // Runs after a failed walk too, so a track broken off midway still has its sounding notes
    // ended. It must come before the next track, because the pairer's ids are row numbers in this
    // one. order_ is one past the last event here and so names no place in the file.
    endnotes(lastnotetick_, order_);
    t_->events = order_;
    t_->endtick = tick_;
    if (!walked) return false;
    t_->complete = true;
    // When the last event ran past the stated end this steps back, and the next tag is expected at
    // the stated end.
    pos_ = end_;
    return true;
  }

  // Inlined whole: the calls per event are most of the loop's cost.
  __attribute__((flatten)) bool walk(int64_t trueend) {
    while (pos_ < trueend) {
      if (readcommonevent()) continue;
      uint32_t delta;
      if (pos_ < size_ && d_[pos_] < 0x80) delta = d_[pos_++];
      else delta = readvarlen();
      bool pause = delta >= largedelta;
      // Reported before tick_ moves, so the report carries the tick where the pause begins.
      if (pause) problem(false, "Unrealistic large pause found");
      if (stopped_) return false;
      tick_ += delta;
      // The reader's millisecond clock calls a pause of about an hour at
      // the tempo in force one too.
      if (!pause && delta >= 1000 && divisor_ != 0 && (delta / 1000) * (tempo_ / divisor_) >= 3600)
        problem(false, "Unrealistic large pause found");
      // A tempo event cut off by the end of the data returns true with stopped_ set, so both are
      // tested.
      if (!readevent() || stopped_) return false;
    }
    return true;
  }

  // ---- events ----

  // The common event in one go: a one-byte delta (too short for a pause)
  // and a channel message, in running status or after its status byte,
  // whose bytes are all inside the track and the file. Read as the
  // general way below reads it; false, with nothing read, for any other.
  bool readcommonevent() {
    int64_t limit = std::min(end_, size_);
    int64_t at = pos_;
    // Asks for three bytes before the limit; a two-byte event ending exactly there is left to the
    // general way.
    if (at + 2 >= limit) return false;
    uint8_t delta = d_[at];
    uint8_t next = d_[at + 1];
    if (delta >= 0x80) return false;
    int16_t status;
    if (next < 0x80) {
      if (running_ < 0) return false;
      status = running_;
      // In running status next is already the first data byte, so just the delta is skipped.
      at += 1;
    } else {
      if (next >= 0xF0) return false;
      status = next;
      at += 2;
    }
    // Holds for 0xC0 to 0xDF, program and channel pressure, which have one data byte: 0xD3 & 0xE0
    // is 0xC0, but 0xE3 & 0xE0 is 0xE0.
    int32_t size = (status & 0xE0) == 0xC0 ? 1 : 2;
    if (at + size > limit) return false;
    tick_ += delta;
    // Must be set before channelmessage, since readcontrol looks at the bytes from pos_ on.
    pos_ = static_cast<int32_t>(at + size);
    running_ = status;
    channelmessage(status, d_[at], size == 2 ? d_[at + 1] : 0);
    // The message itself ends by end_, but readcontrol may take eight bytes more, bounded by the
    // file and not by the track.
    if (pos_ > end_) runspast();
    return true;
  }

  bool readevent() {
    int16_t status;
    // A data byte here is left unread for readchannelmessage. Meta, system-exclusive and system
    // events do not touch running_, so a message after one of them can still leave out its status.
    if (pos_ < size_ && d_[pos_] < 0x80 && running_ >= 0) {
      status = running_;
    } else {
      status = readbyte();
      if (status < 0) return false;
    }
    bool delivered = status >= 0x80 && status < 0xF0 ? readchannelmessage(status) : readotherevent(status);
    if (!delivered) return false;
    if (pos_ > end_) runspast();
    return true;
  }

  __attribute__((noinline, cold)) void runspast() {
    char text[48];
    std::snprintf(text, sizeof text, "event runs past end of track %d", static_cast<int>(curtrack_));
    problem(false, text);
  }

  bool readchannelmessage(int16_t status) {
    int32_t size = (status & 0xE0) == 0xC0 ? 1 : 2;
    const uint8_t* p = readbytes(size);
    if (p == nullptr) return false;
    running_ = status;
    channelmessage(status, p[0], size == 2 ? p[1] : 0);
    return true;
  }

  void channelmessage(int16_t status, uint8_t first, uint8_t second) {
    uint8_t channel = status & 0x0F;
    switch (status & 0xF0) {
      case 0x80:
      case 0x90:
        if (first >= 0x80) problem(false, "invalid note value used");
        if (second >= 0x80) problem(false, "invalid note velocity used");
        // A note-on with velocity 0 ends a note and leaves 0 as its release velocity.
        if ((status & 0xF0) == 0x80 || second == 0) noteoff(channel, first, second);
        else noteon(channel, first, second);
        break;
      case 0xA0:
        add(t_->keypressures, channel, first, second);
        break;
      case 0xB0:
        if (second >= 0x80) problem(false, "invalid control value used");
        readcontrol(status, first, second);
        break;
      case 0xC0:
        if (first >= 0x80) problem(false, "invalid program used");
        add(t_->programs, channel, first, 0);
        break;
      case 0xD0:
        add(t_->pressures, channel, first, 0);
        break;
      default: {
        SmfBendColumns& b = t_->bends;
        stamp(b);
        b.channel.push_back(channel);
        // Low seven bits first: 00 40 gives 128 * 64 = 8192. Data bytes above 127 are not masked,
        // and the largest sum, 255 + 128 * 255 = 32895, still fits.
        b.value.push_back(static_cast<uint16_t>(first + 128 * second));
        break;
      }
    }
  }

  // The pitch-bend-range sequence (controllers 101, 100 and 6, each with
  // its status byte, zero deltas between) is read as one, as the reader
  // reads it, and kept as its three control changes.
  void readcontrol(int16_t status, uint8_t controller, uint8_t value) {
    uint8_t channel = status & 0x0F;
    // On channel 0 the bytes 00 B0 64 00 00 B0 06 02 after the first message give the rows 101/0,
    // 100/0 and 6/2 at one tick. On a mismatch nothing more is taken, and the bytes are read as
    // ordinary events.
    if (controller == 101 && value == 0 && static_cast<int64_t>(pos_) + 8 <= size_) {
      const uint8_t* p = d_ + pos_;
      if (p[0] == 0x00 && p[1] == status && p[2] == 100 && p[3] == 0x00 && p[4] == 0x00 && p[5] == status &&
          p[6] == 6) {
        pos_ += 8;
        add(t_->controls, channel, 101, 0);
        add(t_->controls, channel, 100, 0);
        add(t_->controls, channel, 6, p[7]);
        return;
      }
    }
    add(t_->controls, channel, controller, value);
  }

  void noteon(uint8_t channel, uint8_t key, uint8_t velocity) {
    SmfNoteColumns& n = t_->notes;
    uint32_t row = static_cast<uint32_t>(n.starttick.size());
    uint32_t order = order_++;
    n.starttick.push_back(tick_);
    n.startorder.push_back(order);
    n.channel.push_back(channel);
    n.key.push_back(key);
    n.velocity.push_back(velocity);
    // Until something ends it, the note ends where it starts, with -1 for no note-off; all columns
    // thus keep one length.
    n.endtick.push_back(tick_);
    n.endorder.push_back(order);
    n.offvelocity.push_back(-1);
    SmfNotePairer::Sounding before;
    // A note the pairer hands back ends at this tick and shares the new note's order, since no
    // event of its own ended it.
    if (pairer_.noteon(channel, key, SmfNotePairer::Sounding{tick_, row, velocity}, &before))
      endnote(before.id, tick_, order, -1);
    lastnotetick_ = tick_;
  }

  void noteoff(uint8_t channel, uint8_t key, uint8_t velocity) {
    SmfNotePairer::Sounding ended;
    // Either branch uses up one order, here or in stamp. A note-off that matches no note is kept
    // as a row of offs.
    if (pairer_.noteoff(channel, key, &ended)) endnote(ended.id, tick_, order_++, velocity);
    else add(t_->offs, channel, key, velocity);
    lastnotetick_ = tick_;
  }

  void endnote(uint32_t row, uint32_t tick, uint32_t order, int16_t offvelocity) {
    SmfNoteColumns& n = t_->notes;
    n.endtick[row] = tick;
    n.endorder[row] = order;
    n.offvelocity[row] = offvelocity;
  }

  void endnotes(uint32_t tick, uint32_t order) {
    // The larger tick is taken so that no note ends before it starts.
    pairer_.endall(
        [&](int16_t, int16_t, const SmfNotePairer::Sounding& s) { endnote(s.id, std::max(tick, s.tick), order, -1); });
  }

  // Call once per row, before or after its other columns: each call uses up one place in the file
  // order.
  void stamp(SmfColumns& c) {
    c.tick.push_back(tick_);
    c.order.push_back(order_++);
  }
  void add(SmfChannelColumns& c, uint8_t channel, uint8_t first, uint8_t second) {
    stamp(c);
    c.channel.push_back(channel);
    c.first.push_back(first);
    c.second.push_back(second);
  }
  void add(SmfByteColumns& c, uint8_t kind, int32_t from, int32_t length) {
    stamp(c);
    c.kind.push_back(kind);
    // Taken before the insert, so it is where the new bytes will begin: with 10 bytes held, a text
    // of 5 gets offset 10 and the next event 15.
    c.offset.push_back(static_cast<uint32_t>(t_->bytes.size()));
    c.length.push_back(static_cast<uint32_t>(length));
    t_->bytes.insert(t_->bytes.end(), d_ + from, d_ + from + length);
  }

  bool readotherevent(int16_t status) {
    // A data byte gets here when the track has no running status yet.
    if (status < 0x80) return badstatus("illegal midi command %02X", status);
    if (status == 0xF0 || status == 0xF7) return readsysex(static_cast<uint8_t>(status));
    if (status == 0xFF) return readmeta();
    if (status == 0xF1 || status == 0xF4 || status == 0xF5 || status == 0xF9 || status == 0xFD)
      return badstatus("unexpected command byte %02X", status);
    int32_t size = status == 0xF2 ? 2 : status == 0xF3 ? 1 : 0;
    int32_t from = pos_;
    if (size > 0 && readbytes(size) == nullptr) return false;
    add(t_->systems, static_cast<uint8_t>(status), from, size);
    return true;
  }

  bool badstatus(const char* format, int16_t status) {
    char text[48];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(status));
    problem(true, text);
    return false;
  }

  bool readsysex(uint8_t status) {
    // measuresysex also moves pos_ to the first data byte. Its 0 can stand for failure, because a
    // length field of 0 never has F7 at its stated end.
    int32_t length = measuresysex(end_ - pos_);
    if (length == 0) {
      problem(true, "end of sysex not found");
      return false;
    }
    add(t_->sysex, status, pos_, length);
    pos_ += length;
    return true;
  }

  // The extent of a system-exclusive event from the first byte after its
  // status: a length field of one to four bytes is believed when the byte
  // where it says the data end is F7; otherwise the data run to the first
  // F7. The reader looks for the field within one window.
  int32_t measuresysex(int32_t max) {
    int32_t save = pos_;
    int32_t n = std::max<int32_t>(0, std::min<int32_t>(room(pos_), max));
    const uint8_t* p = d_ + pos_;
    int32_t length = 0;
    int32_t size = 0;
    if (n >= 1 && p[0] < 0x80) {
      length = p[0];
      size = 1;
      // 05 7E 7F 09 01 F7 states 5, and p[5] is F7, so the data are the five bytes after the
      // field.
      if (n >= length + 1 && p[length] == 0xF7) {
        pos_ += 1;
        return length;
      }
    } else if (n >= 2 && p[1] < 0x80) {
      length = (p[0] & 0x7F) * 128 + p[1];
      size = 2;
      if (n >= length + 2 && p[length + 1] == 0xF7) {
        pos_ += 2;
        return length;
      }
    } else if (n >= 3 && p[1] >= 0x80 && p[2] < 0x80) {
      length = (p[0] & 0x7F) * 16384 + (p[1] & 0x7F) * 128 + p[2];
      size = 3;
    } else if (n >= 4 && p[1] >= 0x80 && p[2] >= 0x80 && p[3] < 0x80) {
      length = (p[0] & 0x7F) * 2097152 + (p[1] & 0x7F) * 16384 + (p[2] & 0x7F) * 128 + p[3];
      size = 4;
    }
    // Reached by three- and four-byte fields, and by shorter ones not confirmed within n bytes.
    // The last data byte is looked up in the whole file, once it is known to lie inside it.
    if (size > 0 && length <= max) {
      int32_t last = offsetpos(save, size + length - 1);
      if (last < size_ && d_[last] == 0xF7) {
        pos_ = save + size;
        return length;
      }
    }
    // The scan for the first F7 reports the end of the data when it gets there first.
    int32_t left = size_ - save;
    int32_t span = std::min(max, left);
    const void* f7 = span > 0 ? std::memchr(d_ + save, 0xF7, static_cast<size_t>(span)) : nullptr;
    // pos_ has not moved, so the data start right after the status and the count takes in the F7.
    if (f7 != nullptr) return static_cast<int32_t>(static_cast<const uint8_t*>(f7) - (d_ + save)) + 1;
    if (max > left) endofdata();
    return 0;
  }

  bool readmeta() {
    int16_t type = readbyte();
    if (type < 0) return false;
    uint32_t length = readvarlen();
    if (stopped_) return false;
    int32_t start = pos_;
    int32_t len = static_cast<int32_t>(length);
    if (static_cast<int64_t>(start) + len > size_) {
      endofdata();
      return false;
    }
    uint8_t kind = static_cast<uint8_t>(type);
    // 1024 bytes are still decoded if that many fit; with 1025 even a tempo or end-of-track type
    // becomes a plain row.
    if (room(start) < len) {
      // Too long for the reader's window: not decoded, kept whole.
      add(kind >= 0x01 && kind <= 0x0F ? t_->texts : t_->metas, kind, start, len);
    } else {
      decodemeta(kind, start, len);
    }
    // Set from the stated length, whatever decodemeta read: a tempo moves pos_ by three bytes on
    // its own.
    pos_ = offsetpos(start, len);
    return true;
  }

  void decodemeta(uint8_t type, int32_t start, int32_t len) {
    const uint8_t* p = d_ + start;
    if (type >= 0x01 && type <= 0x0F) {
      add(t_->texts, type, start, len);
    } else if (type == 0x2F) {
      endoftrack(start);
    } else if (type == 0x51) {
      // three bytes, whatever the stated length
      tempo_ = readnumber(3);
      stamp(t_->tempos);
      t_->tempos.msperbeat.push_back(tempo_);
    } else if (type == 0x58 && len == 4) {
      SmfTimesigColumns& c = t_->timesigs;
      stamp(c);
      c.numerator.push_back(p[0]);
      c.exponent.push_back(p[1]);
      c.clocks.push_back(p[2]);
      c.notated32nds.push_back(p[3]);
    } else if (type == 0x59 && len == 2 && static_cast<int8_t>(p[0]) >= -7 && static_cast<int8_t>(p[0]) <= 7 &&
               p[1] <= 1) {
      SmfKeysigColumns& c = t_->keysigs;
      stamp(c);
      // The byte is signed: FD is -3, three flats.
      c.sharps.push_back(static_cast<int8_t>(p[0]));
      c.minor.push_back(p[1]);
    } else {
      add(t_->metas, type, start, len);
    }
  }

  void endoftrack(int32_t start) {
    // Just a report: walk goes on reading events up to the stated end.
    if (start < end_) {
      char text[64];
      std::snprintf(text, sizeof text, "%ld bytes garbage at end of track %d", static_cast<long>(end_ - start),
                    static_cast<int>(curtrack_));
      problem(false, text);
    }
    // Kept before stamp advances order_, so the notes still sounding end with the order of the end
    // event itself.
    uint32_t order = order_;
    stamp(t_->ends);
    endnotes(tick_, order);
    lastnotetick_ = tick_;
  }

  SmfScore& s_;
  const uint8_t* d_;
  int32_t size_;
  int32_t pos_ = 0;
  int32_t end_ = 0;
  bool stopped_ = false;
  int16_t curtrack_ = 0;
  int16_t running_ = -1;
  uint32_t tick_ = 0;
  uint32_t tempo_ = 0;
  uint32_t divisor_ = 0;
  uint32_t order_ = 0;
  // Where notes left sounding end when the track breaks off or has no end event; later events of
  // other kinds do not lengthen them.
  uint32_t lastnotetick_ = 0;
  SmfTrack* t_ = nullptr;
  SmfNotePairer pairer_;
};

int SmfScore::load(const uint8_t* data, size_t size) {
  clear();
  // The map is built after a failed load too, from the tracks read so far.
  int ok = SmfScoreLoader(*this, data, size).load(size);
  buildmap();
  return ok;
}

}  // namespace notaflux
