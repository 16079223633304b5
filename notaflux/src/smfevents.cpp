// SmfEvents: the merged walk taken one time step at a time, its events
// copied into a buffer that holds one step.
#include <notaflux/smfevents.h>

#include <cstdint>
#include <string>
#include <vector>

#include <notaflux/smfmergedreader.h>
#include <notaflux/smftempomap.h>

namespace notaflux {

class SmfEvents::Walk : public SmfEventAdaptor<SmfMergedReader> {
public:
  explicit Walk(const char* path) {
    ignore(SmfEvent::Kind::progress);
    if (openpath(path) == 0 || errors_ > 0) {
      if (errors_ == 0) error("cannot open the file");
      state_ = State::ended;
      return;
    }
    map_.read(file());
    settempomap(&map_);
  }

  void error(const char* text) override {
    ++errors_;
    problems_.push_back(std::string("error: ") + text);
  }
  void warning(const char* text) override { problems_.push_back(std::string("warning: ") + text); }

  // Bytes are copied (they are valid during the call only); the pointers
  // are set once the step is over, the buffer then no longer moving.
  void onevent(const SmfEvent& e) override {
    events_.push_back(e);
    offsets_.push_back(bytes_.size());
    if (e.data != nullptr && e.length > 0) bytes_.insert(bytes_.end(), e.data, e.data + e.length);
  }

  // The event at the front, taking the next step when the buffer is used
  // up; null at the end of the walk.
  const SmfEvent* current() {
    while (next_ >= events_.size()) {
      if (state_ == State::ended) return nullptr;
      step();
    }
    return &events_[next_];
  }
  void advance() {
    if (current() != nullptr) ++next_;
  }

  const std::vector<std::string>& problems() const { return problems_; }
  bool ok() const { return errors_ == 0; }

private:
  enum class State : uint8_t { framing, walking, ended };

  // One step of the walk as readfile takes them: the framing (which
  // delivers the header), each time step, then the end.
  void step() {
    events_.clear();
    offsets_.clear();
    bytes_.clear();
    next_ = 0;
    if (state_ == State::framing) {
      state_ = beginmerge() ? State::walking : State::ended;
    } else if (!trackdone_ && !stopped_ && mergestep()) {
      // the step's events are in
    } else {
      state_ = State::ended;
      if (!stopped_) endmerge();
    }
    for (size_t i = 0; i < events_.size(); ++i)
      if (events_[i].data != nullptr && events_[i].length > 0) events_[i].data = bytes_.data() + offsets_[i];
  }

  SmfTempoMap map_;
  State state_ = State::framing;
  int errors_ = 0;
  std::vector<std::string> problems_;
  std::vector<SmfEvent> events_;
  std::vector<size_t> offsets_;
  std::vector<uint8_t> bytes_;
  size_t next_ = 0;
};

SmfEvents::SmfEvents(const char* path) : walk_(new Walk(path)) {}
SmfEvents::~SmfEvents() = default;

SmfEvents::iterator SmfEvents::begin() { return iterator(this); }
const std::vector<std::string>& SmfEvents::problems() const { return walk_->problems(); }
bool SmfEvents::ok() const { return walk_->ok(); }

const SmfEvent& SmfEvents::iterator::operator*() const { return *events_->walk_->current(); }
SmfEvents::iterator& SmfEvents::iterator::operator++() {
  events_->walk_->advance();
  return *this;
}
bool SmfEvents::iterator::operator!=(end_iterator) const { return events_->walk_->current() != nullptr; }

}  // namespace notaflux
