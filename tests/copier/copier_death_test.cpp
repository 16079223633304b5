// Channel-table misuse stops the program with the library's assertion.
#include <gtest/gtest.h>
#include <notaflux/smfcopier.h>

namespace {

// Matched as a regular expression against what the dying process prints; the digits at the end
// accept whatever line the assertion is on.
const char* const channelcheck = "Assertion failed: channel >= 0 && channel < 16, file NOTAFLUX, line [0-9]+";
const char* const newchannelcheck = "Assertion failed: newchannel >= 0 && newchannel < 16, file NOTAFLUX, line [0-9]+";

// Each EXPECT_DEATH runs its statement in a child process, so the one copier here serves them all
// unchanged.
TEST(CopierDeathTest, ChannelTableTakesChannelsZeroToFifteenOnly) {
  SmfCopier copier;
  EXPECT_DEATH(copier.mapchannel(16, 0), channelcheck);
  EXPECT_DEATH(copier.mapchannel(-1, 0), channelcheck);
  EXPECT_DEATH(copier.mapchannel(0, 16), newchannelcheck);
  EXPECT_DEATH(copier.mapchannel(0, -1), newchannelcheck);
  EXPECT_DEATH(copier.ignorechannel(16), channelcheck);
  EXPECT_DEATH(copier.ignorechannel(-1), channelcheck);
  // Both channels out of range: the channel is checked first.
  EXPECT_DEATH(copier.mapchannel(16, 16), channelcheck);
}

// Channel 15 is first mapped to 0 and then ignored, so the -1 shows that ignoring replaces a
// mapping. The loop checks that entries 1 to 14 still map to themselves.
TEST(CopierDeathTest, TableEndsAreAccepted) {
  SmfCopier copier;
  copier.mapchannel(0, 15);
  copier.mapchannel(15, 0);
  copier.ignorechannel(15);
  EXPECT_EQ(copier.channelmap_[0], 15);
  EXPECT_EQ(copier.channelmap_[15], -1);
  for (int16_t channel = 1; channel < 15; ++channel) EXPECT_EQ(copier.channelmap_[channel], channel);
}

}  // namespace
