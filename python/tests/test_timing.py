"""Ticks and seconds both ways: File.tick_to_time and File.time_to_tick
by the tempo map against read()'s own times, hand-built maps and mido's
tick2second; write() of notes and events by seconds."""

import math
import sys

import numpy as np
import pytest

import notaflux
from support import header, rows, track


def tempo_array(*changes):
    """File.tempos of (track, tick, tempo) rows."""
    return np.array([(t, tempo, tick, 0.0) for t, tick, tempo in changes], notaflux.dtypes["tempos"])


def smpte(fps, ticks):
    """The division field of fps frames a second of ticks ticks each."""
    return int(np.array([-fps, ticks], np.int8).view(">i2")[0])


# (what, division, format, tempos as (track, tick, tempo), on track, ticks, seconds)
MAPS = [
    ("no tempo: 120 a minute", 480, 1, [], 1, [0, 480, 960, 1], [0.0, 0.5, 1.0, 0.001041]),
    ("a change on the way", 96, 1, [(1, 0, 1_000_000), (1, 192, 250_000)], 1, [96, 192, 288], [1.0, 2.0, 2.25]),
    ("the last of one tick holds", 96, 1, [(1, 96, 1_000_000), (2, 96, 250_000)], 1, [96, 192], [0.5, 0.75]),
    ("any track's tempo in format 1", 96, 1, [(3, 0, 1_000_000)], 1, [48], [0.5]),
    ("format 2: not another track's", 96, 2, [(2, 0, 1_000_000)], 1, [96], [0.5]),
    ("format 2: the track's own", 96, 2, [(2, 0, 1_000_000)], 2, [96], [1.0]),
    ("SMPTE 25 frames of 40 ticks", smpte(25, 40), 1, [(1, 0, 1_000_000)], 1, [1000, 1], [1.0, 0.001]),
    ("rounded down to the microsecond", 3, 1, [(1, 0, 1_000_000)], 1, [1, 2], [0.333333, 0.666666]),
]


@pytest.mark.parametrize("what, division, format, changes, on, ticks, seconds", MAPS, ids=[m[0] for m in MAPS])
def test_ticks_by_a_tempo_map(what, division, format, changes, on, ticks, seconds):
    f = notaflux.File(format=format, division=division, tempos=tempo_array(*changes))
    got = f.tick_to_time(np.array(ticks), track=on)
    assert got.dtype == np.float64 and got.tolist() == seconds
    # and back: every one of these ticks has a microsecond of its own
    assert f.time_to_tick(got, track=on).tolist() == ticks
    assert f.tick_to_time(ticks[0], track=on) == seconds[0]  # a number for a number


def test_time_to_tick_nearest_or_at_or_before():
    f = notaflux.File(division=96)  # 5208.33 µs a tick at 120 a minute
    assert f.time_to_tick([0.0052, 0.0053, 0.0078, 0.0079]).tolist() == [1, 1, 1, 2]
    assert f.time_to_tick([0.0052, 0.0053, 0.0104, 0.0105], nearest=False).tolist() == [0, 1, 1, 2]
    fine = notaflux.File(division=30000, tempos=tempo_array((1, 0, 1000)))  # 30 ticks a microsecond
    assert fine.time_to_tick(fine.tick_to_time(45)) == 30  # the first of its microsecond
    assert fine.time_to_tick(fine.tick_to_time(45), nearest=False) == 59


@pytest.mark.parametrize(
    "call, value, error",
    [
        ("time_to_tick", -0.5, ValueError),
        ("time_to_tick", math.nan, ValueError),
        ("time_to_tick", [1.0, math.inf], ValueError),
        ("tick_to_time", -1, ValueError),
        ("tick_to_time", 2**32, ValueError),
        ("tick_to_time", 1.5, TypeError),
        ("tick_to_time", "96", TypeError),
    ],
)
def test_what_is_no_tick_or_time(call, value, error):
    with pytest.raises(error):
        getattr(notaflux.File(), call)(value)


def test_a_tick_beyond_the_map_is_the_last_tick():
    assert notaflux.File().time_to_tick(1e12) == 2**32 - 1


def test_every_time_of_read_is_its_tick_by_the_map(corpus_file):
    try:
        f = notaflux.read(corpus_file)
    except notaflux.Error as e:
        f = e.result
    for name in ("notes", "controls", "programs", "pitchbends", "tempos", "time_signatures", "key_signatures"):
        a = getattr(f, name)
        pairs = [("start_tick", "start"), ("end_tick", "end")] if name == "notes" else [("tick", "time")]
        for tick, time in pairs:
            for t in np.unique(a["track"]) if f.format == 2 else [1]:
                rows_of = a["track"] == t if f.format == 2 else slice(None)
                assert np.array_equal(f.tick_to_time(a[tick][rows_of], track=t), a[time][rows_of]), (name, tick, t)


def test_times_agree_with_midos_tick2second(valid_file):
    mido = pytest.importorskip("mido")
    f = notaflux.read(valid_file)
    if f.division <= 0 or f.format == 2:
        pytest.skip("mido times metric divisions of one sequence")
    ticks = np.unique(np.concatenate([f.notes["start_tick"], f.notes["end_tick"], [0]]))
    changes = [(0, 500000)] + [(t, tempo) for t, tempo in zip(f.tempos["tick"].tolist(), f.tempos["tempo"].tolist())]
    # mido's seconds: tick2second over each stretch of one tempo
    expected, at, seconds, tempo, i = [], 0, 0.0, 500000, 0
    for tick in ticks.tolist():
        while i < len(changes) and changes[i][0] <= tick:
            seconds += mido.tick2second(changes[i][0] - at, f.division, tempo)
            at, tempo = changes[i]
            i += 1
        expected.append(seconds + mido.tick2second(tick - at, f.division, tempo))
    assert np.allclose(f.tick_to_time(ticks), expected, rtol=0, atol=1.5e-6)


def test_names_from_the_librarys_tables():
    assert notaflux.note_name(60) == "c4"
    assert notaflux.note_name(np.array([[0, 69], [127, 61]])).tolist() == [["c-1", "a4"], ["g9", "c#4"]]
    assert notaflux.instrument_name([0, 40, 127]).tolist() == [
        notaflux.instrument_name(0), notaflux.instrument_name(40), notaflux.instrument_name(127)]
    assert len(set(notaflux.instrument_name(np.arange(128)).tolist())) == 128
    assert notaflux.instrument_name(0, channel=9) != notaflux.instrument_name(0)
    assert notaflux.drum_name([38, 20]).tolist() == ["Acoustic Snare", "drum 20"]
    for bad in (128, -1, [60, 200]):
        with pytest.raises(ValueError):
            notaflux.note_name(bad)


def test_names_agree_with_the_summary():
    data = header(0, 1, 96) + track("00 C0 28", "00 C9 00", "00 FF 2F 00")
    s = notaflux.summary(data)
    assert [p["instrument"] for p in s["programs"]] == [
        notaflux.instrument_name(p["program"], p["channel"]) for p in s["programs"]]


SONG = header(1, 1, 96) + track(
    "00 FF 51 03 0F 42 40",  # tempo: a second a quarter note
    "00 C0 05", "00 90 3C 64", "60 80 3C 40", "30 90 3E 50", "30 80 3E 40", "00 FF 2F 00")


def test_frame_has_a_column_a_field():
    pd = pytest.importorskip("pandas")
    f = notaflux.read(SONG)
    notes = f.frame("notes")
    assert isinstance(notes, pd.DataFrame) and list(notes.columns) == list(notaflux.dtypes["notes"].names)
    assert notes["start"].tolist() == [0.0, 1.5] and notes["key"].tolist() == [60, 62]
    assert f.frame("programs")["time"].tolist() == [0.0]
    assert list(f.frame("texts").columns) == ["track", "tick", "time", "type", "text"]
    with pytest.raises(ValueError, match="no such array"):
        f.frame("instruments")


def test_frame_without_pandas_says_how_to_get_it(monkeypatch):
    monkeypatch.setitem(sys.modules, "pandas", None)
    with pytest.raises(ImportError, match="needs pandas"):
        notaflux.read(SONG).frame()


def test_write_notes_by_seconds_with_the_files_tempo_map():
    f = notaflux.read(SONG)
    moved = {"track": [1, 1], "channel": [0, 0], "key": [60, 64], "velocity": [100, 90],
             "start": [0.25, 2.0], "end": [1.0, 2.2]}
    back = notaflux.read(notaflux.write(None, f, notes=moved, programs={"track": [1], "channel": [0],
                                                                        "program": [7], "time": [0.5]}))
    assert [n[4:6] for n in rows(back.notes)] == [(24, 96), (192, 211)]
    assert rows(back.programs) == [(1, 0, 7, 48, 0.5)]


def test_write_by_seconds_defaults_to_480_ticks_at_120():
    notes = {"track": [1], "channel": [0], "key": [60], "velocity": [100], "start": [0.5], "end": [1.25]}
    back = notaflux.read(notaflux.write(None, notes=notes))
    assert back.division == 480 and rows(back.notes) == [(1, 0, 60, 100, 480, 1200, 0.5, 1.25)]
    given = notaflux.read(notaflux.write(None, notes=notes, division=96, tempos=tempo_array((1, 0, 1_000_000))))
    assert [n[4:6] for n in rows(given.notes)] == [(48, 120)]
    # tempos by seconds too: each by the map of the ones before it
    tempos = {"track": [1, 1], "tempo": [250_000, 1_000_000], "time": [1.0, 0.0]}
    by_time = notaflux.read(notaflux.write(None, notes=notes, division=96, tempos=tempos))
    assert [t[1:3] for t in rows(by_time.tempos)] == [(1_000_000, 0), (250_000, 96)]
    assert [n[4:6] for n in rows(by_time.notes)] == [(48, 96 + 96)]
    # format 2: each track by its own tempos
    two = {k: v * 2 for k, v in notes.items()}
    two["track"] = [1, 2]
    own = notaflux.read(notaflux.write(None, notes=two, format=2, division=96, tempos=tempo_array((2, 0, 250_000))))
    assert [n[:1] + n[4:6] for n in rows(own.notes)] == [(1, 96, 240), (2, 192, 480)]
    with pytest.raises(ValueError, match="notes has no column 'start_tick'"):
        notaflux.write(None, notes={k: v for k, v in notes.items() if k != "start"})
