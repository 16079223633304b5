// Runs a body against a fresh SmfWriter and returns the file it wrote.
#ifndef NOTAFLUX_TEST_WRITERCAPTURE_H
#define NOTAFLUX_TEST_WRITERCAPTURE_H

#include <functional>
#include <string>
#include <vector>

#include <notaflux/smfwriter.h>

#include "hex.h"

// A writer that records its errors and warnings instead of printing them.
class CapturingWriter : public SmfWriter {
public:
  explicit CapturingWriter(const char* name, FILE* file = nullptr) : SmfWriter(name, file) {}
  void error(const char* text) override { log.push_back(std::string("error ") + text); }
  void warning(const char* text) override { log.push_back(std::string("warning ") + text); }
  std::vector<std::string> log;
};

// The whole file: creates a CapturingWriter over a temp file, runs body,
// destroys the writer (which completes the file) and returns the bytes.
// The writer's error/warning lines go to *log when given.
Bytes written(const std::function<void(CapturingWriter&)>& body,
              std::vector<std::string>* log = nullptr);

// The bytes of one track's events only: header(0, 0, 384) and track() are
// called first, and the result is what the body wrote after the "MTrk"
// chunk header, without the closing end-of-track event.
Bytes trackevents(const std::function<void(CapturingWriter&)>& body,
                  std::vector<std::string>* log = nullptr);

#endif
