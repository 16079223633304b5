#include "smfbuild_csv.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// How a record's values become bytes.
enum class Shape : uint8_t {
  header,      // format, nTracks, division
  starttrack,  // none
  endtrack,    // none: the track's end-of-track event at its Time
  endoffile,   // none
  channel,     // Channel and the data bytes of the status `code`
  meta,        // the values as the data of meta type `code`, each in its width
  text,        // a text, the data of meta type `code`
  keysig,      // Key and "major" or "minor"
  sized,       // [Type,] Length and Length bytes: meta type `code`, or F0/F7 when code is 0xF0/0xF7
  system       // a one-byte system message, as smfdump --csv writes it: "F8x"
};

struct Value {
  const char* name;
  int64_t low;
  int64_t high;
  uint8_t width;  // bytes in a meta event's data; 0 for a 14-bit value in two 7-bit bytes
};

struct CsvForm {
  const char* name;
  Shape shape;
  int16_t code;  // the status, meta type or -1 for a meta type given by the record
  Value values[5];
};

constexpr Value channelvalue{"Channel", 0, 15, 1};
constexpr Value data7(const char* name) { return Value{name, 0, 127, 1}; }
constexpr Value byte(const char* name) { return Value{name, 0, 255, 1}; }

const CsvForm forms[] = {
    {"Header", Shape::header, 0, {{"format", 0, 2, 2}, {"nTracks", 0, 65535, 2}, {"division", -32768, 65535, 2}}},
    {"Start_track", Shape::starttrack, 0, {}},
    {"End_track", Shape::endtrack, 0, {}},
    {"End_of_file", Shape::endoffile, 0, {}},
    {"Note_off_c", Shape::channel, 0x80, {channelvalue, data7("Note"), data7("Velocity")}},
    {"Note_on_c", Shape::channel, 0x90, {channelvalue, data7("Note"), data7("Velocity")}},
    {"Poly_aftertouch_c", Shape::channel, 0xA0, {channelvalue, data7("Note"), data7("Value")}},
    {"Control_c", Shape::channel, 0xB0, {channelvalue, data7("Control_num"), data7("Value")}},
    {"Program_c", Shape::channel, 0xC0, {channelvalue, data7("Program_num")}},
    {"Channel_aftertouch_c", Shape::channel, 0xD0, {channelvalue, data7("Value")}},
    {"Pitch_bend_c", Shape::channel, 0xE0, {channelvalue, {"Value", 0, 16383, 0}}},
    {"Sequence_number", Shape::meta, 0x00, {{"Number", 0, 65535, 2}}},
    {"Text_t", Shape::text, 0x01, {}},
    {"Copyright_t", Shape::text, 0x02, {}},
    {"Title_t", Shape::text, 0x03, {}},
    {"Instrument_name_t", Shape::text, 0x04, {}},
    {"Lyric_t", Shape::text, 0x05, {}},
    {"Marker_t", Shape::text, 0x06, {}},
    {"Cue_point_t", Shape::text, 0x07, {}},
    {"Channel_prefix", Shape::meta, 0x20, {byte("Number")}},
    {"MIDI_port", Shape::meta, 0x21, {byte("Number")}},
    {"Tempo", Shape::meta, 0x51, {{"Number", 0, 0xFFFFFF, 3}}},
    {"SMPTE_offset",
     Shape::meta,
     0x54,
     {byte("Hour"), byte("Minute"), byte("Second"), byte("Frame"), byte("FracFrame")}},
    {"Time_signature", Shape::meta, 0x58, {byte("Num"), byte("Denom"), byte("Click"), byte("NotesQ")}},
    {"Key_signature", Shape::keysig, 0x59, {{"Key", -128, 127, 1}}},
    {"Sequencer_specific", Shape::sized, 0x7F, {}},
    {"Unknown_meta_event", Shape::sized, -1, {byte("Type")}},
    {"System_exclusive", Shape::sized, 0xF0, {}},
    {"System_exclusive_packet", Shape::sized, 0xF7, {}},
    {"Unknown_event", Shape::system, 0, {}},
};

// The largest Length that a variable-length quantity holds.
constexpr int64_t largestlength = 0x0FFFFFFF;

bool sameletters(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Most records are of the type of the record before.
const CsvForm* findform(const std::string& name) {
  static const CsvForm* last = &forms[0];
  if (sameletters(name, last->name)) return last;
  for (const CsvForm& f : forms) {
    if (sameletters(name, f.name)) return last = &f;
  }
  return nullptr;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// A whole number in decimal, blanks around it allowed.
bool wholenumber(const std::string& text, int64_t* value) {
  size_t i = 0, n = text.size();
  while (i < n && blank(text[i])) ++i;
  while (n > i && blank(text[n - 1])) --n;
  bool negative = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == n || n - i > 18) return false;
  int64_t v = 0;
  for (; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = negative ? -v : v;
  return true;
}

void puthex(std::string* out, unsigned value) {
  static const char digits[] = "0123456789ABCDEF";
  out->push_back(digits[value >> 4 & 15]);
  out->push_back(digits[value & 15]);
}

// The record's members, written into slots that are reused record by record.
class Members {
public:
  explicit Members(JsonRecord* r) : r_(r) { r_->count = 0; }

  void number(const char* key, int64_t value) {
    JsonMember& m = slot(key);
    m.kind = JsonMember::number;
    m.whole = true;
    m.value = value;
    m.text = std::to_string(value);
  }
  // A string member, whose text the caller then fills.
  std::string& string(const char* key) {
    JsonMember& m = slot(key);
    m.kind = JsonMember::string;
    m.text.clear();
    return m.text;
  }

private:
  JsonMember& slot(const char* key) {
    if (r_->count == r_->slots.size()) r_->slots.emplace_back();
    JsonMember& m = r_->slots[r_->count++];
    m.key = key;
    return m;
  }
  JsonRecord* r_;
};

}  // namespace

CsvStream::CsvStream(FILE* in) : in_(in), buffer_(1 << 16) {}

bool CsvStream::fail(const std::string& what) {
  if (why_.empty()) why_ = what;
  return false;
}

// The next line into text_, without its line end; false at the end of the
// input. line_ is then the line's number.
bool CsvStream::readline() {
  text_.clear();
  bool any = false;
  for (;;) {
    if (pos_ == fill_) {
      if (ended_) break;
      fill_ = std::fread(buffer_.data(), 1, buffer_.size(), in_);
      pos_ = 0;
      if (fill_ == 0) {
        ended_ = true;
        if (std::ferror(in_)) return fail(std::string("read error: ") + std::strerror(errno));
        break;
      }
    }
    any = true;
    const char* start = buffer_.data() + pos_;
    const void* end = std::memchr(start, '\n', fill_ - pos_);
    if (end == nullptr) {
      text_.append(start, fill_ - pos_);
      pos_ = fill_;
      continue;
    }
    size_t n = static_cast<size_t>(static_cast<const char*>(end) - start);
    text_.append(start, n);
    pos_ += n + 1;
    ++line_;
    if (!text_.empty() && text_.back() == '\r') text_.pop_back();
    return true;
  }
  if (!any) {
    // at the end, the line the reader stands on: the one after the last line end
    ++line_;
    return false;
  }
  ++line_;  // a last line without its line end
  if (!text_.empty() && text_.back() == '\r') text_.pop_back();
  return true;
}

// A text in quotes from *at (its opening quote) up to the field's end.
bool CsvStream::quoted(size_t* at, std::string* out) {
  const std::string& t = text_;
  size_t i = *at + 1;
  for (;;) {
    if (i >= t.size()) return fail("invalid CSV: a text's closing quote is missing");
    char c = t[i];
    if (c == '"') {
      if (i + 1 < t.size() && t[i + 1] == '"') {
        out->push_back('"');
        i += 2;
        continue;
      }
      ++i;
      break;
    }
    if (c != '\\') {
      out->push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < t.size() && t[i + 1] == '\\') {
      out->push_back('\\');
      i += 2;
      continue;
    }
    unsigned value = 0;
    size_t k = i + 1;
    while (k < t.size() && k < i + 4 && t[k] >= '0' && t[k] <= '7')
      value = value * 8 + static_cast<unsigned>(t[k++] - '0');
    if (k == i + 1) return fail("invalid CSV: a backslash in a text is \\\\ or \\ and octal digits");
    if (value > 0xFF) return fail("invalid CSV: the octal escape \\" + t.substr(i + 1, 3) + " is more than a byte");
    out->push_back(static_cast<char>(value));
    i = k;
  }
  while (i < t.size() && blank(t[i])) ++i;
  if (i < t.size() && t[i] != ',') return fail("invalid CSV: text after a closing quote");
  *at = i;
  return true;
}

// The line's fields into fields_, a text in quotes decoded.
bool CsvStream::splitfields() {
  fields_.clear();
  quotedfield_.clear();
  size_t i = 0;
  const std::string& t = text_;
  for (;;) {
    while (i < t.size() && blank(t[i])) ++i;
    fields_.emplace_back();
    std::string& field = fields_.back();
    bool inquotes = i < t.size() && t[i] == '"';
    quotedfield_.push_back(inquotes);
    if (inquotes) {
      if (!quoted(&i, &field)) return false;
    } else {
      size_t end = t.find(',', i);
      if (end == std::string::npos) end = t.size();
      size_t last = end;
      while (last > i && blank(t[last - 1])) --last;
      field.assign(t, i, last - i);
      i = end;
    }
    if (i >= t.size()) return true;
    ++i;  // the comma
  }
}

bool CsvStream::next(JsonRecord* r) {
  while (!failed()) {
    if (!readline()) return false;
    if (!begun_) {
      begun_ = true;
      if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) text_.erase(0, 3);
    }
    size_t first = 0;
    while (first < text_.size() && (blank(text_[first]) || text_[first] == '\r')) ++first;
    if (first == text_.size() || text_[first] == '#' || text_[first] == ';') continue;
    if (endoffile_ != 0) return fail("a record after End_of_file (LINE " + std::to_string(endoffile_) + ")");
    r->line = line_;
    if (!splitfields()) return false;
    if (!record(r)) return false;
    if (r->count > 0) return true;
  }
  return false;
}

// The fields of the line into the event record that smfbuild's listing
// would hold; a record of no members (End_of_file) is passed over.
bool CsvStream::record(JsonRecord* r) {
  Members m(r);
  if (fields_.size() < 3) return fail("invalid CSV: a record is Track, Time, Type and the type's values");
  const CsvForm* form = findform(fields_[2]);
  if (form == nullptr) return fail("unknown record type \"" + fields_[2] + "\"");
  const std::string_view name = form->name;
  size_t count = 0;  // the values that follow Type
  while (count < 5 && form->values[count].name != nullptr) ++count;
  size_t want = 3 + count;
  if (form->shape == Shape::text || form->shape == Shape::keysig || form->shape == Shape::system) ++want;
  const bool sized = form->shape == Shape::sized;
  if (sized) ++want;  // the Length, then as many bytes
  if (fields_.size() < want || (!sized && fields_.size() > want)) {
    return fail(std::string(name) + ": " + std::to_string(want) + (sized ? " or more" : "") + " fields, not " +
                std::to_string(fields_.size()));
  }

  auto wholefield = [&](size_t i, const char* what, int64_t low, int64_t high, int64_t* value) {
    if (!wholenumber(fields_[i], value)) return fail(std::string(name) + ": " + what + " must be a whole number");
    if (*value < low || *value > high) {
      return fail(std::string(name) + ": " + what + " " + std::to_string(*value) + " is out of range " +
                  std::to_string(low) + ".." + std::to_string(high));
    }
    return true;
  };

  int64_t track = 0, tick = 0;
  if (form->shape == Shape::endoffile) {
    endoffile_ = r->line;
    return true;
  }
  if (form->shape != Shape::header) {
    if (!wholefield(0, "Track", 1, 32767, &track) || !wholefield(1, "Time", 0, UINT32_MAX, &tick)) return false;
  }
  int64_t values[5] = {};
  for (size_t k = 0; k < count; ++k) {
    const Value& v = form->values[k];
    if (!wholefield(3 + k, v.name, v.low, v.high, &values[k])) return false;
  }

  switch (form->shape) {
    case Shape::header:
      m.number("format", values[0]);
      m.number("ntracks", values[1]);
      m.number("division", values[2]);
      m.string("event") = "header";
      return true;
    case Shape::starttrack:
      m.number("track", track);
      m.string("event") = "track";
      return true;
    default: break;
  }
  m.number("track", track);
  m.number("tick", tick);
  switch (form->shape) {
    case Shape::endtrack: m.string("event") = "endoftrack"; return true;
    case Shape::channel: {
      m.string("event") = "event";
      m.number("status", form->code | values[0]);
      std::string& data = m.string("data");
      for (size_t k = 1; k < count; ++k) {
        if (form->values[k].width == 0) {
          puthex(&data, static_cast<unsigned>(values[k] & 0x7F));
          puthex(&data, static_cast<unsigned>(values[k] >> 7));
        } else {
          puthex(&data, static_cast<unsigned>(values[k]));
        }
      }
      return true;
    }
    case Shape::meta: {
      m.string("event") = "meta";
      m.number("type", form->code);
      std::string& data = m.string("data");
      for (size_t k = 0; k < count; ++k) {
        for (int b = form->values[k].width - 1; b >= 0; --b) puthex(&data, static_cast<unsigned>(values[k] >> (8 * b)));
      }
      return true;
    }
    case Shape::text: {
      m.string("event") = "meta";
      m.number("type", form->code);
      std::string& data = m.string("data");
      data.reserve(fields_[3].size() * 2);
      for (char c : fields_[3]) puthex(&data, static_cast<uint8_t>(c));
      return true;
    }
    case Shape::keysig: {
      const std::string& mode = fields_[4];
      bool minor = sameletters(mode, "minor");
      if (!minor && !sameletters(mode, "major"))
        return fail(std::string(name) + ": the mode must be \"major\" or \"minor\"");
      m.string("event") = "meta";
      m.number("type", form->code);
      std::string& data = m.string("data");
      puthex(&data, static_cast<unsigned>(values[0] & 0xFF));
      puthex(&data, minor ? 1 : 0);
      return true;
    }
    case Shape::system: {
      // "F8x": a status byte in hex, as smfdump --csv writes the one-byte
      // system messages (csvmidi takes none)
      const std::string& code = fields_[3];
      static const char* const known[] = {"F6", "F8", "FA", "FB", "FC", "FE"};
      int status = 0;
      for (const char* k : known) {
        if (code.size() >= 2 && code.size() <= 3 && sameletters(code.substr(0, 2), k) &&
            (code.size() == 2 || code[2] == 'x' || code[2] == 'X'))
          status = static_cast<int>(std::strtol(k, nullptr, 16));
      }
      if (status == 0)
        return fail(std::string(name) + ": \"" + code + "\" is no one-byte system message (F6, F8, FA..FC, FE)");
      m.string("event") = "event";
      m.number("status", status);
      m.string("data");
      return true;
    }
    case Shape::sized: {
      // Length, then exactly as many bytes
      const size_t at = 3 + count;
      int64_t length = 0;
      if (!wholefield(at, "Length", 0, largestlength, &length)) return false;
      const size_t given = fields_.size() - at - 1;
      if (static_cast<uint64_t>(length) != given)
        return fail(std::string(name) + ": Length " + std::to_string(length) + ", but " + std::to_string(given) +
                    " bytes follow");
      if (form->code == 0xF0 || form->code == 0xF7) {
        m.string("event") = form->code == 0xF0 ? "event" : "sysexpacket";
        if (form->code == 0xF0) m.number("status", 0xF0);
      } else {
        m.string("event") = "meta";
        m.number("type", form->code >= 0 ? form->code : values[0]);
      }
      std::string& data = m.string("data");
      data.reserve(given * 2);
      for (size_t k = at + 1; k < fields_.size(); ++k) {
        int64_t b = 0;
        if (!wholefield(k, "Data", 0, 255, &b)) return false;
        puthex(&data, static_cast<unsigned>(b));
      }
      return true;
    }
    default: return true;
  }
}
