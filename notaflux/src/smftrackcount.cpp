// The header's track count against the track chunks of the file: one rule
// and one text for every program that reads a file.
#include <notaflux/smftrackcount.h>

#include <cstring>

#include <notaflux/smfreader.h>

namespace notaflux {

namespace {

// Reads the header as the reader does, without a word: the reading proper
// reports what is wrong with it.
class QuietReader : public SmfReader {
public:
  void error(const char*) override {}
  void warning(const char*) override {}
};

const int32_t mostreadable = 32767;  // ntracks_ is signed 16-bit

uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

// A chunk's type is four printable ASCII characters.
bool ischunktag(const uint8_t* p) {
  for (int i = 0; i < 4; ++i)
    if (p[i] < 0x20 || p[i] > 0x7E) return false;
  return true;
}

// Counts the track chunks from the reader's position, where the reader
// would look for track 1, chunk by chunk as the reader moves on.
void walkchunks(SmfReader& r, SmfTrackCount* count) {
  const int64_t length = r.midilength();
  int64_t pos = r.readpos_;
  while (pos + 8 <= length) {
    r.seek(static_cast<int32_t>(pos));
    const uint8_t* head = r.peek(8);
    if (head == nullptr || !ischunktag(head)) break;
    if (std::memcmp(head, "MTrk", 4) == 0) ++count->found;
    else ++count->others;
    pos += 8 + static_cast<int64_t>(be32(head + 4));
  }
  count->wholechain = pos == length;
}

std::string chunks(int32_t n) { return std::to_string(n) + (n == 1 ? " track chunk" : " track chunks"); }

// What the reader leaves unread, or "" when the count agrees.
std::string problemtext(const SmfTrackCount& c) {
  const std::string stated = "the header's track count " + std::to_string(c.stated);
  if (c.stated > mostreadable) {
    if (c.found == 0) return stated + " is more than can be read (32767), and the file holds no track chunk";
    return stated + " is more than can be read (32767): the file's " + chunks(c.found) +
           (c.found == 1 ? " is" : " are") + " not read";
  }
  const std::string against = stated + " does not match the file's " + chunks(c.found) + ": ";
  if (c.found > c.stated) {
    const int32_t unread = c.found - c.stated;
    if (c.stated == 0) return against + "no track is read";
    return against +
           (unread == 1 ? std::string("the last is not read") : "the last " + std::to_string(unread) + " are not read");
  }
  if (c.found < c.stated && c.wholechain && c.others == 0)
    return against + "track " + std::to_string(c.found + 1) + " is missing";
  return std::string();
}

}  // namespace

SmfTrackCount checktrackcount(FILE* file, int16_t mode) {
  SmfTrackCount count;
  if (file == nullptr) return count;
  QuietReader reader;
  reader.open(nullptr, file, mode);
  if (!reader.readheader()) return count;
  count.headerread = true;
  count.stated = static_cast<uint16_t>(reader.ntracks_);
  walkchunks(reader, &count);
  count.problem = problemtext(count);
  return count;
}

}  // namespace notaflux
