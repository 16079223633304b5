// Runs a fuzz target without libFuzzer: LLVMFuzzerTestOneInput over every
// file named on the command line and every file below every directory named.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

namespace {

// The files of a directory tree in name order, so that runs are repeatable.
std::vector<fs::path> filesbelow(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code failed;
  for (fs::recursive_directory_iterator it(dir, failed), end; !failed && it != end; it.increment(failed))
    if (it->is_regular_file()) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  return files;
}

bool replay(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  // A block of exactly the file's size, as libFuzzer hands over, so that
  // the sanitizers catch a read one byte past the input.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::printf("replay %s (%zu bytes)\n", path.c_str(), bytes.size());
  std::fflush(stdout);
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  size_t replayed = 0;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    std::vector<fs::path> files;
    if (fs::is_directory(argv[i])) files = filesbelow(argv[i]);
    else files.push_back(argv[i]);
    for (const fs::path& file : files) {
      if (!replay(file)) ok = false;
      else ++replayed;
    }
  }
  std::printf("replayed %zu inputs\n", replayed);
  // No input at all means the seeds went missing: that is a failure too.
  return ok && replayed > 0 ? 0 : 1;
}
