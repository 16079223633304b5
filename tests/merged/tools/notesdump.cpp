// Prints the notes of a file as the library pairs them, one per line:
// track channel key velocity starttick endtick startmicros endmicros.
// For the check against an independent pairing (notes_against_mido.py).
#include <cinttypes>
#include <cstdio>
#include <vector>

#include <notaflux/smfnotes.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: notesdump FILE\n");
    return 2;
  }
  std::vector<SmfNote> notes;
  int ok = readnotes(argv[1], &notes);
  for (const SmfNote& n : notes) {
    std::printf("%d %d %d %d %" PRIu32 " %" PRIu32 " %" PRIu64 " %" PRIu64 "\n", n.track, n.channel, n.key, n.velocity,
                n.starttick, n.endtick, n.startmicros, n.endmicros);
  }
  return ok ? 0 : 1;
}
