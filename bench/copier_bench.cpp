// Copy speed of SmfCopier on a dense generated file, against the least any
// copy must do: a walker that reads the file in 1024-byte pieces, frames
// every event (deltas, status and running status, meta and system
// exclusive) and writes each piece out again with fwrite.
//
// The file (17 tracks of running-status notes, controllers, pitch bends,
// tempo changes, some text and system exclusive) is generated once per run
// with SmfWriter into a temporary directory; --copier_megabytes=N sets its
// size (64 by default). Memory should not grow with the file: compare the
// peak RSS of two sizes, e.g.
//   /usr/bin/time -v bench/copier_bench --benchmark_filter=Copier --copier_megabytes=64
//   /usr/bin/time -v bench/copier_bench --benchmark_filter=Copier --copier_megabytes=256
#include <benchmark/benchmark.h>
#include <notaflux/smfcopier.h>
#include <notaflux/smfwriter.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ratios.h"

namespace {

long megabytes = 64;
const int tracks = 17;

std::string& tempdir() {
  static std::string dir;
  return dir;
}

std::string inputpath() { return tempdir() + "/dense.mid"; }
std::string outputpath() { return tempdir() + "/copy.mid"; }

void removefiles() {
  std::remove(inputpath().c_str());
  std::remove(outputpath().c_str());
  rmdir(tempdir().c_str());
}

// One bar of a track: four notes under running status and their ends,
// controllers, a pitch-bend sweep; now and then text, system exclusive,
// and on the first track a tempo change.
void writebar(SmfWriter& w, int16_t channel, uint32_t bar, bool conductor) {
  static const uint8_t message[] = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0x01, 0x02, 0x03, 0xF7};
  static const char words[] = "la la la, and on it goes";
  int16_t root = static_cast<int16_t>(36 + bar % 48);
  for (int16_t i = 0; i < 4; ++i) {
    w.time(i ? 0 : 12);
    w.noteon(channel, static_cast<int16_t>(root + 4 * i), 100);
  }
  for (int16_t i = 0; i < 4; ++i) {
    w.time(i ? 0 : 90);
    w.noteoff(channel, static_cast<int16_t>(root + 4 * i), 0);
  }
  w.time(3);
  w.volume(channel, static_cast<int16_t>(bar % 128));
  w.time(3);
  w.control(channel, 74, static_cast<int16_t>((bar * 7) % 128));
  w.time(1);
  w.sustain(channel, bar % 2 ? 127 : 0);
  for (int16_t i = 0; i < 4; ++i) {
    w.time(2);
    w.pitchbend(channel, static_cast<int16_t>(8192 + 512 * i));
  }
  if (bar % 16 == 0) w.text(1, sizeof words - 1, words);
  if (bar % 64 == 0) w.sysex(sizeof message, message);
  if (conductor && bar % 8 == 0) w.tempo(400000 + 1000 * (bar % 200));
}

void generate(const std::string& path, long bytes) {
  SmfWriter w(path.c_str());
  if (w.file() == nullptr) std::abort();
  w.header(1, 0, 480);
  const long pertrack = bytes / tracks + 1;
  for (int t = 0; t < tracks; ++t) {
    w.track();
    const int32_t start = w.midilength();
    w.timesig(4, 4, 24, 8);
    for (uint32_t bar = 0; w.midilength() - start < pertrack; ++bar)
      writebar(w, static_cast<int16_t>(t % 16), bar, t == 0);
  }
}

long filesize(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fclose(f);
  return size;
}

// ---- the walker ----

class Pieces {
public:
  Pieces(FILE* in, FILE* out) : in_(in), out_(out) {}
  // The next byte, or -1 at the end of the file.
  int byte() {
    if (at_ == fill_) {
      fill_ = std::fread(piece_, 1, sizeof piece_, in_);
      at_ = 0;
      if (fill_ == 0) {
        ended_ = true;
        return -1;
      }
      std::fwrite(piece_, 1, fill_, out_);
    }
    return piece_[at_++];
  }
  uint32_t varlen(uint32_t& used) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      int b = byte();
      ++used;
      if (b < 0) return value;
      value = value << 7 | (b & 0x7F);
      if (b < 0x80) break;
    }
    return value;
  }
  uint32_t number(int size) {
    uint32_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | static_cast<uint32_t>(byte() & 0xFF);
    return value;
  }
  void skip(uint32_t n) {
    while (n-- > 0 && byte() >= 0) {
    }
  }
  bool ended() const { return ended_; }

private:
  FILE* in_;
  FILE* out_;
  uint8_t piece_[1024];
  size_t fill_ = 0, at_ = 0;
  bool ended_ = false;
};

uint32_t databytes(int status) {
  int kind = status & 0xF0;
  return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

// Frames one track chunk's events; returns how many there were.
uint64_t walktrack(Pieces& p, uint32_t length) {
  uint64_t events = 0;
  int running = -1;
  uint32_t used = 0;
  while (used < length) {
    p.varlen(used);
    int status = p.byte();
    ++used;
    uint32_t data;
    if (status < 0) {
      break;
    } else if (status < 0x80) {  // running status: the byte was the first data byte
      if (running < 0) break;
      data = databytes(running) - 1;
    } else if (status < 0xF0) {
      running = status;
      data = databytes(status);
    } else if (status == 0xF0 || status == 0xF7) {
      data = p.varlen(used);
    } else if (status == 0xFF) {
      p.byte();
      ++used;
      data = p.varlen(used);
    } else {
      data = status == 0xF2 ? 2 : status == 0xF3 ? 1 : 0;
    }
    p.skip(data);
    used += data;
    ++events;
  }
  p.skip(length > used ? length - used : 0);
  return events;
}

uint64_t walkfile(const std::string& in, const std::string& out) {
  FILE* f = std::fopen(in.c_str(), "rb");
  FILE* o = std::fopen(out.c_str(), "wb");
  if (f == nullptr || o == nullptr) std::abort();
  Pieces p(f, o);
  uint64_t events = 0;
  for (;;) {
    uint32_t tag = p.number(4);
    uint32_t length = p.number(4);
    if (p.ended()) break;
    if (tag == 0x4D54726B)
      events += walktrack(p, length);  // "MTrk"
    else
      p.skip(length);
  }
  std::fclose(f);
  std::fclose(o);
  return events;
}

// ---- benchmarks ----

void BM_WalkerWithFwrite(benchmark::State& state) {
  long size = filesize(inputpath());
  for (auto _ : state) benchmark::DoNotOptimize(walkfile(inputpath(), outputpath()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

class QuietCopier : public SmfCopier {
public:
  using SmfCopier::SmfCopier;
  void warning(const char*) override {}
};

void BM_CopierReadAndWrite(benchmark::State& state) {
  long size = filesize(inputpath());
  for (auto _ : state) {
    SmfWriter writer(outputpath().c_str());
    QuietCopier copier(inputpath().c_str());
    copier.setdest(&writer);
    if (copier.readfile() != 1) state.SkipWithError("the copier did not read the file");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  if (filesize(outputpath()) != size) state.SkipWithError("the copy differs in size");
}

BENCHMARK(BM_WalkerWithFwrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopierReadAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--copier_megabytes=", 19) == 0)
      megabytes = std::atol(argv[i] + 19);
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  char dir[] = "/tmp/notaflux-copier-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  tempdir() = dir;
  std::atexit(removefiles);
  generate(inputpath(), megabytes * 1024 * 1024);
  std::fprintf(stderr, "generated %ld bytes\n", filesize(inputpath()));
  return runbenchmarks(argc, argv,
                       {{"copier / walker with fwrite", "BM_CopierReadAndWrite/real_time", "BM_WalkerWithFwrite/real_time", 4.0}});
}
