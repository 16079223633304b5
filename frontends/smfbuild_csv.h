// The CSV side of smfbuild: the comma-separated records that csvmidi reads
// (midicsv(5)), one a line, each turned into the record of the event that
// smfbuild's JSON listing would give for it, so that one builder checks
// and writes both.
//
// What the reader takes as csvmidi does: record types in any case, lines
// whose first character that is not a blank is # or ; (comments), blank
// lines, texts in quotes with "" for a quote, \\ for a backslash and \ooo
// (one to three octal digits) for any byte, or a text without quotes as it
// stands. Where csvmidi goes on after an error, this reader stops at the
// first: a value out of range, a Length that is not the number of bytes
// given, another backslash escape, a record after End_of_file (csvmidi
// passes over those unseen) or an unknown record type.
#ifndef NOTAFLUX_FRONTENDS_SMFBUILD_CSV_H
#define NOTAFLUX_FRONTENDS_SMFBUILD_CSV_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "smfbuild_json.h"

class CsvStream {
public:
  explicit CsvStream(FILE* in);

  // Reads the next record into *record. Returns false at the end of the
  // input (or its End_of_file) and after an error, which failed() then tells.
  bool next(JsonRecord* record);

  bool failed() const { return !why_.empty(); }
  // "invalid CSV: ...", "TYPE: ..." or "read error: ..."
  const std::string& why() const { return why_; }
  // the line on which the error was found, or the last line read
  long line() const { return line_; }

private:
  bool readline();
  bool splitfields();
  bool quoted(size_t* at, std::string* out);
  bool fail(const std::string& what);
  bool record(JsonRecord* r);

  FILE* in_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t fill_ = 0;
  bool ended_ = false;
  bool begun_ = false;  // past the byte-order mark, if any
  long line_ = 0;
  long endoffile_ = 0;  // the line of End_of_file, 0 before it
  std::string text_;    // the line being read
  std::vector<std::string> fields_;
  std::vector<bool> quotedfield_;
  std::string why_;
};

#endif
