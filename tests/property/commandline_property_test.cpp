// Properties of the two programs over every corpus file and a few thousand
// mutants of the fuzz seeds, made from a fixed seed: smfdump in each of its
// modes and smfcopy exit with status 0 or 1 and never by a signal, every
// line of --json is one JSON value in valid UTF-8, and every copy that
// smfcopy reports as made (status 0) passes the strict structural check.
// The runs go through a few threads, each in a scratch folder of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "jsoncheck.h"
#include "runprogram.h"
#include "smfcheck.h"
#include "tempfile.h"

namespace fs = std::filesystem;

namespace {

// Whether the expectations that wait on the front ends are checked: their
// failures are listed and the test is skipped while this is false. These
// are the copies that smfcopy passes with status 0 although their header,
// taken over from the input, is malformed (format 0 with other than one
// track, division 0), and the --json lines in other than valid UTF-8.
constexpr bool kFrontEndsChecked = true;

// A sanitizer build's programs take many times as long to start: there
// every twelfth input is run, so that the suite stays as quick.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kEvery = 12;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kEvery = 12;
#else
constexpr size_t kEvery = 1;
#endif
#else
constexpr size_t kEvery = 1;
#endif

const std::string smfdump = SMFDUMP_PATH;
const std::string smfcopy = SMFCOPY_PATH;
const fs::path corpus = NOTAFLUX_CORPUS_DIR;
const fs::path seeds = fs::path(NOTAFLUX_SOURCE_DIR) / "fuzz" / "seeds";

// An input: its bytes, or the file that holds them (read when it is run,
// so that the process that forks for every run stays small).
struct Input {
  std::string name;
  Bytes bytes;
  std::string path;
};

// ---- inputs ----

std::vector<fs::path> filesbelow(const fs::path& dir) {
  std::vector<fs::path> found;
  std::error_code failed;
  for (fs::recursive_directory_iterator it(dir, failed), end; !failed && it != end; it.increment(failed))
    if (it->is_regular_file()) found.push_back(it->path());
  std::sort(found.begin(), found.end());
  return found;
}

uint32_t be(const Bytes& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b[at + i];
  return v;
}

void putbe(Bytes& b, size_t at, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i, v >>= 8) b[at + i] = static_cast<uint8_t>(v);
}

// Where a plain file's chunks and their events lie, as far as they can be
// told: the header at 0, the chunks one after the other.
struct Layout {
  std::vector<size_t> lengthfields;  // of the header and of every chunk
  std::vector<size_t> trackdata;     // first data byte of every track
  struct Field {
    size_t at;      // the variable-length length of a sysex or meta event
    size_t size;    // its bytes
    size_t track;   // index into trackdata
  };
  std::vector<Field> eventlengths;
};

// Walks a track's events leniently, noting the length fields of sysex and
// meta events, and stops at anything it cannot frame.
void noteevents(const Bytes& f, size_t pos, size_t end, size_t track, Layout& layout) {
  int running = -1;
  auto varlen = [&](uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4 && pos < end; ++i) {
      uint8_t b = f[pos++];
      v = v << 7 | (b & 0x7F);
      if (b < 0x80) return true;
    }
    return false;
  };
  while (pos < end) {
    uint32_t value;
    if (!varlen(value) || pos >= end) return;
    int status = f[pos];
    if (status < 0x80) {
      if (running < 0) return;
      status = running;
    } else {
      ++pos;
    }
    if (status < 0xF0) {
      pos += (status & 0xE0) == 0xC0 ? 1 : 2;
      running = status;
    } else if (status == 0xF0 || status == 0xF7 || status == 0xFF) {
      if (status == 0xFF) ++pos;
      size_t at = pos;
      if (!varlen(value)) return;
      layout.eventlengths.push_back({at, pos - at, track});
      pos += value;
    } else {
      return;
    }
  }
}

Layout layout(const Bytes& f) {
  Layout l;
  if (f.size() < 14 || be(f, 0, 4) != 0x4D546864) return l;
  l.lengthfields.push_back(4);
  size_t pos = 8 + be(f, 4, 4);
  while (pos + 8 <= f.size()) {
    l.lengthfields.push_back(pos + 4);
    size_t length = be(f, pos + 4, 4);
    if (length > f.size() - pos - 8) break;
    l.trackdata.push_back(pos + 8);
    noteevents(f, pos + 8, pos + 8 + length, l.trackdata.size() - 1, l);
    pos += 8 + length;
  }
  return l;
}

// The chunk length field of the track whose data begin at data.
void growtrack(Bytes& f, size_t data, int64_t by) {
  putbe(f, data - 4, static_cast<uint32_t>(be(f, data - 4, 4) + by), 4);
}

// The mutants, from a fixed seed: the same list on every run and platform
// (mt19937's sequence is fixed by the standard; the distributions of the
// library are not, so none is used).
std::vector<Input> mutants() {
  std::vector<Input> bases;
  for (const fs::path& p : filesbelow(seeds)) {
    Bytes b = readfilebytes(p.string());
    if (b.size() >= 14 && b.size() <= 8000 && be(b, 0, 4) == 0x4D546864) bases.push_back({p.stem().string(), b, ""});
  }
  std::vector<Input> out;
  auto add = [&](const Input& base, const std::string& what, const Bytes& b) {
    out.push_back({base.name + "/" + what, b, ""});
  };
  std::mt19937 rng(20241224);
  auto below = [&](size_t n) { return static_cast<size_t>(rng() % n); };

  for (const Input& base : bases) {
    const Layout l = layout(base.bytes);
    for (size_t field : l.lengthfields)
      for (uint32_t v : {0u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        Bytes b = base.bytes;
        putbe(b, field, v, 4);
        add(base, "length@" + std::to_string(field) + "=" + std::to_string(v), b);
      }
    for (uint32_t count : {0u, 0x8000u, 0xFFFFu}) {
      Bytes b = base.bytes;
      putbe(b, 10, count, 2);
      add(base, "tracks=" + std::to_string(count), b);
    }
    {
      Bytes b = base.bytes;
      putbe(b, 12, 0, 2);
      add(base, "division=0", b);
    }
    for (size_t t = 0; t < l.trackdata.size(); ++t) {
      // A note under running status as the track's first event.
      Bytes b = base.bytes;
      b.insert(b.begin() + static_cast<std::ptrdiff_t>(l.trackdata[t]), {0x00, 0x3C, 0x40});
      growtrack(b, l.trackdata[t], 3);
      add(base, "running@" + std::to_string(t + 1), b);
    }
    for (const Layout::Field& e : l.eventlengths) {
      for (const Bytes& huge : {unhex("FF FF FF 7F"), unhex("83 FF FF 7F"), unhex("87 FF 7F")}) {
        Bytes b = base.bytes;
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(e.at), b.begin() + static_cast<std::ptrdiff_t>(e.at + e.size));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(e.at), huge.begin(), huge.end());
        growtrack(b, l.trackdata[e.track], static_cast<int64_t>(huge.size()) - static_cast<int64_t>(e.size));
        add(base, "eventlength@" + std::to_string(e.at) + "=" + hex(huge), b);
      }
    }
  }
  // Every truncation of a few small files with every kind of event.
  for (const Input& base : bases) {
    if (base.name != "all_events" && base.name != "format1_tracks" && base.name != "large_pause" &&
        base.name != "junk_and_long_header")
      continue;
    for (size_t n = 0; n < base.bytes.size(); ++n)
      add(base, "cut@" + std::to_string(n), Bytes(base.bytes.begin(), base.bytes.begin() + static_cast<std::ptrdiff_t>(n)));
  }
  // Byte flips: one to four bytes of a base changed.
  for (int i = 0; i < 1500; ++i) {
    const Input& base = bases[below(bases.size())];
    Bytes b = base.bytes;
    std::string what = "flip";
    for (size_t k = 1 + below(4); k > 0; --k) {
      size_t at = below(b.size());
      b[at] = static_cast<uint8_t>(b[at] ^ (1 + below(255)));
      what += "@" + std::to_string(at);
    }
    add(base, what, b);
  }
  return out;
}

// ---- runs ----

struct Failure {
  std::string property;  // "status", "json", "copy"
  bool frontend;         // waits on the front ends (kFrontEndsChecked)
  std::string input;
  std::string detail;
};

// The copy faults that come from a header taken over from the input.
bool headerpassedon(const std::string& fault) {
  return fault.rfind("format 0 with", 0) == 0 || fault.rfind("division 0", 0) == 0;
}

bool utf8fault(const std::string& fault) {
  return fault.find("UTF-8") != std::string::npos || fault.find("begins no UTF-8") != std::string::npos ||
         fault.find("surrogate") != std::string::npos;
}

class Runner {
public:
  explicit Runner(const TempDir& dir) : scratch_(dir.dir()) {}

  void check(const Input& input, std::vector<Failure>& failures) {
    const std::string in = scratch_ + "/in.mid";
    const std::string out = scratch_ + "/out.mid";
    writefilebytes(in, input.path.empty() ? input.bytes : readfilebytes(input.path));
    const std::vector<std::vector<std::string>> modes = {{}, {"--json"}, {"--merged"}, {"--info"}};
    for (const std::vector<std::string>& mode : modes) {
      std::vector<std::string> args = mode;
      args.push_back(in);
      const std::string name = "smfdump" + (mode.empty() ? std::string() : " " + mode[0]);
      const bool json = mode == std::vector<std::string>{"--json"};
      Outcome run = runprogram(smfdump, args, scratch_, json ? "" : "/dev/null");
      if (run.status != 0 && run.status != 1)
        failures.push_back({"status", false, input.name, name + " status " + std::to_string(run.status)});
      if (json) {
        std::vector<std::string> lines = run.lines();
        for (size_t i = 0; i < lines.size(); ++i) {
          std::string fault = jsonfault(lines[i]);
          if (fault.empty()) continue;
          failures.push_back({"json", utf8fault(fault), input.name, "line " + std::to_string(i + 1) + ": " + fault});
          break;
        }
      }
    }
    std::remove(out.c_str());
    Outcome run = runprogram(smfcopy, {in, out}, scratch_, "/dev/null");
    if (run.status != 0 && run.status != 1) {
      failures.push_back({"status", false, input.name, "smfcopy status " + std::to_string(run.status)});
    } else if (run.status == 0) {
      std::string fault = fileexists(out) ? strictcheck(readfilebytes(out)) : "no output file";
      if (!fault.empty()) failures.push_back({"copy", headerpassedon(fault), input.name, fault});
    }
  }

private:
  std::string scratch_;
};

// Runs every input (every kEvery-th) through a few threads; the failures
// in input order.
std::vector<Failure> runall(std::vector<Input> inputs) {
  if (kEvery > 1) {
    std::vector<Input> some;
    for (size_t i = 0; i < inputs.size(); i += kEvery) some.push_back(std::move(inputs[i]));
    inputs.swap(some);
  }
  const unsigned threads = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
  std::vector<std::vector<Failure>> found(inputs.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      TempDir dir;
      Runner runner(dir);
      for (size_t i; (i = next++) < inputs.size();) runner.check(inputs[i], found[i]);
    });
  }
  for (std::thread& t : pool) t.join();
  std::vector<Failure> all;
  for (const std::vector<Failure>& f : found) all.insert(all.end(), f.begin(), f.end());
  return all;
}

// Fails the test for every failure that does not wait on the front ends,
// lists those that do, and skips the test for them while they are not
// checked.
void report(const std::vector<Failure>& failures, size_t inputs) {
  std::map<std::string, size_t> waiting;
  for (const Failure& f : failures) {
    if (!f.frontend || kFrontEndsChecked) {
      ADD_FAILURE() << f.property << ": " << f.input << ": " << f.detail;
    } else {
      if (waiting[f.property]++ < 20) std::cout << "waits on the front ends: " << f.property << ": " << f.input << ": " << f.detail << "\n";
    }
  }
  std::cout << inputs << " inputs, " << failures.size() << " failures\n";
  if (!waiting.empty()) {
    std::string counts;
    for (const auto& [property, n] : waiting) counts += " " + property + " " + std::to_string(n);
    GTEST_SKIP() << "front-end expectations not checked yet:" << counts;
  }
}

// A sanitizer's report ends a program of a sanitizer build with status 1
// by default, which would pass for a status the programs may give; this
// one is neither 0 nor 1.
void sanitizerstatus() {
  for (const char* variable : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const char* now = std::getenv(variable);
    std::string options = now != nullptr && *now != 0 ? std::string(now) + ":exitcode=86" : "exitcode=86";
    setenv(variable, options.c_str(), 1);
  }
}

TEST(CommandLineProperty, CorpusFiles) {
  sanitizerstatus();
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no MIDI corpus at " << corpus;
  std::vector<Input> inputs;
  for (const fs::path& p : filesbelow(corpus))
    if (p.filename() != "README.md" && p.filename() != "LICENSE.md")
      inputs.push_back({p.lexically_relative(corpus).string(), {}, p.string()});
  ASSERT_FALSE(inputs.empty());
  report(runall(inputs), (inputs.size() + kEvery - 1) / kEvery);
}

TEST(CommandLineProperty, Mutants) {
  sanitizerstatus();
  std::vector<Input> inputs = mutants();
  ASSERT_GT(inputs.size(), 2000u);
  report(runall(inputs), (inputs.size() + kEvery - 1) / kEvery);
}

}  // namespace
