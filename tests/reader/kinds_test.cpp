// The table of kinds: the callbacks in their fixed order (names and
// virtual-table places), and the families, which the visitor hands to one
// handler each, falling back to the parent family's, and which the adaptor
// leaves out whole.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <notaflux/smfcopier.h>
#include <notaflux/smfevent.h>
#include <notaflux/smfmergedreader.h>

#include "smfbytes.h"
#include "tempfile.h"

namespace {

using Family = SmfEvent::Family;
using Kind = SmfEvent::Kind;

// The reader's callbacks in the library's fixed order, which every
// subclass and every compiled caller depends on.
TEST(KindTable, KindsAreTheCallbacksInTheirFixedOrder) {
  const std::vector<std::string> order = {
      "header",       "track",         "endtrack",      "time",          "event",          "fileevent",
      "meta",         "filemeta",      "text",          "endoftrack",    "channelprefix",  "port",
      "seqnumber",    "smpteoffset",   "timesig",       "tempo",         "keysig",         "program",
      "control",      "bank",          "modulation",    "breath",        "foot",           "portamentotime",
      "dataentry",    "volume",        "pan",           "expression",    "banklsb",        "sustain",
      "reverb",       "chorus",        "dataincrement", "datadecrement", "rpnlsb",         "rpnmsb",
      "bendrange",    "noteon",        "noteoff",       "pitchbend",     "polyaftertouch", "aftertouch",
      "songposition", "songselect",    "tunerequest",   "timingclock",   "songstart",      "songcontinue",
      "songstop",     "activesensing", "sysex",         "filesysex",     "xgon",           "gmon",
      "gsreset",      "gsexit",        "endfile",       "largepause",    "progress"};
  std::vector<std::string> names;
  for (int k = 0; k < static_cast<int>(Kind::count); ++k) names.push_back(SmfEvent::name(static_cast<Kind>(k)));
  EXPECT_EQ(names, order);
}

#if defined(__GXX_ABI_VERSION) && (defined(__x86_64__) || defined(__i386__))
// Under the Itanium C++ ABI on x86 a pointer to a virtual member function
// begins with one plus the byte offset of its virtual-table entry.
template <typename Member>
ptrdiff_t slot(Member member) {
  uintptr_t offset;
  std::memcpy(&offset, &member, sizeof offset);
  return (offset & 1) != 0 ? static_cast<ptrdiff_t>((offset - 1) / sizeof(void*)) : -1;
}

// Each kind's callback sits in the virtual table where its row says: right
// behind readevent, one after the other, with peek behind the last and the
// merged reader's own operations behind peek.
TEST(KindTable, CallbacksHoldTheirPlacesInTheVirtualTable) {
  const ptrdiff_t first = slot(&SmfReader::readevent) + 1;
  std::vector<ptrdiff_t> places, expected;
#define NOTAFLUX_KIND(kind, family, payload, copier, parameters, values, names) \
  places.push_back(slot(&SmfReader::kind));
#include <notaflux/smfkinds.def>
  for (int k = 0; k < static_cast<int>(Kind::count); ++k) expected.push_back(first + k);
  EXPECT_EQ(places, expected);
  EXPECT_EQ(slot(&SmfReader::peek), first + static_cast<int>(Kind::count));
  EXPECT_EQ(slot(&SmfMergedReader::beginmerge), slot(&SmfReader::peek) + 1);
  EXPECT_EQ(slot(&SmfCopier::noteon), slot(&SmfReader::noteon));
}
#endif

// One event of each family but raw, and the framing around them.
const Bytes families = smffile(0, 96,
                               {"00 FF 21 01 02"        // port 2: meta
                                "00 FF 03 02 41 42"     // track name: text
                                "00 90 3C 40"           // note on: channel
                                "00 B0 07 64"           // volume: shorthand
                                "00 F3 05"              // song select: system
                                "00 F0 03 43 10 F7"});  // sysex

// Logs each event as "family kind" at the first handler in its family's
// line that it was told to take, the others handing it on as by default.
class Handlers : public SmfEventVisitor<SmfReader> {
public:
  explicit Handlers(std::set<Family> taken) : taken_(taken) { ignore(Kind::progress); }
  std::vector<std::string> log;

#define NOTAFLUX_FAMILY(family, parent)                        \
  void visit##family(const SmfEvent& e) override {             \
    if (taken_.count(Family::family)) take(Family::family, e); \
    else SmfEventVisitor<SmfReader>::visit##family(e);         \
  }
#include <notaflux/smfkinds.def>
  void visitany(const SmfEvent& e) override { take(Family::any, e); }

private:
  void take(Family f, const SmfEvent& e) {
    log.push_back(std::string(SmfEvent::familyname(f)) + " " + SmfEvent::name(e.kind));
  }
  std::set<Family> taken_;
};

std::vector<std::string> visit(const std::set<Family>& taken) {
  TempDir dir;
  Handlers h(taken);
  EXPECT_EQ(h.openpath(dir.file("f.mid", families).c_str()), 1);
  EXPECT_EQ(h.readfile(), 1);
  return h.log;
}

struct VisitCase {
  const char* name;
  std::set<Family> taken;
  std::vector<std::string> log;
};
void PrintTo(const VisitCase& c, std::ostream* os) { *os << c.name; }

class Visitor : public ::testing::TestWithParam<VisitCase> {};

TEST_P(Visitor, HandsEachEventToTheNearestHandlerOfItsFamily) { EXPECT_EQ(visit(GetParam().taken), GetParam().log); }

INSTANTIATE_TEST_SUITE_P(
    Families, Visitor,
    ::testing::Values(
        VisitCase{"none_taken",
                  {},
                  {"any header", "any track", "any port", "any text", "any noteon", "any volume", "any songselect",
                   "any sysex", "any endoftrack", "any endtrack", "any endfile"}},
        VisitCase{"channel_takes_the_shorthands",
                  {Family::channel},
                  {"any header", "any track", "any port", "any text", "channel noteon", "channel volume",
                   "any songselect", "any sysex", "any endoftrack", "any endtrack", "any endfile"}},
        VisitCase{"shorthand_before_channel",
                  {Family::shorthand, Family::channel},
                  {"any header", "any track", "any port", "any text", "channel noteon", "shorthand volume",
                   "any songselect", "any sysex", "any endoftrack", "any endtrack", "any endfile"}},
        VisitCase{"meta_takes_text",
                  {Family::meta},
                  {"any header", "any track", "meta port", "meta text", "any noteon", "any volume", "any songselect",
                   "any sysex", "meta endoftrack", "any endtrack", "any endfile"}},
        VisitCase{"each_its_own",
                  {Family::framing, Family::text, Family::meta, Family::channel, Family::shorthand, Family::system,
                   Family::sysex},
                  {"framing header", "framing track", "meta port", "text text", "channel noteon", "shorthand volume",
                   "system songselect", "sysex sysex", "meta endoftrack", "framing endtrack", "framing endfile"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The kinds a reader delivers when one family is left out.
std::vector<std::string> kindswithout(Family left) {
  TempDir dir;
  Handlers h({});
  h.ignore(left);
  EXPECT_EQ(h.openpath(dir.file("f.mid", families).c_str()), 1);
  EXPECT_EQ(h.readfile(), 1);
  std::vector<std::string> kinds;
  for (const std::string& line : h.log) kinds.push_back(line.substr(line.find(' ') + 1));
  return kinds;
}

// A family left out takes its descendants along; a shorthand left out comes
// as the control change it restates, a channel message itself.
TEST(IgnoreFamily, LeavesOutTheFamilyAndItsDescendants) {
  EXPECT_EQ(kindswithout(Family::meta), (std::vector<std::string>{"header", "track", "noteon", "volume", "songselect",
                                                                  "sysex", "endtrack", "endfile"}));
  EXPECT_EQ(kindswithout(Family::shorthand),
            (std::vector<std::string>{"header", "track", "port", "text", "noteon", "control", "songselect", "sysex",
                                      "endoftrack", "endtrack", "endfile"}));
  EXPECT_EQ(kindswithout(Family::channel), (std::vector<std::string>{"header", "track", "port", "text", "songselect",
                                                                     "sysex", "endoftrack", "endtrack", "endfile"}));
}

// Each family names its parent; the shorthands' controller numbers are the
// ones the reader's defaults restate them with.
TEST(KindTable, FamiliesAndControllers) {
  EXPECT_EQ(SmfEvent::parent(Family::shorthand), Family::channel);
  EXPECT_EQ(SmfEvent::parent(Family::text), Family::meta);
  EXPECT_EQ(SmfEvent::parent(Family::sysex), Family::any);
  EXPECT_TRUE(SmfEvent::belongs(Kind::bendrange, Family::channel));
  EXPECT_FALSE(SmfEvent::belongs(Kind::control, Family::shorthand));
  EXPECT_EQ(SmfEvent::controller(Kind::sustain), 64);
  EXPECT_EQ(SmfEvent::controller(Kind::rpnmsb), 101);
  EXPECT_EQ(SmfEvent::controller(Kind::bendrange), -1);
  EXPECT_EQ(SmfEvent::controller(Kind::control), -1);
  EXPECT_TRUE(SmfEvent::haschannel(Kind::volume));
  EXPECT_FALSE(SmfEvent::haschannel(Kind::channelprefix));
}

}  // namespace
