"""File.pianoroll against a slow reference laid out note by note in exact
fractions, on the converted examples and a few corpus files; the
conventions on small files; the refusals of what is no note."""

import math
from fractions import Fraction

import numpy as np
import pytest

import notaflux
from support import header, track


def exact_frame(seconds, fs, up=False):
    """The frame holding a time taken to the microsecond, in exact
    arithmetic (up: the frames that begin before it)."""
    value = Fraction(round(seconds * 1e6)) * Fraction(fs) / 10**6
    return math.ceil(value) if up else math.floor(value)


def reference_roll(song, fs, velocity=True, onsets=False, pitches=(0, 128), frames=None, drums=False):
    low, high = pitches
    spans = []
    for note in song.notes.tolist():
        first = exact_frame(note[6], fs)
        spans.append((first, max(exact_frame(note[7], fs), first + 1)))
    if frames is None:
        frames = max([exact_frame(song.duration, fs, up=True)] + [end for _, end in spans])
    roll = np.zeros((high - low, frames), "u1")
    for note, (first, end) in zip(song.notes, spans):
        key = int(note["key"])
        if not low <= key < high or (note["channel"] == 9 and not drums):
            continue
        end = first + 1 if onsets else end
        row = roll[key - low]
        row[first:end] = np.maximum(row[first:end], note["velocity"] if velocity else 1)
    return roll if velocity else roll.astype(bool)


OPTIONS = [
    dict(fs=100),
    dict(fs=22050 / 512, velocity=False),
    dict(fs=7, onsets=True),
    dict(fs=31.25, pitches=(36, 96), drums=True),
]


def corpus_picks(corpus):
    """A few corpus files: a format 2 file, a dense one with drums, a small one."""
    valid = corpus / "drywetmidi" / "Valid"
    names = ["MultiSequence/Large/boss3.mid"]
    picks = [valid / n for n in names if (valid / n).exists()]
    others = sorted(valid.rglob("*.mid"), key=lambda p: p.stat().st_size)
    return picks + [others[0], others[len(others) // 2]]


@pytest.mark.parametrize("options", OPTIONS, ids=lambda o: ",".join(f"{k}={v}" for k, v in o.items()))
def test_roll_is_the_reference_on_the_examples_and_corpus(converted_examples, corpus, options):
    for path in converted_examples + corpus_picks(corpus):
        song = notaflux.read(path)
        roll = song.pianoroll(**options)
        expected = reference_roll(song, **options)
        assert roll.dtype == expected.dtype, path
        assert roll.shape == expected.shape, path
        assert np.array_equal(roll, expected), path


# A file of 100 ticks a quarter note at 120 beats a minute: a tick is 5 ms.
def notes_file(*events, format=0):
    return header(format, 1, 100) + track(*events, "00 FF 2F 00")


def on(delta, key, velocity=0x40, channel=0):
    return f"{delta} {0x90 | channel:02X} {key:02X} {velocity:02X}"


def off(delta, key, channel=0):
    return f"{delta} {0x80 | channel:02X} {key:02X} 00"


# (name, file, options, {(key, frame): value} of every cell marked, frames)
CASES = [
    ("the end's frame is not marked", notes_file(on("00", 60), off("64", 60)),  # 0 .. 0.5 s
     dict(fs=10), {(60, f): 0x40 for f in range(5)}, 5),
    ("a note shorter than a frame marks its first",
     notes_file(on("01", 60), off("01", 60), off("62", 61)),  # 5 ms .. 10 ms; the file lasts 0.5 s
     dict(fs=10), {(60, 0): 0x40}, 5),
    ("a time that floating point puts a frame early", notes_file(on("3A", 60), off("02", 60)),  # 0.29 .. 0.30 s
     dict(fs=100), {(60, 29): 0x40}, 30),
    ("overlapping notes: the louder", notes_file(on("00", 60, 0x70), on("00", 60, 0x20, channel=1),
                                                  off("14", 60), off("14", 60, channel=1)),  # 0 .. 0.1 / 0.2 s
     dict(fs=10), {(60, 0): 0x70, (60, 1): 0x20}, 2),
    ("onsets only", notes_file(on("00", 60), off("28", 60)), dict(fs=10, onsets=True), {(60, 0): 0x40}, 2),
    ("binary", notes_file(on("00", 60), off("14", 60)), dict(fs=10, velocity=False), {(60, 0): 1}, 1),
    ("drums left out", notes_file(on("00", 38, channel=9), off("14", 38, channel=9)), dict(fs=10), {}, 1),
    ("drums asked for", notes_file(on("00", 38, channel=9), off("14", 38, channel=9)),
     dict(fs=10, drums=True), {(38, 0): 0x40}, 1),
    ("frames fixed: cut off", notes_file(on("00", 60), off("64", 60)), dict(fs=10, frames=2),
     {(60, 0): 0x40, (60, 1): 0x40}, 2),
    ("frames fixed: padded", notes_file(on("00", 60), off("14", 60)), dict(fs=10, frames=4), {(60, 0): 0x40}, 4),
    ("a note beginning at the end", notes_file(on("00", 60), off("14", 60), on("00", 62), off("00", 62)),
     dict(fs=10), {(60, 0): 0x40, (62, 1): 0x40}, 2),
]


@pytest.mark.parametrize("data, options, marked, frames", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_roll_conventions(data, options, marked, frames):
    song = notaflux.read(data)
    roll = song.pianoroll(**options)
    assert roll.shape == (128, frames)
    got = {(int(k), int(f)): int(roll[k, f]) for k, f in zip(*np.nonzero(roll))}
    assert got == marked


def test_pitch_range_gives_its_rows_only():
    song = notaflux.read(notes_file(on("00", 40), on("00", 60), off("14", 40), off("00", 60)))
    roll = song.pianoroll(fs=10, pitches=(50, 70))
    assert roll.shape == (20, 1)
    assert np.nonzero(roll)[0].tolist() == [10]
    assert song.pianoroll(fs=10, pitches=(60, 60)).shape == (0, 1)


def test_an_instruments_notes_roll_on_the_files_frames():
    song = notaflux.read(notes_file(on("00", 60), on("00", 62, channel=1), off("14", 60), off("64", 62, channel=1)))
    first = song.instruments[0]
    roll = song.pianoroll(fs=10, notes=first.notes)
    assert roll.shape == (128, 6)
    assert [a.tolist() for a in np.nonzero(roll)] == [[60], [0]]


def made(start=0.0, end=1.0, key=60, velocity=64):
    notes = np.zeros(1, notaflux.dtypes["notes"])
    notes["start"], notes["end"], notes["key"], notes["velocity"] = start, end, key, velocity
    return notaflux.File(notes=notes, duration=1.0)


# (name, file, options, words of the message)
REFUSALS = [
    ("start not a number", made(start=float("nan")), {}, "notes row 0"),
    ("end infinite", made(end=float("inf")), {}, "notes row 0"),
    ("start negative", made(start=-0.5), {}, "notes row 0"),
    ("end before start", made(start=0.5, end=0.25), {}, "notes row 0"),
    ("too many frames", made(end=1e300), {}, "too many frames"),
    ("fs zero", made(), dict(fs=0), "fs"),
    ("fs not finite", made(), dict(fs=float("nan")), "fs"),
    ("pitches upside down", made(), dict(pitches=(70, 60)), "pitches"),
    ("pitches beyond 128", made(), dict(pitches=(0, 129)), "pitches"),
    ("frames negative", made(), dict(frames=-1), "frames"),
]


@pytest.mark.parametrize("song, options, words", [c[1:] for c in REFUSALS], ids=[c[0] for c in REFUSALS])
def test_roll_refuses_what_is_no_note_or_no_shape(song, options, words):
    with pytest.raises(ValueError, match=words):
        song.pianoroll(**options)


def test_roll_refuses_keys_that_no_file_holds():
    notes = np.zeros(1, [("start", "f8"), ("end", "f8"), ("key", "i8"), ("velocity", "u1"), ("channel", "u1")])
    notes["end"], notes["key"] = 1.0, 200
    with pytest.raises(ValueError, match="row 0"):
        notaflux.File(duration=1.0).pianoroll(notes=notes)
    notes["key"] = 300
    with pytest.raises(ValueError, match="key"):
        notaflux.File(duration=1.0).pianoroll(notes=notes)


# Columns of another shape than one flat row of notes: read as flat, a
# (1, n) column would be read with the stride of its rows, beyond its end.
SHAPES = [
    ("2-d columns", {"start": [[0.0, 0.5]], "end": [[1.0, 1.0]], "key": [[60, 61]], "velocity": [[9, 9]],
                     "channel": [[0, 0]]}),
    ("columns of two lengths", {"start": [0.0, 0.5], "end": [1.0], "key": [60, 61], "velocity": [9, 9],
                                "channel": [0, 0]}),
]


@pytest.mark.parametrize("notes", [c[1] for c in SHAPES], ids=[c[0] for c in SHAPES])
def test_roll_and_instruments_refuse_columns_that_are_not_one_flat_length(notes):
    with pytest.raises(ValueError, match="flat and of one length"):
        notaflux.File(duration=1.0).pianoroll(notes=notes)



@pytest.mark.parametrize("program", [True, False], ids=["program column", "programs computed"])
def test_instruments_refuse_notes_that_are_not_flat(program):
    notes = np.zeros((1, 2), notaflux.dtypes["notes"])
    if not program:
        notes = notes[[f for f in notes.dtype.names if f != "program"]]
    with pytest.raises(ValueError, match="flat and of one length"):
        notaflux.File(notes=notes).instruments
