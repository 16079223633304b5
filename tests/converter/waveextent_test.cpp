// Where the recording lies in its file: chunks that audio tools append after
// the data chunk are not read as samples, a recording cut short is read up
// to the cut with its own timing, and every other file, whatever its
// header's sizes hold, is decoded to its end as before.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <notaflux/smfevent.h>
#include <notaflux/smfreader.h>

#include "runprogram.h"
#include "encoder.h"
#include "tempfile.h"
#include "waveheader.h"
#include "writercapture.h"

namespace {

void putle(Bytes& b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) b.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(value >> (8 * i));
}

// A recording as vexolan-encode makes it of a file with notes on three
// channels, a program and a pitch bend over two seconds (ticks of 1/384 s,
// times scale): the header's
// sizes agree with its length.
Bytes recording(const RecordingFormat& f, uint32_t scale = 1, uint32_t end = 768) {
  TempDir dir;
  const std::string path = dir.file("in.mid", written([&](CapturingWriter& w) {
    w.header(0, 0, 192);  // 384 ticks a second at 500000 µs a quarter note
    w.track();
    auto at = [&](uint32_t tick) { w.time(tick * scale - w.tracktime()); };
    w.noteon(0, 60, 100);
    at(100);
    w.noteon(1, 64, 90);
    at(300);
    w.noteoff(0, 60, 0);
    at(400);
    w.noteon(2, 67, 80);
    at(450);
    w.program(3, 9);
    at(500);
    w.noteoff(1, 64, 0);
    at(600);
    w.pitchbend(4, 300);
    at(700);
    w.noteoff(2, 67, 0);
    at(end);
  }));
  MidiEncoder encoder(f);
  FILE* in = std::fopen(path.c_str(), "rb");
  FILE* out = std::tmpfile();
  EXPECT_TRUE(in && out);
  if (!in || !out) return {};
  EXPECT_TRUE(encoder.read(in, "in.mid"));
  EXPECT_TRUE(encoder.write(out));
  Bytes bytes(static_cast<size_t>(std::ftell(out)));
  std::rewind(out);
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), out), bytes.size());
  std::fclose(in);
  std::fclose(out);
  return bytes;
}

// Two seconds (1538 ticks) at 22050 8-bit mono, an odd number of bytes.
Bytes twoseconds() {
  const Bytes wav = recording({22050, 1, 8}, 1, 769);
  EXPECT_EQ(wav.size() % 2, 1u);
  return wav;
}

Bytes chunk(const std::string& tag, const std::string& body, bool pad = true) {
  Bytes b(tag.begin(), tag.end());
  b.resize(8);
  putle(b, 4, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (pad && body.size() % 2) b.push_back(0);
  return b;
}
// A chunk whose size field says size.
Bytes sized(Bytes chunk, uint32_t size) {
  putle(chunk, 4, size);
  return chunk;
}
Bytes raw(const std::string& text) { return Bytes(text.begin(), text.end()); }
// The LIST chunk that ffmpeg appends.
Bytes listinfo() { return chunk("LIST", std::string("INFOISFT\x0e\0\0\0Lavf58.76.100\0", 26)); }

// What vexolan printed and wrote.
struct Converted {
  int status = -1;
  std::string err;
  Bytes midi;
};
Converted vexolan(const Bytes& wav) {
  TempDir dir;
  dir.file("in.wav", wav);
  Outcome r = runprogram(VEXOLAN_PATH, {"in.wav", "out.mid"}, dir.dir());
  Converted run{r.status, r.err, {}};
  if (fileexists(dir.path("out.mid"))) run.midi = readfilebytes(dir.path("out.mid"));
  return run;
}

// The conversion of the whole file, every byte from offset 44 on read as a
// sample: what every file gets that no rule here applies to.
Bytes wholefile(const Bytes& wav) {
  TempDir dir;
  FILE* input = std::fopen(dir.file("in.wav", wav).c_str(), "rb");
  FILE* console = std::fopen("/dev/null", "w");
  EXPECT_TRUE(input && console);
  if (!input || !console) return {};
  WaveFormat format;
  EXPECT_TRUE(readwaveheader(input, static_cast<int32_t>(wav.size()), format));
  format.extent = WaveExtent::wholefile;
  std::fseek(input, 44, SEEK_SET);
  Bytes midi = written([&](CapturingWriter& w) {
    convertrecording(input, static_cast<int32_t>(wav.size()), format, w, console);
  });
  std::fclose(input);
  std::fclose(console);
  return midi;
}

// The lines of standard error that are not progress lines.
std::string messages(const std::string& err) {
  std::string out, line;
  for (char c : err) {
    if (c == '\r' || c == '\n') {
      if (line.find('%') == std::string::npos) out += line + (c == '\n' ? "\n" : "");
      line.clear();
    } else {
      line += c;
    }
  }
  return out + line;
}

enum class Expect { recording, wholefile };

struct ExtentCase {
  const char* name;
  Bytes after;  // appended to twoseconds()
  std::string warning;
  Expect output;  // the output of twoseconds() itself, or of the whole file decoded
};
void PrintTo(const ExtentCase& c, std::ostream* os) { *os << c.name; }

class ChunksAfterTheData : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(ChunksAfterTheData, EndTheRecordingOnlyWhenTheyAreWellFormed) {
  const ExtentCase& c = GetParam();
  const Bytes plain = twoseconds();
  const Converted run = vexolan(plain + c.after);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(messages(run.err), c.warning);
  const Bytes expected = c.output == Expect::recording ? vexolan(plain).midi : wholefile(plain + c.after);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(hex(run.midi), hex(expected));
}

const std::string endsat = "warning: in.wav: the recording ends where its data chunk does (44167 of ";

INSTANTIATE_TEST_SUITE_P(
    Chunks, ChunksAfterTheData,
    ::testing::Values(
        // the odd-sized data chunk's pad byte left out, as `printf >>` does
        ExtentCase{"list_info_appended", listinfo(), endsat + "44201 bytes), before the chunk \"LIST\"\n",
                   Expect::recording},
        ExtentCase{"after_the_pad_byte", Bytes{0} + listinfo(),
                   endsat + "44202 bytes), before the chunk \"LIST\"\n", Expect::recording},
        ExtentCase{"several_the_last_without_its_pad",
                   chunk("LIST", "abcde") + chunk("id3 ", "0123456789") + chunk("bext", "xyz", false),
                   endsat + "44210 bytes), before 3 chunks: \"LIST\", \"id3 \", \"bext\"\n", Expect::recording},
        ExtentCase{"five_named_four",
                   chunk("aaaa", "") + chunk("bbbb", "") + chunk("cccc", "") + chunk("dddd", "") + chunk("eeee", ""),
                   endsat + "44207 bytes), before 5 chunks: \"aaaa\", \"bbbb\", \"cccc\", \"dddd\", ...\n",
                   Expect::recording},
        // not the file's structure: read as samples, as before
        ExtentCase{"size_past_the_end", chunk("LIST", "abcdef") + raw("xy"), "", Expect::wholefile},
        ExtentCase{"size_short_of_the_end", sized(chunk("LIST", std::string(30, 'x')), 20), "", Expect::wholefile},
        ExtentCase{"good_chunk_then_stray_bytes", listinfo() + raw("abc"), "", Expect::wholefile},
        ExtentCase{"tag_not_printable", chunk(std::string("\x01IST", 4), "abcd"), "", Expect::wholefile},
        ExtentCase{"fewer_bytes_than_a_chunk_head", raw("LIST\x02"), "", Expect::wholefile}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChunksAfterTheData, CountOnlyWhereTheDataTagIsAtOffset36) {
  Bytes wav = twoseconds();
  wav[36] = 'D';  // "Data"
  const Bytes appended = wav + listinfo();
  const Converted run = vexolan(appended);
  EXPECT_EQ(messages(run.err), "");
  EXPECT_EQ(hex(run.midi), hex(wholefile(appended)));
}

// The notes, programs and pitch bends of a converted file with their ticks,
// and where its track ends.
std::vector<std::string> events(const Bytes& midi) {
  struct Lister : SmfEventAdaptor<SmfReader> {
    Lister() : SmfEventAdaptor<SmfReader>(nullptr, nullptr, 0) {}
    std::vector<std::string> lines;
    void onevent(const SmfEvent& e) override {
      using K = SmfEvent::Kind;
      if (e.kind != K::noteon && e.kind != K::noteoff && e.kind != K::pitchbend && e.kind != K::endoftrack &&
          !(e.kind == K::program && e.tick > 0))
        return;
      std::string line = std::to_string(e.tick) + " " + SmfEvent::name(e.kind);
      if (e.kind != K::endoftrack) line += " " + std::to_string(e.channel);
      for (int i = 0; i < SmfEvent::valuecount(e.kind); i++) line += " " + std::to_string(e.values[i]);
      lines.push_back(line);
    }
  } lister;
  TempDir dir;
  FILE* f = std::fopen(dir.file("out.mid", midi).c_str(), "rb");
  EXPECT_NE(f, nullptr);
  if (!f) return {};
  lister.open(nullptr, f, SmfStream::readwindow);
  EXPECT_EQ(lister.readfile(), 1);
  std::fclose(f);
  return lister.lines;
}

// Where the frame of the note-on of channel 2 begins: its delta (200 ticks
// after the note-off at 600: 127 and 73) then the flags, channel 2 and note 67.
size_t thirdnoteframe(const Bytes& wav) {
  const Bytes frame = {0x80 | 127, 0x80 | 73, 0x80 | noteonflag, 0x80 | 2, 0x80 | 67};
  for (size_t i = 44; i + frame.size() <= wav.size(); i++)
    if (Bytes(wav.begin() + static_cast<long>(i), wav.begin() + static_cast<long>(i + frame.size())) == frame) return i;
  ADD_FAILURE() << "no such frame";
  return 0;
}

TEST(CutShort, IsReadUpToTheCutWithTheWholeRecordingsTiming) {
  const Bytes whole = twoseconds();
  ASSERT_EQ(events(vexolan(whole).midi),
            (std::vector<std::string>{"0 noteon 0 60 100", "200 noteon 1 64 90", "600 noteoff 0 60 0",
                                      "800 noteon 2 67 80", "900 program 3 9", "1000 noteoff 1 64 0",
                                      "1200 pitchbend 4 300", "1400 noteoff 2 67 0", "1538 endoftrack"}));
  // cut after the channel of a note-on: its delta is read, the note is lost
  // with the rest of the file, the notes held are released where it ends
  const size_t cut = thirdnoteframe(whole) + 4;
  const Converted run = vexolan(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(messages(run.err),
            "warning: in.wav: the recording is cut short (" + std::to_string(cut) + " of 44167 bytes)\n");
  EXPECT_EQ(events(run.midi), (std::vector<std::string>{"0 noteon 0 60 100", "200 noteon 1 64 90",
                                                         "600 noteoff 0 60 0", "800 noteoff 1 64 0",
                                                         "800 endoftrack"}));
}

TEST(CutShort, CountsOnlyWhereTheHeadersSizesAgree) {
  const Bytes whole = twoseconds();
  const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(thirdnoteframe(whole) + 4));
  struct Sizes {
    const char* name;
    uint32_t riff, data;
  };
  const uint32_t cutriff = static_cast<uint32_t>(cut.size() - 8);  // what a tool that cut it would write
  for (const Sizes& s : {Sizes{"riff_size_0", 0, 44123}, Sizes{"riff_size_of_the_cut_file", cutriff, 44123},
                         Sizes{"both_unset", 0xFFFFFFFF, 0xFFFFFFFF}, Sizes{"data_size_0", 36, 0},
                         Sizes{"one_byte_apart", 44123 + 37, 44123}}) {
    SCOPED_TRACE(s.name);
    Bytes wav = cut;
    putle(wav, 4, s.riff);
    putle(wav, 40, s.data);
    const Converted run = vexolan(wav);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(messages(run.err), "");
    EXPECT_EQ(hex(run.midi), hex(wholefile(wav)));
  }
}

// Every recording the encoder writes fills its file exactly: its extent is
// the whole file, and vexolan gives the whole file's conversion, silently.
TEST(EncoderRecordings, AreReadToTheEndOfTheFile) {
  for (const RecordingFormat& f : std::vector<RecordingFormat>{{22050, 1, 8}, {44100, 2, 16}, {8000, 2, 8},
                                                                {11025, 1, 16}}) {
    SCOPED_TRACE(std::to_string(f.rate) + " Hz, " + std::to_string(f.bits) + "-bit, " + std::to_string(f.channels));
    for (uint32_t scale : {1u, 7u, 40u}) {
      const Bytes wav = recording(f, scale);
      const Converted run = vexolan(wav);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(messages(run.err), "");
      EXPECT_EQ(hex(run.midi), hex(wholefile(wav)));
    }
  }
}

TEST(EncoderRecordings, TheExamplesAmongThem) {
  for (const char* name : {"tune-22k-mono8.wav", "tune-44k-stereo16.wav"}) {
    SCOPED_TRACE(name);
    const Bytes wav = readfilebytes(std::string(VEXOLAN_EXAMPLES_DIR) + "/" + name);
    const Converted run = vexolan(wav);
    EXPECT_EQ(messages(run.err), "");
    EXPECT_EQ(hex(run.midi), hex(wholefile(wav)));
  }
}

}  // namespace
