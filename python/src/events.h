// events(): the typed events of a file as a stream of named tuples. The
// library reads on a thread of its own, without the GIL, a batch ahead of
// what Python takes, through the reader's window: the file is never held
// in memory. Every wait of a Python thread here gives up the GIL and
// takes signals in between, so that Ctrl-C ends it and the thread that
// closes the stream never waits for one that holds the GIL.
#ifndef NOTAFLUX_PYTHON_EVENTS_H
#define NOTAFLUX_PYTHON_EVENTS_H

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <notaflux/smfevent.h>

#include "common.h"
#include "pyglue.h"

namespace nfpy {

// The fields of each kind's named tuple, in order: kind, track, tick,
// time, then channel when the kind has one, its values by the library's
// names, text for a text event (decoded) and data for the kinds with
// bytes. Data that the reader left in the file are read back and shown as
// the kind in the window would be: a long system-exclusive message is a
// sysex, a long text a text.
py::list eventfields();

class EventStream {
public:
  // wanted: bit k set for every kind k to deliver.
  EventStream(const py::object& source, bool ispath, bool merged, uint64_t wanted);
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // The next events as a list of named tuples, waiting (without the GIL)
  // for the reading thread; None once every event was handed over, also
  // when another thread closed the stream.
  py::object nextbatch();
  // Ends the reading early and waits for its thread; any thread may call
  // it, while another iterates.
  void close();
  // Once the stream is over: None, or (text, track, tick) of its error.
  py::object error() const;
  // The warnings so far, as in File.warnings.
  py::list warnings() const { return warnings_; }

  // One event as the reading thread leaves it.
  struct Item {
    SmfEvent::Kind kind;
    int16_t track;
    int16_t channel;
    uint32_t tick;
    uint64_t micros;
    int32_t values[6];
    uint32_t offset;  // of its bytes in the batch's bytes
    uint32_t length;
  };
  struct Batch {
    std::vector<Item> items;
    std::string bytes;
    bool haswarnings = false;
    std::vector<std::string> warnings;
  };
  // Called by the reading thread: hands a full batch over, waiting while
  // two are waiting already; false once the stream was closed.
  bool deliver(Batch& batch);

private:
  void produce();
  // The next batch or the end (last), waiting at most a moment without
  // the GIL; false when neither came in that moment.
  bool takebatch(Batch& batch, bool& last);
  // Waits without the GIL for the reading thread to end, once.
  void jointhread();

  std::unique_ptr<Input> input_;
  // A FIFO's or device's bytes, read beforehand (see the constructor),
  // and the reason they could not be had.
  std::unique_ptr<FILE, int (*)(FILE*)> spooled_{nullptr, &std::fclose};
  int spoolerror_ = 0;
  Source source_;
  bool merged_;
  uint64_t wanted_;
  std::thread thread_;
  std::mutex joining_;  // held by the one thread that joins thread_
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> ready_;
  bool cancelled_ = false;
  bool done_ = false;  // the thread has handed over its last batch
  Problems problems_;  // the thread's, read once done_ is set
  bool over_ = false;  // every batch was taken
  py::list warnings_;
};

}  // namespace nfpy

#endif
