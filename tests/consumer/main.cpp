// Writes a one-note file to the path given and reads it back.
#include <notaflux/notaflux.h>

#include <cstdio>

// A round trip through the library with the exit status as verdict: 2 without a path, 1 if reading
// fails or the note-on count is not one, 0 otherwise.
class NoteCounter : public SmfReader {
public:
  explicit NoteCounter(const char* name) : SmfReader(name) {}
  void noteon(int16_t, int16_t, int16_t) override { ++notes; }
  int notes = 0;
};

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  {
    // The block destroys the writer before the reader is given the same path.
    SmfWriter writer(argv[1]);
    writer.header(0, 0, 96);
    writer.track();
    writer.noteon(0, 60, 100);
    writer.time(96);
    writer.noteoff(0, 60, 0);
  }
  NoteCounter reader(argv[1]);
  if (!reader.readfile() || reader.notes != 1) return 1;
  std::printf("%s: 1 note\n", libversion());
  return 0;
}
