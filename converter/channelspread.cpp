// Spreading notes onto free channels: the choice of channel, and the
// restatement of a source channel's state on the channel taken for it.
#include "channelspread.h"

#include <algorithm>

ChannelSpread::ChannelSpread(uint16_t used)
    : unavailable_(static_cast<uint16_t>(used | 1u << percussionchannel)) {
  std::fill(source_, source_ + 16, static_cast<int8_t>(-1));
}

int ChannelSpread::reuse(int source, uint8_t key, const HeldNotes& held) const {
  for (int ch = 0; ch < 16; ch++)
    if (source_[ch] == source && !held.full(ch) && held.find(ch, key) < 0) return ch;
  return -1;
}

int ChannelSpread::nextfree() const {
  for (int ch = 0; ch < 16; ch++)
    if ((unavailable_ >> ch & 1u) == 0) return ch;
  return -1;
}

void ChannelSpread::take(int channel, int source) {
  unavailable_ = static_cast<uint16_t>(unavailable_ | 1u << channel);
  source_[channel] = static_cast<int8_t>(source);
}

namespace {

// Controllers that act on what came before them: bank select (0, 32; the
// next program change takes it), the parameter numbers and the data entries
// that set the parameter they select (98..101; 6, 38, 96, 97), and the
// channel mode messages (120..127).
bool actsonwhatcamebefore(const FrameEvent& e) {
  if (e.kind != FrameEvent::Kind::control) return false;
  const int n = e.a;
  return n == 0 || n == 32 || n == 6 || n == 38 || (n >= 96 && n <= 101) || n >= 120;
}

// One slot per level: the controllers by number, then the program, then the bend.
constexpr int programslot = 128;
constexpr int bendslot = 129;
int levelslot(const FrameEvent& e) {
  return e.kind == FrameEvent::Kind::program ? programslot : e.kind == FrameEvent::Kind::pitchbend ? bendslot : e.a;
}

}  // namespace

std::vector<FrameEvent> restatement(const std::vector<FrameEvent>& history) {
  using Kind = FrameEvent::Kind;
  bool restated[bendslot + 1] = {};
  std::vector<FrameEvent> kept;
  // From the end back: a level's last value is the first one met.
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (it->kind != Kind::control && it->kind != Kind::program && it->kind != Kind::pitchbend) continue;
    if (!actsonwhatcamebefore(*it)) {
      bool& done = restated[levelslot(*it)];
      if (done) continue;
      done = true;
    }
    kept.push_back(*it);
  }
  std::reverse(kept.begin(), kept.end());
  return kept;
}
