"""events(): the typed events of a file as named tuples, streamed from the
library's own thread."""

import os
import pickle
import signal
import subprocess
import sys

import pytest

import notaflux
from support import child_python, finished, header, smf, track

T = notaflux.event_types

TWO_TRACKS = header(1, 2, 96) + track(
    "00 FF 51 03 0F 42 40",  # 0: tempo 1000000
    "81 40 FF 2F 00",  # 192: end of track
) + track(
    "00 C1 05",  # 0: program 5, channel 1
    "60 91 3C 64",  # 96: note-on C4
    "60 81 3C 40",  # 192: note-off C4
    "00 FF 2F 00",  # 192: end of track
)


def test_events_of_a_file_track_after_track():
    assert list(notaflux.events(TWO_TRACKS)) == [
        T["header"]("header", 0, 0, 0.0, 1, 2, 96),
        T["track"]("track", 1, 0, 0.0, 7 + 5, -1),
        T["tempo"]("tempo", 1, 0, 0.0, 1000000),
        T["endoftrack"]("endoftrack", 1, 192, 2.0),
        T["endtrack"]("endtrack", 1, 192, 2.0),
        T["track"]("track", 2, 0, 0.0, 3 + 4 + 4 + 4, 1),
        T["program"]("program", 2, 0, 0.0, 1, 5),
        T["noteon"]("noteon", 2, 96, 1.0, 1, 60, 100),
        T["noteoff"]("noteoff", 2, 192, 2.0, 1, 60, 64),
        T["endoftrack"]("endoftrack", 2, 192, 2.0),
        T["endtrack"]("endtrack", 2, 192, 2.0),
        T["endfile"]("endfile", 3, 192, 2.0),
    ]


def test_merged_events_in_time_order():
    kinds = {"tempo", "program", "noteon", "noteoff", "endoftrack"}
    merged = [(e.kind, e.track, e.tick) for e in notaflux.events(TWO_TRACKS, merged=True, kinds=kinds)]
    assert merged == [
        ("tempo", 1, 0), ("program", 2, 0), ("noteon", 2, 96),
        ("endoftrack", 1, 192), ("noteoff", 2, 192), ("endoftrack", 2, 192),
    ]


def test_fields_follow_the_librarys_names():
    assert T["noteon"]._fields == ("kind", "track", "tick", "time", "channel", "note", "velocity")
    assert T["smpteoffset"]._fields == ("kind", "track", "tick", "time", "rate", "hours", "minutes", "seconds",
                                        "frames", "subframes")
    assert T["text"]._fields == ("kind", "track", "tick", "time", "type", "text", "data")
    assert T["sysex"]._fields == ("kind", "track", "tick", "time", "data")
    assert set(notaflux.EVENT_KINDS) == set(T)


def test_events_agree_with_the_arrays(valid_file):
    f = notaflux.read(valid_file)
    kinds = {"noteon", "tempo", "program"}
    got = {k: [] for k in kinds}
    for e in notaflux.events(valid_file, merged=True, kinds=kinds):
        got[e.kind].append(e)
    # every note begins with a note-on
    assert len(got["noteon"]) == len(f.notes)
    assert sorted((e.track, e.tick, e.tempo) for e in got["tempo"]) == sorted(
        (t, k, v) for t, v, k, _ in f.tempos.tolist())
    assert sorted((e.track, e.channel, e.program, e.tick) for e in got["program"]) == sorted(
        (t, c, p, k) for t, c, p, k, _ in f.programs.tolist())


def test_kinds_and_deltas_on_request():
    deltas = [e.delta for e in notaflux.events(TWO_TRACKS, kinds="time")]
    assert deltas == [0, 192, 0, 96, 96, 0]
    with pytest.raises(ValueError, match="no such event kind: nonesuch"):
        notaflux.events(TWO_TRACKS, kinds={"noteon", "nonesuch"})


def test_controller_shorthands_not_asked_for_come_as_controls():
    data = header(0, 1, 96) + track(
        "00 B0 07 64",  # controller 7 (volume) 100
        "00 B0 0A 40",  # controller 10 (pan) 64
        "00 B0 4A 10",  # controller 74, which has no shorthand
        "00 FF 2F 00",
    )
    got = [(e.kind, getattr(e, "controller", None), e.value) for e in notaflux.events(data, kinds={"control", "volume"})]
    assert got == [("volume", None, 100), ("control", 10, 64), ("control", 74, 16)]


def test_long_messages_come_back_from_the_file():
    """Beyond the reader's 1024-byte window, data stay in the file; the
    events carry them read back, as the kinds they are."""
    sysex = bytes([0xF0]) + bytes(range(0x10, 0x70)) * 30 + bytes([0xF7])
    length = len(sysex) - 1  # F0 is the status; its data follow the length
    lyric = ("la " * 600).encode()
    data = header(0, 1, 96) + track(
        "00 F0", bytes([0x80 | length >> 7, length & 127]).hex(), sysex[1:].hex(),
        "00 FF 05", bytes([0x80 | len(lyric) >> 7, len(lyric) & 127]).hex(), lyric.hex(),
        "00 FF 2F 00",
    )
    got = list(notaflux.events(data, kinds={"sysex", "text"}))
    # a system-exclusive message's data: the bytes behind its length, as a short one's
    assert [(e.kind, e.data) for e in got] == [("sysex", sysex[1:]), ("text", lyric)]
    assert got[1].text == lyric.decode()


def test_error_after_the_events_read_before_it():
    data = header(0, 1, 96) + smf(
        "4D 54 72 6B 00 00 00 10",  # MTrk claiming 16 bytes
        "00 90 3C 64",  # 0: note-on
        "60 80",  # cut inside the note-off
    )
    got = []
    stream = notaflux.events(data, kinds={"noteon", "noteoff"})
    with pytest.raises(notaflux.Error) as caught:
        for e in stream:
            got.append(e)
    assert got == [T["noteon"]("noteon", 1, 0, 0.0, 0, 60, 100)]
    assert str(caught.value) == "track 1, tick 96: unexpected end of file"


def test_warnings_of_the_stream():
    data = header(0, 1, 96) + track("00 90 3C 64", "60 FF 2F 00", "00 00 00")  # 3 bytes behind the end
    stream = notaflux.events(data)
    list(stream)
    assert stream.warnings == ["track 1, tick 96: 3 bytes garbage at end of track 1"]


@pytest.fixture
def many(tmp_path):
    """A file of 200,000 notes: many batches of events."""
    path = tmp_path / "many.mid"
    n = 200000
    notaflux.write(path, division=96, notes={
        "track": [1] * n, "channel": [0] * n, "key": [60] * n, "velocity": [100] * n,
        "start_tick": list(range(0, 2 * n, 2)), "end_tick": list(range(1, 2 * n, 2))})
    return path


def test_stream_left_early_ends_its_reading(many):
    with notaflux.events(many, kinds="noteon") as stream:
        first = [e.tick for _, e in zip(range(5), stream)]
    assert first == [0, 2, 4, 6, 8]
    # abandoned without close: the reading ends with the object
    stream = notaflux.events(many)
    next(iter(stream))
    del stream


def test_events_pickle():
    e = next(iter(notaflux.events(TWO_TRACKS, kinds="noteon")))
    assert pickle.loads(pickle.dumps(e)) == e


def test_stream_iterates_again():
    # every iter() walks the file afresh, also one begun and left
    stream = notaflux.events(TWO_TRACKS)
    first = list(stream)
    next(iter(stream))
    assert list(stream) == first and len(first) > 0


def test_format_2_is_not_merged():
    data = header(2, 2, 96) + track("60 90 3C 64", "00 FF 2F 00") + track("00 90 3E 64", "00 FF 2F 00")
    got = [(e.track, e.tick) for e in notaflux.events(data, merged=True, kinds="noteon")]
    assert got == [(1, 96), (2, 0)]


CLOSE_WHILE_ITERATING = """
import sys, threading
import notaflux
failures = []
threading.excepthook = lambda args: failures.append(repr(args.exc_value))
for _ in range(20):
    stream = notaflux.events(sys.argv[1])
    events = iter(stream)
    next(events)
    counted = []
    iterating = threading.Thread(target=lambda: counted.append(sum(1 for _ in events)))
    iterating.start()
    stream.close()
    iterating.join()
    if not counted:
        failures.append("the iteration did not end")
print(failures)
"""


def test_close_from_another_thread_ends_the_iteration(many):
    """One thread iterates while another closes: the iteration ends (with
    no error), neither thread waits for the other holding the GIL."""
    status, out, err = finished(child_python(CLOSE_WHILE_ITERATING, many))
    assert (status, out, err) == (0, "[]\n", "")


INTERRUPTED = """
import signal, sys
import notaflux
try:
    print("reading", flush=True)
    for e in notaflux.events(sys.argv[1], merged=sys.argv[2] == "merged"):
        pass
except KeyboardInterrupt:
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    sys.exit(3)
"""


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="no FIFOs here")
@pytest.mark.parametrize("merged", ["plain", "merged"])
@pytest.mark.parametrize("writer", [
    "none",  # no writer: opening the FIFO waits
    pytest.param("silent", marks=pytest.mark.skipif(not sys.platform.startswith("linux"),
                                                    reason="opens a FIFO for reading and writing")),
])
def test_ctrl_c_ends_the_wait_for_a_fifo(writer, merged, tmp_path):
    """Ctrl-C stops events() as it stops read(), however long the FIFO
    keeps it waiting, and the interpreter then ends."""
    fifo = tmp_path / "pipe.mid"
    os.mkfifo(fifo)
    held = os.open(fifo, os.O_RDWR) if writer == "silent" else None
    try:
        child = child_python(INTERRUPTED, fifo, merged)
        assert child.stdout.readline() == "reading\n"
        # a moment to begin waiting, then Ctrl-C until the child ends (or
        # is found hung)
        for _ in range(100):
            try:
                child.wait(0.2)
                break
            except subprocess.TimeoutExpired:
                child.send_signal(signal.SIGINT)
        status, out, err = finished(child, timeout=10)
    finally:
        if held is not None:
            os.close(held)
    # 3: the wait ended in KeyboardInterrupt. On a loaded machine a second
    # Ctrl-C can land before the child ignores it, and the interpreter then
    # ends by SIGINT, which also shows that the wait ended.
    assert (status, err) in ((3, ""), (-signal.SIGINT, ""))


FROM_A_FIFO = """
import sys, threading
import notaflux
fifo, data = sys.argv[1], bytes.fromhex(sys.argv[2])
writer = threading.Thread(target=lambda: open(fifo, "wb").write(data))
writer.start()
print([(e.kind, e.track, e.tick) for e in notaflux.events(fifo, merged=True, kinds="noteon")])
writer.join()
"""


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="no FIFOs here")
@pytest.mark.parametrize("format", [1, 2])
def test_events_of_a_fifo(format, tmp_path):
    """A FIFO is read once: a format 2 file, which the merged walk hands to
    the plain one, is not waited for a second time."""
    fifo = tmp_path / "pipe.mid"
    os.mkfifo(fifo)
    data = header(format, 2, 96) + track("60 90 3C 64", "00 FF 2F 00") + track("00 90 3E 64", "00 FF 2F 00")
    status, out, err = finished(child_python(FROM_A_FIFO, fifo, data.hex()))
    order = "[('noteon', 2, 0), ('noteon', 1, 96)]" if format == 1 else "[('noteon', 1, 96), ('noteon', 2, 0)]"
    assert (status, out, err) == (0, order + "\n", "")
