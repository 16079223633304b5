// Temporary files named after the running test, removed by the fixture's
// owner (a TempDir object) at its end.
#ifndef NOTAFLUX_TEST_TEMPFILE_H
#define NOTAFLUX_TEST_TEMPFILE_H

#include <string>

#include "hex.h"

// A fresh directory for the running test; removed with its files when the
// object goes away.
class TempDir {
public:
  TempDir();
  ~TempDir();
  // A path inside the directory (the file is not created).
  std::string path(const std::string& name) const;
  // Writes bytes to a file of the directory and returns its path.
  std::string file(const std::string& name, const Bytes& bytes) const;
  const std::string& dir() const { return dir_; }

private:
  std::string dir_;
};

Bytes readfilebytes(const std::string& path);
std::string readfiletext(const std::string& path);
void writefilebytes(const std::string& path, const Bytes& bytes);
bool fileexists(const std::string& path);

#endif
