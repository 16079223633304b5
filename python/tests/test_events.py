"""events(): the typed events of a file as named tuples, streamed from the
library's own thread."""

import pickle

import pytest

import notaflux
from support import header, smf, track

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


def test_stream_left_early_ends_its_reading(tmp_path):
    many = tmp_path / "many.mid"
    n = 200000
    notaflux.write(many, division=96, notes={
        "track": [1] * n, "channel": [0] * n, "key": [60] * n, "velocity": [100] * n,
        "start_tick": list(range(0, 2 * n, 2)), "end_tick": list(range(1, 2 * n, 2))})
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


def test_stream_iterates_once():
    stream = notaflux.events(TWO_TRACKS)
    list(stream)
    with pytest.raises(RuntimeError):
        iter(stream)


def test_format_2_is_not_merged():
    data = header(2, 2, 96) + track("60 90 3C 64", "00 FF 2F 00") + track("00 90 3E 64", "00 FF 2F 00")
    got = [(e.track, e.tick) for e in notaflux.events(data, merged=True, kinds="noteon")]
    assert got == [(1, 96), (2, 0)]
