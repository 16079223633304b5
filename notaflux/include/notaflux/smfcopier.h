// SmfCopier: a reader whose callbacks write every event to an SmfWriter
// that the caller owns, through a 16-entry channel table.
#ifndef NOTAFLUX_SMFCOPIER_H
#define NOTAFLUX_SMFCOPIER_H

#include <cstdint>
#include <cstdio>

#include "smfreader.h"
#include "smfwriter.h"

namespace notaflux {

class SmfCopier : public SmfReader {
public:
  SmfCopier(const char* name = nullptr, FILE* file = nullptr, int16_t mode = 0);
  ~SmfCopier() override;
  int open(const char* name, FILE* file, int16_t mode) override;

  void setdest(SmfWriter* writer) { dest_ = writer; }
  void cleardest() { dest_ = nullptr; }
  SmfWriter* getdest() const { return dest_; }
  void mapchannel(int16_t channel, int16_t newchannel);
  void ignorechannel(int16_t channel);

  // The callbacks that write to the destination: every kind whose row in
  // smfkinds.def gives the copier a part (route, forward or own).
#define NOTAFLUX_KIND(kind, family, payload, copier, parameters, values, names) \
  NOTAFLUX_COPIER_##copier(kind, parameters)
#define NOTAFLUX_COPIER_route(kind, parameters) void kind parameters override;
#define NOTAFLUX_COPIER_forward(kind, parameters) void kind parameters override;
#define NOTAFLUX_COPIER_own(kind, parameters) void kind parameters override;
#define NOTAFLUX_COPIER_reader(kind, parameters)
#include "smfkinds.def"
#undef NOTAFLUX_COPIER_route
#undef NOTAFLUX_COPIER_forward
#undef NOTAFLUX_COPIER_own
#undef NOTAFLUX_COPIER_reader

  // Null means no destination.
  SmfWriter* dest_;
  // Indexed by MIDI channel, 0 to 15; any other index falls outside the array.
  int16_t channelmap_[16];
};

// Inline: a delta comes before every event, so that an override that adds
// to it writes the delta without a further call.
inline void SmfCopier::time(int32_t delta) {
  if (dest_ != nullptr) dest_->time(static_cast<uint32_t>(delta));
}

}  // namespace notaflux

#define NOTAFLUX_SMFCOPIER_DECLARED
#include "globalnames.h"

#endif
