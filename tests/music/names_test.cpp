// Instrument, drum and note names: table texts, drum kits on channel 9,
// number texts for everything else, and the static result buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <notaflux/names.h>

namespace {

// Programs 127 and 128, and 0 and -1, sit on either side of the table's ends; past them the
// expected text is the plain decimal number, down to the int16_t extremes.
TEST(InstrumentName, TableTextsKitsAndNumbers) {
  struct Case {
    int16_t program;
    int16_t channel;
    const char* expected;
  };
  const Case cases[] = {
      {0, 0, "Piano"},         {7, 0, "Clav"},        {8, 3, "Celesta"},      {59, 1, "MutedTrumpet"},
      {87, 2, "Bass&Lead"},    {126, 4, "Stadium!!"}, {127, 15, "GunShot"},   {128, 0, "128"},
      {-1, 0, "-1"},           {-32768, 0, "-32768"}, {32767, 0, "32767"},
      // channels outside 0..15 still use the instrument table
      {56, 16, "Trumpet"},     {0, -1, "Piano"},
      // channel 9: the drum kits only, never the instrument table
      {0, 9, "Dr1"},           {16, 9, "Dr2"},        {24, 9, "Dr7"},         {25, 9, "Dr3"},
      {32, 9, "Dr4"},          {40, 9, "Dr5"},        {48, 9, "Dr8"},         {64, 9, "Dr6"},
      {1, 9, "1"},             {127, 9, "127"},       {-32768, 9, "-32768"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.program) + " on channel " + std::to_string(c.channel));
    EXPECT_STREQ(instrumentname(c.program, c.channel), c.expected);
  }
}

TEST(InstrumentName, EveryProgramHasAShortNameWithoutBlanks) {
  // Channel 0 keeps the loop on the instrument table, since channel 9 would give number texts for
  // programs without a kit.
  for (int16_t program = 0; program < 128; ++program) {
    const std::string name = instrumentname(program, 0);
    SCOPED_TRACE(program);
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 12u);
    EXPECT_EQ(name.find(' '), std::string::npos);
    // A number text would pass the three checks above, so this one catches a program that fell
    // through to it, such as 5 giving "5".
    EXPECT_NE(name, std::to_string(program));
  }
}

// Named notes run from 35 to 87, with 34 and 88 just outside. Names need not be unique: 69 and 82
// share one, as do 37 and 86.
TEST(DrumName, PercussionMapAndNumberTexts) {
  struct Case {
    uint8_t note;
    const char* expected;
  };
  const Case cases[] = {
      {0, "drum 0"},           {34, "drum 34"},        {35, "Acoustic Bass Drum"}, {37, "Side Stick"},
      {42, "Closed High-Hat"}, {44, "Pedal High Hat"}, {69, "Cabasa"},             {81, "Open Triangle"},
      {82, "Cabasa"},          {83, "JingleBell"},     {86, "Side Stick"},         {87, "Taiko Low"},
      {88, "drum 88"},         {255, "drum 255"},
  };
  for (const Case& c : cases) {
    // Without the cast a uint8_t would be printed as a character, not as a number.
    SCOPED_TRACE(static_cast<int>(c.note));
    EXPECT_STREQ(drumname(c.note), c.expected);
  }
}

// The octave is note / 12 - 1 and the pitch class note % 12: 60 gives 5 - 1 and 0, so "c4"; 255
// gives 21 - 1 and 3, so "d#20".
TEST(NoteName, PitchClassAndOctave) {
  struct Case {
    uint8_t note;
    const char* expected;
  };
  const Case cases[] = {
      {0, "c-1"}, {11, "b-1"}, {12, "c0"}, {60, "c4"}, {61, "c#4"}, {69, "a4"},
      {70, "a#4"}, {66, "f#4"}, {127, "g9"}, {255, "d#20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.note));
    EXPECT_STREQ(notename(c.note), c.expected);
  }
}

TEST(Names, NumberTextsShareOneBufferPerFunctionAndTableTextsStay) {
  const char* tabletext = drumname(35);
  const char* first = drumname(34);
  const char* second = drumname(88);
  // EXPECT_EQ on two char pointers compares addresses, not texts; the text for 34 is already
  // overwritten here.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "drum 88");
  EXPECT_STREQ(tabletext, "Acoustic Bass Drum");

  // both number paths of instrumentname format into its one buffer
  const char* outside = instrumentname(128, 0);
  const char* nokit = instrumentname(1, 9);
  EXPECT_EQ(outside, nokit);
  EXPECT_STREQ(outside, "1");

  const char* c4 = notename(60);
  EXPECT_EQ(notename(61), c4);
  EXPECT_STREQ(c4, "c#4");
  // With one shared buffer both pointers would show the same text, whichever call ran last.
  EXPECT_STRNE(drumname(34), instrumentname(34, 9));  // separate buffers
}

}  // namespace
