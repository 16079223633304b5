// SmfEvent: the name of every kind of event and of its values, its family
// and what it carries, from the rows of smfkinds.def.
#include <notaflux/smfevent.h>

namespace notaflux {

namespace {

template <class... Names>
constexpr uint8_t countof(Names...) {
  return sizeof...(Names);
}

// The controller that a shorthand stands for; -1 for the other kinds.
constexpr int16_t controllerof(SmfEvent::Kind kind) {
  switch (kind) {
#define NOTAFLUX_SHORTHAND(kind, controller, copier) \
  case SmfEvent::Kind::kind: return controller;
#include <notaflux/smfkinds.def>
    default: return -1;
  }
}

}  // namespace

// Indexed by SmfEvent::Kind: one entry for every kind, in its order.
const SmfEvent::KindInfo SmfEvent::kindinfo[] = {
#define NOTAFLUX_LIST(...) __VA_ARGS__
#define NOTAFLUX_KIND(kind, family, payload, copier, parameters, values, names)                                      \
  {#kind,                                                                                                            \
   SmfEvent::Family::family == SmfEvent::Family::channel || SmfEvent::Family::family == SmfEvent::Family::shorthand, \
   countof names,                                                                                                    \
   {NOTAFLUX_LIST names},                                                                                            \
   SmfEvent::Family::family,                                                                                         \
   SmfEvent::Payload::payload,                                                                                       \
   controllerof(SmfEvent::Kind::kind)},
#include <notaflux/smfkinds.def>
#undef NOTAFLUX_LIST
};

static_assert(sizeof SmfEvent::kindinfo / sizeof SmfEvent::kindinfo[0] == static_cast<size_t>(SmfEvent::Kind::count),
              "an entry for every kind");

const char* SmfEvent::familyname(Family family) {
  switch (family) {
#define NOTAFLUX_FAMILY(family, parent) \
  case Family::family: return #family;
#include <notaflux/smfkinds.def>
    case Family::any: return "any";
  }
  return "";
}

SmfEvent::Family SmfEvent::parent(Family family) {
  switch (family) {
#define NOTAFLUX_FAMILY(family, parent) \
  case Family::family: return Family::parent;
#include <notaflux/smfkinds.def>
    case Family::any: break;
  }
  return Family::any;
}

}  // namespace notaflux
