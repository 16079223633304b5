// The event stream: a reader on its own thread fills batches of events,
// Python takes them one batch at a time and makes the named tuples.
#include "events.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <notaflux/smfmergedreader.h>
#include <notaflux/smfreader.h>

namespace nfpy {

using notaflux::SmfEventAdaptor;
using notaflux::SmfMergedReader;

namespace {

using Kind = SmfEvent::Kind;

constexpr size_t batchevents = 4096;
constexpr size_t batchbytes = size_t{1} << 20;
// How long a Python thread waits for the reading thread before it takes
// the signals that came meanwhile (Ctrl-C).
constexpr std::chrono::milliseconds signalcheck{10};

// What each kind's tuple holds beyond kind, track, tick and time.
struct Layout {
  int firstvalue;  // values before it repeat the track field
  bool text;
  bool data;
};

Layout layout(Kind kind) {
  Layout l{0, false, false};
  switch (kind) {
    case Kind::track:
    case Kind::endtrack:
      l.firstvalue = 1;  // the track number
      break;
    case Kind::text:
      l.text = true;
      l.data = true;
      break;
    case Kind::event:
    case Kind::fileevent:
    case Kind::meta:
    case Kind::filemeta:
    case Kind::sysex:
    case Kind::filesysex:
      l.data = true;
      break;
    default:
      break;
  }
  return l;
}

// The kind an event is shown as: data left in the file by the reader's
// window make no difference to what a user reads.
Kind shownkind(Kind kind) {
  switch (kind) {
    case Kind::fileevent: return Kind::event;
    case Kind::filemeta: return Kind::meta;
    case Kind::filesysex: return Kind::sysex;
    default: return kind;
  }
}

// The reader of the stream, plain or merged, timed by the file's tempo map.
template <class Base>
class StreamReader : public SmfEventAdaptor<Base> {
public:
  static constexpr bool merged = std::is_base_of<SmfMergedReader, Base>::value;

  StreamReader(EventStream& stream, Problems& problems, uint64_t wanted)
      : stream_(stream), problems_(problems), wanted_(wanted) {
    for (int k = 0; k < static_cast<int>(Kind::count); ++k) {
      Kind kind = static_cast<Kind>(k);
      if (!(wanted & (uint64_t{1} << k))) this->ignore(kind);
      else this->want(kind);
    }
    this->ignore(Kind::progress);
  }

  int run(const Source& source) {
    // The merged reader reads the header in open() and again when its walk
    // begins: what open() warned of, the walk tells again.
    Problems opening;
    if (merged) active_ = &opening;
    int opened = source.open(*this, SmfStream::readwindow);
    active_ = &problems_;
    if (!merged || opening.failed()) problems_.add(opening);
    if (!opened || problems_.failed()) return finish(0);
    if (merged && (this->format_ == 2 || this->ntracks_ <= 0)) return -1;
    bool countok = checkcount(this->file(), SmfStream::readwindow, &problems_);
    this->timebyfile();
    int ok = this->readfile();
    if (merged && !closed_) {
      // the file's warnings as every entry point tells them, once the
      // stream is over (not when it was closed early)
      Problems told;
      walkproblems(this->file(), &told);
      problems_.takewarnings(told);
    }
    return finish(ok && countok ? ok : 0);
  }

  void error(const char* text) override { active_->error(text, intrack(), this->curtrack_, this->curticks_); }
  void warning(const char* text) override { active_->warning(text, intrack(), this->curtrack_, this->curticks_); }

  void onevent(const SmfEvent& e) override {
    try {
      add(e);
    } catch (const std::bad_alloc&) {
      problems_.outofmemory();
      this->stopped_ = 1;
    }
  }

private:
  bool intrack() const { return this->curtrack_ > 0 && this->curtrack_ <= this->ntracks_; }

  void add(const SmfEvent& e) {
    Kind kind = shownkind(e.kind);
    std::string held;
    const uint8_t* data = e.data;
    uint32_t length = e.data != nullptr ? static_cast<uint32_t>(e.length) : 0;
    if (e.file != nullptr) {
      // Bytes that cannot be read back end the walk with an error, as in
      // read(), rather than making an empty event of them.
      if (!readback(e.file, e.pos, e.length, &held)) {
        error("cannot read back an event's bytes");
        this->stopped_ = 1;
        return;
      }
      data = reinterpret_cast<const uint8_t*>(held.data());
      length = static_cast<uint32_t>(held.size());
      // a text too long for the window is still a text
      if (kind == Kind::meta && e.values[0] >= 0x01 && e.values[0] <= 0x0F) kind = Kind::text;
    }
    if (!(wanted_ & (uint64_t{1} << static_cast<int>(kind)))) return;
    EventStream::Item item;
    item.kind = kind;
    item.track = e.track;
    item.channel = e.channel;
    item.tick = e.tick;
    item.micros = e.micros;
    int n = SmfEvent::valuecount(e.kind);
    for (int i = 0; i < n; ++i) item.values[i] = e.values[i];
    item.offset = static_cast<uint32_t>(batch_.bytes.size());
    item.length = length;
    if (length > 0) batch_.bytes.append(reinterpret_cast<const char*>(data), length);
    batch_.items.push_back(item);
    if (batch_.items.size() >= batchevents || batch_.bytes.size() >= batchbytes) handover();
  }

  void handover() {
    if (problems_.version() != seenversion_) {
      seenversion_ = problems_.version();
      batch_.haswarnings = true;
      batch_.warnings = problems_.warnings();
    }
    if (!stream_.deliver(batch_)) closed_ = this->stopped_ = 1;
    batch_ = EventStream::Batch();
  }

  int finish(int ok) {
    handover();
    return ok;
  }

  EventStream& stream_;
  Problems& problems_;
  Problems* active_ = &problems_;
  uint64_t wanted_;
  int closed_ = 0;  // by the stream's close()
  EventStream::Batch batch_;
  uint64_t seenversion_ = 0;
};

#if defined(__unix__) || defined(__APPLE__)
// Runs call without the GIL until it fails for another reason than a
// signal (EINTR); in between, the signals' handlers run, and one that
// raised (KeyboardInterrupt) ends the wait with its exception.
template <class Call>
auto interruptible(Call call) -> decltype(call()) {
  for (;;) {
    decltype(call()) result;
    int code;
    {
      py::gil_scoped_release nogil;
      result = call();
      code = errno;
    }
    if (result >= 0 || code != EINTR) {
      errno = code;
      return result;
    }
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
}

// Whether the reader would read path to its end before it begins: a FIFO,
// pipe or device, or "-" for standard input (openpath).
bool readfirst(const std::string& path) {
  struct stat st;
  if (path == "-") return true;
  return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// path's bytes to their end in an anonymous temporary file, read by the
// calling thread: a FIFO with no writer, or a writer that sends nothing,
// then holds up a thread that takes Ctrl-C, as read() does, rather than
// the reading thread, which no one could stop. Null with errno set when
// the bytes cannot be had.
FILE* spool(const std::string& path) {
  bool standardinput = path == "-";
  int fd = standardinput ? STDIN_FILENO : interruptible([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return nullptr;
  std::unique_ptr<FILE, int (*)(FILE*)> copy(std::tmpfile(), &std::fclose);
  int code = copy ? 0 : errno;
  try {
    std::vector<char> piece(size_t{1} << 16);
    while (code == 0) {
      ssize_t n = interruptible([&] { return ::read(fd, piece.data(), piece.size()); });
      if (n < 0) code = errno;
      if (n <= 0) break;
      if (std::fwrite(piece.data(), 1, static_cast<size_t>(n), copy.get()) != static_cast<size_t>(n)) code = errno;
    }
  } catch (...) {
    if (!standardinput) ::close(fd);
    throw;
  }
  if (!standardinput) ::close(fd);
  if (code == 0 && std::fflush(copy.get()) != 0) code = errno;
  if (code != 0) {
    errno = code;
    return nullptr;
  }
  return copy.release();
}
#else
bool readfirst(const std::string&) { return false; }
FILE* spool(const std::string&) { return nullptr; }
#endif

}  // namespace

py::list eventfields() {
  py::list out;
  for (int k = 0; k < static_cast<int>(Kind::count); ++k) {
    Kind kind = static_cast<Kind>(k);
    Layout l = layout(kind);
    py::list fields;
    for (const char* f : {"kind", "track", "tick", "time"}) fields.append(f);
    if (SmfEvent::haschannel(kind)) fields.append("channel");
    for (int i = l.firstvalue; i < SmfEvent::valuecount(kind); ++i) fields.append(SmfEvent::valuename(kind, i));
    if (l.text) fields.append("text");
    if (l.data) fields.append("data");
    out.append(py::make_tuple(SmfEvent::name(kind), py::tuple(fields)));
  }
  return out;
}

EventStream::EventStream(const py::object& source, bool ispath, bool merged, uint64_t wanted)
    : merged_(merged), wanted_(wanted) {
  requireready();
  input_.reset(new Input(source, ispath));
  source_ = input_->source();
  // What the reader would read whole before it begins is read here, so
  // that a wait for its bytes can be interrupted (see spool).
  if (ispath && readfirst(source_.path)) {
    FILE* copy = spool(source_.path);
    int code = errno;
    spooled_.reset(copy);
    if (copy == nullptr) spoolerror_ = code != 0 ? code : EIO;
    source_.spooled = copy;
  }
  // A kind in the window and its kind in the file come together.
  const std::pair<Kind, Kind> pairs[] = {
      {Kind::event, Kind::fileevent}, {Kind::meta, Kind::filemeta}, {Kind::sysex, Kind::filesysex}};
  for (const auto& p : pairs) {
    if (wanted_ & (uint64_t{1} << static_cast<int>(p.first))) wanted_ |= uint64_t{1} << static_cast<int>(p.second);
  }
  // long texts come as meta events in the file
  if (wanted_ & (uint64_t{1} << static_cast<int>(Kind::text))) wanted_ |= uint64_t{1} << static_cast<int>(Kind::filemeta);
  thread_ = std::thread([this] { produce(); });
}

EventStream::~EventStream() { close(); }

void EventStream::produce() {
  Problems problems;
  try {
    int ok = -1;
    if (spoolerror_ != 0) {
      std::string text = "cannot open " + source_.path + ": " + std::strerror(spoolerror_);
      problems.error(text.c_str(), false, 0, 0);
      ok = 0;
    } else if (merged_) {
      StreamReader<SmfMergedReader> reader(*this, problems, wanted_);
      ok = reader.run(source_);
    }
    // A format 2 file holds independent sequences, which are not merged in
    // time; nor is a file without tracks.
    if (ok < 0) {
      problems = Problems();
      StreamReader<SmfReader> reader(*this, problems, wanted_);
      reader.run(source_);
    }
  } catch (const std::bad_alloc&) {
    problems.outofmemory();
  } catch (const std::exception& e) {
    problems.error(e.what(), false, 0, 0);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  problems_ = std::move(problems);
  done_ = true;
  changed_.notify_all();
}

bool EventStream::deliver(Batch& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return cancelled_ || ready_.size() < 2; });
  if (cancelled_) return false;
  if (!batch.items.empty() || batch.haswarnings) ready_.push_back(std::move(batch));
  changed_.notify_all();
  return true;
}

void EventStream::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    ready_.clear();
    changed_.notify_all();
  }
  jointhread();
  over_ = true;
}

void EventStream::jointhread() {
  py::gil_scoped_release nogil;
  std::lock_guard<std::mutex> joining(joining_);
  if (thread_.joinable()) thread_.join();
}

bool EventStream::takebatch(Batch& batch, bool& last) {
  py::gil_scoped_release nogil;
  std::unique_lock<std::mutex> lock(mutex_);  // given up before the GIL is taken again
  if (!changed_.wait_for(lock, signalcheck, [this] { return !ready_.empty() || done_; })) return false;
  if (ready_.empty()) {
    last = true;
    return true;
  }
  batch = std::move(ready_.front());
  ready_.pop_front();
  changed_.notify_all();
  return true;
}

py::object EventStream::nextbatch() {
  if (over_) return py::none();
  Batch batch;
  bool last = false;
  while (!takebatch(batch, last)) {
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
  if (last) {
    jointhread();  // it has handed over everything
    over_ = true;
    warnings_ = problemwarnings(problems_.warnings());
    return py::none();
  }
  if (batch.haswarnings) warnings_ = problemwarnings(batch.warnings);
  const Registry& reg = registry();
  py::list out(batch.items.size());
  size_t at = 0;
  for (const Item& item : batch.items) {
    int k = static_cast<int>(item.kind);
    Layout l = layout(item.kind);
    bool channel = SmfEvent::haschannel(item.kind);
    int values = SmfEvent::valuecount(item.kind) - l.firstvalue;
    Py_ssize_t n = 4 + (channel ? 1 : 0) + values + (l.text ? 1 : 0) + (l.data ? 1 : 0);
    py::object tuple = newtuple(reg.events[k], n);
    PyObject* t = tuple.ptr();
    Py_ssize_t i = 0;
    PyTuple_SET_ITEM(t, i++, reg.kindnames[k].inc_ref().ptr());
    PyTuple_SET_ITEM(t, i++, PyLong_FromLong(item.track));
    PyTuple_SET_ITEM(t, i++, PyLong_FromUnsignedLong(item.tick));
    PyTuple_SET_ITEM(t, i++, PyFloat_FromDouble(static_cast<double>(item.micros) / 1e6));
    if (channel) PyTuple_SET_ITEM(t, i++, PyLong_FromLong(item.channel));
    for (int v = 0; v < values; ++v) PyTuple_SET_ITEM(t, i++, PyLong_FromLong(item.values[l.firstvalue + v]));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(batch.bytes.data()) + item.offset;
    if (l.text) PyTuple_SET_ITEM(t, i++, decodetext(bytes, item.length).release().ptr());
    if (l.data) {
      PyTuple_SET_ITEM(t, i++, PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes), item.length));
    }
    for (Py_ssize_t j = 0; j < n; ++j) {
      if (PyTuple_GET_ITEM(t, j) == nullptr) throw py::error_already_set();
    }
    PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(at++), tuple.release().ptr());
  }
  return std::move(out);
}

py::object EventStream::error() const {
  if (!over_) return py::none();
  return problemerror(problems_);
}

}  // namespace nfpy
