// smfcopy --format: merges a file's tracks into one in time order, or
// splits one track into a conductor track and a track per channel.
#include "smfconvert.h"

#include <algorithm>
#include <cstdint>

#include <notaflux/names.h>

namespace {

uint64_t lastend(const Image& image) {
  uint64_t end = 0;
  for (const ImageTrack& t : image.tracks) end = std::max(end, t.end);
  return end;
}

// All tracks as one, in the merged reader's order: by tick, and at one
// tick the events of the lower-numbered track first, each track's events
// in their own order.
void merge(Image* image) {
  struct Place {
    uint64_t tick;
    uint32_t track;
    uint32_t index;
  };
  std::vector<Place> order;
  for (uint32_t t = 0; t < image->tracks.size(); ++t) {
    const std::vector<ImageEvent>& events = image->tracks[t].events;
    for (uint32_t i = 0; i < events.size(); ++i) order.push_back({events[i].tick, t, i});
  }
  std::sort(order.begin(), order.end(), [](const Place& a, const Place& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    if (a.track != b.track) return a.track < b.track;
    return a.index < b.index;
  });
  ImageTrack merged;
  merged.end = lastend(*image);
  merged.events.reserve(order.size());
  for (const Place& p : order) merged.events.push_back(image->tracks[p.track].events[p.index]);
  image->tracks.clear();
  image->tracks.push_back(std::move(merged));
  image->format = 0;
}

// A track's name: the instrument of the channel's first program, or the
// channel as users count it.
std::string channelname(const std::vector<ImageEvent>& events, int channel) {
  for (const ImageEvent& e : events) {
    if ((e.status & 0xF0) == 0xC0) {
      const char* name = instrumentname(e.bytes[0], static_cast<int16_t>(channel));
      if (name[0] < '0' || name[0] > '9') return name;
      break;
    }
  }
  return "Channel " + std::to_string(channel + 1);
}

// One track into a conductor track (every event that is no channel
// message: tempo, time and key signatures, markers, other meta events,
// system exclusive) and one track per channel in use, in channel order,
// each named by a track name at tick 0. Every track ends where the one
// track ended.
void split(Image* image) {
  ImageTrack source = std::move(image->tracks[0]);
  ImageTrack conductor;
  ImageTrack channels[16];
  for (const ImageEvent& e : source.events) {
    if (e.status < 0xF0) channels[e.status & 0x0F].events.push_back(e);
    else conductor.events.push_back(e);
  }
  image->tracks.clear();
  conductor.end = source.end;
  image->tracks.push_back(std::move(conductor));
  for (int c = 0; c < 16; ++c) {
    if (channels[c].events.empty()) continue;
    image->texts.push_back(channelname(channels[c].events, c));
    const std::string& name = image->texts.back();
    ImageEvent title{};
    title.status = 0xFF;
    title.type = 0x03;
    title.data = reinterpret_cast<const uint8_t*>(name.data());
    title.length = static_cast<uint32_t>(name.size());
    channels[c].events.insert(channels[c].events.begin(), title);
    channels[c].end = source.end;
    image->tracks.push_back(std::move(channels[c]));
  }
  image->format = 1;
}

}  // namespace

std::string convertformat(Image* image, int format) {
  if (image->format == format) return "";
  if (image->format == 2) return "format 2 holds tracks that are sequences of their own";
  if (format == 0) merge(image);
  else split(image);
  return "";
}
