// Writer capture for byte-exact writer tests.
#include "writercapture.h"

#include <gtest/gtest.h>

#include "tempfile.h"

Bytes written(const std::function<void(CapturingWriter&)>& body, std::vector<std::string>* log) {
  TempDir dir;
  std::string path = dir.path("out.mid");
  {
    CapturingWriter w(path.c_str());
    EXPECT_NE(w.file(), nullptr) << "cannot create " << path;
    body(w);
    w.finish();  // completes the file while the logging override still exists
    if (log) *log = w.log;
  }
  return readfilebytes(path);
}

Bytes trackevents(const std::function<void(CapturingWriter&)>& body, std::vector<std::string>* log) {
  Bytes all = written(
      [&](CapturingWriter& w) {
        w.header(0, 0, 384);
        w.track();
        body(w);
        w.endtrackwritten_ = 1;  // leave out the closing end-of-track event
      },
      log);
  const size_t start = 14 + 8;
  if (all.size() < start) return {};
  return Bytes(all.begin() + start, all.end());
}
