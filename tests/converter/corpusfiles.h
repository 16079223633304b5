// Every file of the MIDI corpus, good or bad, for the tests that go
// through them all.
#ifndef VEXOLAN_TEST_CORPUSFILES_H
#define VEXOLAN_TEST_CORPUSFILES_H

#include <string>
#include <vector>

// The paths of the corpus's files, sorted; none when it is not there.
std::vector<std::string> corpusfiles();

#endif
