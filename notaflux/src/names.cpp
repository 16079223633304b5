// Display names for programs, percussion notes and notes. Number texts are
// formatted into one static buffer per function, overwritten by its next
// call.
#include "notaflux/names.h"

#include <cstdio>

namespace notaflux {

// Turns program numbers, percussion notes and plain notes into short display texts. Program and
// drum look-ups try constant tables first and format the bare number when no entry fits, while
// note names are put together on each call. No function returns null to its caller, and nothing
// returned is to be freed. A text from a table stays valid for the whole run, but a formatted one
// has to be copied if it must outlive the next call of the same function.
static const char* const instrumentnames[128] = {
    "Piano",      "BritePiano", "HammerPiano", "HonkeyTonk",   "NewTines",   "DigiPiano",   "Harpsicord", "Clav",
    "Celesta",    "Glocken",    "MusicBox",    "Vibes",        "Marimba",    "Xylophon",    "Tubular",    "Santur",
    "FullOrgan",  "PercOrgan",  "BX-3Organ",   "ChurchPipe",   "Positive",   "Musette",     "Harmonica",  "Tango",
    "ClassicGtr", "A.Guitar",   "JazzGuitar",  "CleanGtr",     "MuteGuitar", "OverDrive",   "DistGuitar", "RockMonics",
    "JazzBass",   "DeepBass",   "PickBass",    "FretLess",     "SlapBass1",  "SlapBass2",   "SynthBass1", "SynthBass2",
    "Violin",     "Viola",      "Cello",       "ContraBass",   "TremoloStr", "Pizzicato",   "Harp",       "Timpani",
    "Marcato",    "SlowString", "AnalogPad",   "StringPad",    "Choir",      "DooVoice",    "Voices",     "OrchHit",
    "Trumpet",    "Trombone",   "Tuba",        "MutedTrumpet", "FrenchHorn", "Brass",       "SynBrass1",  "SynBrass2",
    "SopranoSax", "AltoSax",    "TenorSax",    "BariSax",      "SweetOboe",  "EnglishHorn", "BasoonOboe", "Clarinet",
    "Piccolo",    "Flute",      "Recorder",    "PanFlute",     "Bottle",     "Shakuhachi",  "Whistle",    "Ocarina",
    "SquareWave", "SawWave",    "SynCalinope", "SynChiff",     "Charang",    "AirChorus",   "Rezzo4ths",  "Bass&Lead",
    "Fantasia",   "WarmPad",    "PolyPad",     "GhostPad",     "BowedGlas",  "MetalPad",    "HaloPad",    "Sweep",
    "IceRain",    "SoundTrack", "Crystal",     "Atmosphere",   "Brightness", "Goblin",      "EchoDrop",   "StarTheme",
    "Sitar",      "Banjo",      "Shamisen",    "Koto",         "Kalimba",    "Scotland",    "Fiddle",     "Shanai",
    "MetalBell",  "Agogo",      "SteelDrums",  "Woodblock",    "Taiko",      "Tom",         "SynthTom",   "RevCymbal",
    "FretNoise",  "NoiseChiff", "Seashore",    "Birds",        "Telephone",  "Helicopter",  "Stadium!!",  "GunShot",
};

// The drum table is indexed by note - firstdrum, so these bounds and the 53 entries must change
// together; an entry left out would shift the names behind it and leave a null pointer at the end.
static const int firstdrum = 35;
static const int lastdrum = 87;

// Notes 35..81 follow the General MIDI percussion map; 82..87 are extra
// sounds, two of which repeat earlier names.
static const char* const drumnames[lastdrum - firstdrum + 1] = {
    "Acoustic Bass Drum", "Bass Drum 1",     "Side Stick",      "Acoustic Snare",  "Hand Clap",
    "Electric Snare",     "Low Floor Tom",   "Closed High-Hat", "High Floor Tom",  "Pedal High Hat",
    "Low Tom",            "Open High Hat",   "Low-Mid Tom",     "High-Mid Tom",    "Crash Cymbal 1",
    "High Tom",           "Ride Cymbal 1",   "Chinese Cymbal",  "Ride Bell",       "Tambourine",
    "Splash Cymbal",      "Cowbell",         "Crash Cymbal 2",  "Vibraslap",       "Ride Cymbal 2",
    "High Bongo",         "Low Bongo",       "Mute High Conga", "Open High Conga", "Low Conga",
    "High Timbale",       "Low Timbale",     "High Agogo",      "Low Agogo",       "Cabasa",
    "Maracas",            "Short Whistle",   "Long Whistle",    "Short Guiro",     "Long Guiro",
    "Claves",             "High Wood Block", "Low Wood Block",  "Mute Cuica",      "Open Cuica",
    "Mute Triangle",      "Open Triangle",   "Cabasa",          "JingleBell",      "Bell Tree",
    "Castanet",           "Side Stick",      "Taiko Low",
};

struct DrumKit {
  int16_t program;
  const char* name;
};

// The kit numbers are the sound module's own and do not follow the
// program order.
static const DrumKit drumkits[] = {
    {0, "Dr1"}, {16, "Dr2"}, {24, "Dr7"}, {25, "Dr3"}, {32, "Dr4"}, {40, "Dr5"}, {48, "Dr8"}, {64, "Dr6"},
};

// Channels count from 0 here.
static const int16_t percussionchannel = 9;

// Matches the program exactly: 25 gives "Dr3", while 26 gives null, which tells instrumentname to
// fall back on the number.
static const char* drumkitname(int16_t program) {
  for (const DrumKit& kit : drumkits)
    if (kit.program == program) return kit.name;
  return nullptr;
}

// The channel picks the table: program 0 is "Dr1" on channel 9 and "Piano" on another channel.
const char* instrumentname(int16_t program, int16_t channel) {
  static char buffer[10];
  if (channel == percussionchannel) {
    // A percussion program without a kit goes on to the number below, never to the instrument
    // names: program 1 on channel 9 reads "1".
    if (const char* kit = drumkitname(program)) return kit;
  } else if (program >= 0 && program <= 127) {
    return instrumentnames[program];
  }
  std::snprintf(buffer, sizeof buffer, "%d", program);
  return buffer;
}

const char* drumname(uint8_t note) {
  // Roomy enough for the longest text, "drum 255" with its terminator.
  static char buffer[20];
  if (note >= firstdrum && note <= lastdrum) return drumnames[note - firstdrum];
  std::snprintf(buffer, sizeof buffer, "drum %d", note);
  return buffer;
}

// Note 60 gives 60 % 12 = 0 and 60 / 12 - 1 = 4, so "c4"; notes 0 to 11 fall in octave -1.
const char* notename(uint8_t note) {
  static const char* const pitchclasses[12] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};
  // Exactly fits the longest texts, such as "a#-1" for note 10 or "d#20" for note 255: four
  // characters and the terminator. Longer pitch names would be cut off by snprintf.
  static char buffer[5];
  std::snprintf(buffer, sizeof buffer, "%s%d", pitchclasses[note % 12], note / 12 - 1);
  return buffer;
}

}  // namespace notaflux
