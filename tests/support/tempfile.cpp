// Per-test temporary directories.
#include "tempfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// Gives a test its own directory and reads and writes whole files as bytes or text. The
// constructor builds a name from the running test and lets mkdtemp make it unique; path and file
// build on the stored directory, and the destructor removes the tree. When creation fails, the
// test is marked failed and the stored name stays empty.
TempDir::TempDir() {
  std::string name = "notaflux";
  if (const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    name += std::string("-") + info->test_suite_name() + "-" + info->name();
  }
  // Test names can hold characters such as the slash of parameterized tests, which would split the
  // path.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
  std::string pattern = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
  if (char* made = mkdtemp(pattern.data())) dir_ = made;
  else ADD_FAILURE() << "cannot create a temporary directory " << pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports failure without throwing, which a destructor must not do.
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

std::string TempDir::path(const std::string& name) const { return dir_ + "/" + name; }

std::string TempDir::file(const std::string& name, const Bytes& bytes) const {
  std::string p = path(name);
  writefilebytes(p, bytes);
  return p;
}

namespace {

// A whole file in large pieces, which stays quick in an unoptimised
// sanitizer build where a character iterator crawls. Empty when the file
// cannot be read.
template <class Out>
Out readwhole(const std::string& path) {
  Out out;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return out;
  char piece[65536];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, in)) > 0) out.insert(out.end(), piece, piece + n);
  std::fclose(in);
  return out;
}

}  // namespace

Bytes readfilebytes(const std::string& path) { return readwhole<Bytes>(path); }

std::string readfiletext(const std::string& path) { return readwhole<std::string>(path); }

void writefilebytes(const std::string& path, const Bytes& bytes) {
  // The stream closes when the function returns, so a caller can reopen the file at once.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool fileexists(const std::string& path) { return fs::exists(path); }
