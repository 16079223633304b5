"""read(): the arrays of a file, from every kind of source, and what a file
that breaks off or cannot be opened gives."""

import os
import pathlib
import subprocess
import threading

import numpy as np
import pytest

import notaflux
from support import header, smf, track

# One track, 96 ticks a quarter at the default tempo: a tick is 5208.33 µs.
ONE_NOTE = header(0, 1, 96) + track(
    "00 90 3C 64",  # 0: note-on C4, velocity 100
    "60 80 3C 40",  # 96: note-off C4
    "00 FF 2F 00",  # 96: end of track
)


def notes_of(f):
    """The notes as integers: times back in whole microseconds."""
    return [
        (t, c, k, v, s, e, round(a * 1e6), round(b * 1e6))
        for t, c, k, v, s, e, a, b in f.notes.tolist()
    ]


def library_order(n):
    """The order readnotes() gives: start, track, start tick, channel, key, end tick."""
    return (n[6], n[0], n[4], n[1], n[2], n[5])


def test_notes_are_the_librarys_pairing(corpus_file, program):
    """Every corpus file, valid or not: the notes readnotes() gives (the
    notesdump tool), in its order; only notes that differ in nothing but
    their velocity may stand in another order. A file that breaks off
    gives the notes read before the error."""
    out = subprocess.run([program("NOTAFLUX_NOTESDUMP"), str(corpus_file)], capture_output=True, text=True)
    theirs = [tuple(int(x) for x in line.split()) for line in out.stdout.splitlines()]
    try:
        f = notaflux.read(corpus_file)
    except notaflux.Error as e:
        f = e.result
    ours = notes_of(f)
    assert sorted(ours) == sorted(theirs)
    assert [library_order(n) for n in ours] == [library_order(n) for n in theirs]


def test_arrays_have_the_documented_dtypes():
    f = notaflux.read(ONE_NOTE)
    for name, dtype in notaflux.dtypes.items():
        assert getattr(f, name).dtype == dtype, name
    # packed: the narrowest types, no padding between them
    assert notaflux.dtypes["notes"].itemsize == 2 + 1 + 1 + 1 + 4 + 4 + 8 + 8
    assert notaflux.dtypes["controls"].itemsize == 2 + 1 + 1 + 1 + 4 + 8


def test_one_note_file():
    f = notaflux.read(ONE_NOTE)
    assert (f.format, f.tracks, f.division, f.path) == (0, 1, 96, None)
    assert f.notes.tolist() == [(1, 0, 60, 100, 0, 96, 0.0, 0.5)]
    assert f.duration == 0.5
    assert f.track_ends.tolist() == [96]
    assert f.warnings == []


def test_every_array_from_one_walk():
    data = header(1, 2, 96) + track(
        "00 FF 51 03 07 A1 20",  # 0: tempo 500000
        "00 FF 58 04 03 03 18 08",  # 0: 3/8, 24 clocks, 8 32nds
        "00 FF 59 02 FE 01",  # 0: two flats, minor
        "60 FF 51 03 0F 42 40",  # 96: tempo 1000000
        "00 FF 2F 00",  # end of track
    ) + track(
        "00 FF 03 04 4C 65 61 64",  # 0: track name "Lead"
        "00 C2 05",  # 0: program 5 on channel 2
        "00 B2 07 64",  # 0: controller 7 (volume) 100
        "00 B2 40 7F",  # 0: controller 64 (sustain) 127
        "60 E2 00 40",  # 96: pitch bend 8192 (lsb 0, msb 64)
        "60 E2 7F 7F",  # 192: pitch bend 16383
        "00 FF 2F 00",
    )
    f = notaflux.read(data)
    # from tick 96 on a quarter lasts a second
    assert f.tempos.tolist() == [(1, 500000, 0, 0.0), (1, 1000000, 96, 0.5)]
    assert f.time_signatures.tolist() == [(1, 3, 8, 24, 8, 0, 0.0)]
    assert f.key_signatures.tolist() == [(1, -2, 1, 0, 0.0)]
    assert f.programs.tolist() == [(2, 2, 5, 0, 0.0)]
    assert f.controls.tolist() == [(2, 2, 7, 100, 0, 0.0), (2, 2, 64, 127, 0, 0.0)]
    assert f.pitchbends.tolist() == [(2, 2, 8192, 96, 0.5), (2, 2, 16383, 192, 1.5)]
    assert f.texts == [notaflux.Text(2, 0, 0.0, 3, "Lead")]
    assert f.track_ends.tolist() == [96, 192]
    assert f.duration == 1.5


@pytest.mark.parametrize(
    "text, expected",
    [
        ("47 72 C3 BC C3 9F 65", "Grüße"),  # valid UTF-8
        ("47 72 FC DF 65", "Grüße"),  # not UTF-8: Latin-1
        ("ED A0 80", "\xed\xa0\x80"),  # a surrogate in UTF-8 form is no UTF-8
        ("C0 AF", "\xc0\xaf"),  # nor an overlong form
    ],
    ids=["utf8", "latin1", "surrogate", "overlong"],
)
def test_texts_decode_as_the_front_ends(text, expected):
    body = smf(text)
    data = header(0, 1, 96) + track("00 FF 01", f"{len(body):02X}", text, "00 FF 2F 00")
    assert notaflux.read(data).texts == [notaflux.Text(1, 0, 0.0, 1, expected)]


def test_text_longer_than_the_readers_window():
    """A file beyond what the reader holds whole reads through its window;
    a text longer than the window comes back from the file."""
    lyric = "la " * 15000
    body = lyric.encode()
    length = bytes([0x80 | len(body) >> 14, 0x80 | (len(body) >> 7) & 127, len(body) & 127]).hex()
    data = header(0, 1, 96) + track("00 FF 05", length, body.hex(), "00 FF 2F 00")
    assert len(data) > 32767
    f = notaflux.read(data)
    assert f.texts == [notaflux.Text(1, 0, 0.0, 5, lyric)]


def test_smpte_division_times_ticks_by_frames():
    data = header(0, 1, 0xE728) + track(  # 25 frames a second, 40 ticks a frame: a tick is 1 ms
        "00 90 3C 64",  # 0: note-on
        "87 68 80 3C 00",  # 1000: note-off
        "00 FF 2F 00",
    )
    f = notaflux.read(data)
    assert f.division == -6360
    assert f.notes.tolist() == [(1, 0, 60, 100, 0, 1000, 0.0, 1.0)]


def test_format_2_tracks_keep_their_own_tempo():
    data = header(2, 2, 96) + track(
        "00 FF 51 03 0F 42 40",  # tempo 1000000 in this sequence only
        "00 90 3C 64", "60 80 3C 00", "00 FF 2F 00",
    ) + track("00 90 3C 64", "60 80 3C 00", "00 FF 2F 00")
    f = notaflux.read(data)
    assert [(n[0], n[6], n[7]) for n in f.notes.tolist()] == [(1, 0.0, 1.0), (2, 0.0, 0.5)]
    assert f.duration == 1.0


def test_same_arrays_from_path_pathlike_bytes_and_buffers(tmp_path):
    path = tmp_path / "one.mid"
    path.write_bytes(ONE_NOTE)
    expected = notaflux.read(str(path)).notes.tolist()
    for source in (path, ONE_NOTE, bytearray(ONE_NOTE), memoryview(ONE_NOTE), np.frombuffer(ONE_NOTE, np.uint8)):
        assert notaflux.read(source).notes.tolist() == expected, type(source)
    assert notaflux.read(path).path == str(path)


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="no FIFOs here")
def test_fifo_is_read_whole(tmp_path):
    fifo = tmp_path / "pipe.mid"
    os.mkfifo(fifo)
    writer = threading.Thread(target=lambda: fifo.write_bytes(ONE_NOTE))
    writer.start()
    try:
        f = notaflux.read(fifo)
    finally:
        writer.join()
    assert f.notes.tolist() == [(1, 0, 60, 100, 0, 96, 0.0, 0.5)]


def test_file_that_breaks_off_raises_with_what_was_read():
    data = header(0, 1, 96) + smf(
        "4D 54 72 6B 00 00 00 10",  # MTrk claiming 16 bytes
        "00 90 3C 64",  # 0: note-on C4
        "60 80 3C 40",  # 96: note-off C4
        "00 90 3E 64",  # 96: note-on D4
        "60 80",  # 192: cut inside the note-off
    )
    with pytest.raises(notaflux.Error) as caught:
        notaflux.read(data)
    e = caught.value
    assert (e.message, e.filename, e.track, e.tick) == ("unexpected end of file", None, 1, 192)
    assert str(e) == "track 1, tick 192: unexpected end of file"
    # the note that was sounding ends at the last note event
    assert e.result.notes.tolist() == [(1, 0, 60, 100, 0, 96, 0.0, 0.5), (1, 0, 62, 100, 96, 96, 0.5, 0.5)]


@pytest.mark.parametrize(
    "data, message",
    [
        (b"", "missing midi header MThd"),
        (b"RIFF....WAVEfmt ", "missing midi header MThd"),
        (smf("4D 54 68 64 00 00 00 06", "00 03 00 01 00 60"), "invalid midi version"),  # format 3
    ],
    ids=["empty", "not_midi", "format_3"],
)
def test_files_that_are_no_midi_files(data, message):
    with pytest.raises(notaflux.Error) as caught:
        notaflux.read(data)
    assert caught.value.message == message
    assert len(caught.value.result.notes) == 0


def test_path_that_cannot_be_opened(tmp_path):
    missing = tmp_path / "none.mid"
    with pytest.raises(notaflux.Error) as caught:
        notaflux.read(missing)
    assert caught.value.message == f"cannot open {missing}: No such file or directory"
    assert caught.value.filename == str(missing)
    with pytest.raises(notaflux.Error) as caught:
        notaflux.read(tmp_path)
    assert caught.value.message == f"cannot open {tmp_path}: Is a directory"


# Every way in that takes a path, as a function of the path.
BY_PATH = {
    "read": notaflux.read,
    "summary": notaflux.summary,
    "events": lambda path: list(notaflux.events(path)),
    "merged_events": lambda path: list(notaflux.events(path, merged=True)),
    "write": lambda path: notaflux.write(path, notaflux.File()),
    "write_to_bytes_name": lambda path: notaflux.write(os.fsencode(path), notaflux.File()),
}


@pytest.mark.parametrize("spelling", [str, pathlib.Path], ids=["str", "path"])
@pytest.mark.parametrize("way", BY_PATH.values(), ids=BY_PATH.keys())
def test_nul_in_a_path_is_refused(way, spelling, tmp_path):
    """The library's names end at a NUL: "tune.mid\0junk" would be
    tune.mid, read or overwritten. open() refuses such a name, and so does
    every way in."""
    tune = tmp_path / "tune.mid"
    tune.write_bytes(ONE_NOTE)
    with pytest.raises(ValueError, match="embedded null byte"):
        way(spelling(str(tune) + "\0.backup"))
    assert tune.read_bytes() == ONE_NOTE
    assert sorted(p.name for p in tmp_path.iterdir()) == ["tune.mid"]


@pytest.mark.parametrize("way", BY_PATH.values(), ids=BY_PATH.keys())
def test_path_not_in_utf8_that_cannot_be_opened(way, tmp_path):
    """A name of the file system's bytes (os.fsdecode) comes back in the
    error as it was given."""
    name = os.fsdecode(os.fsencode(str(tmp_path)) + b"/no/such/\xff\xfe.mid")
    with pytest.raises(notaflux.Error) as caught:
        way(name)
    assert caught.value.message == f"cannot open {name}: No such file or directory"
    assert caught.value.filename == name
    assert os.fsencode(caught.value.message).endswith(b"/\xff\xfe.mid: No such file or directory")


def test_error_pickles_without_its_result():
    import pickle

    e = notaflux.Error("unexpected end of file", "a.mid", 2, 480, result=object())
    back = pickle.loads(pickle.dumps(e))
    assert (str(back), back.track, back.tick, back.result) == ("a.mid: track 2, tick 480: unexpected end of file", 2,
                                                               480, None)


def test_warnings_are_placed_and_counted():
    data = header(0, 1, 96) + track(
        "00 90 3C 64",  # 0: note-on
        "88 80 80 00 80 3C 40",  # 2**24: note-off after an unrealistic pause
        "60 FF 2F 00",  # end of track
        "00 00 00",  # three bytes behind it, inside the chunk
    )
    f = notaflux.read(data)
    assert f.notes.tolist()[0][:6] == (1, 0, 60, 100, 0, 2**24)
    assert f.warnings == [
        # one pause, one warning, as the reader tells it track after track
        "track 1, tick 0: Unrealistic large pause found",
        f"track 1, tick {2**24 + 96}: 3 bytes garbage at end of track 1",
    ]


def test_file_without_tracks():
    f = notaflux.read(header(1, 0, 96))
    assert (f.tracks, len(f.notes), f.duration, f.warnings) == (0, 0, 0.0, [])


def test_wrong_source_type():
    with pytest.raises(TypeError):
        notaflux.read(42)


def test_file_pickles():
    import pickle

    f = notaflux.read(ONE_NOTE)
    back = pickle.loads(pickle.dumps(f))
    assert back.notes.tolist() == f.notes.tolist()
    assert (back.format, back.division, back.texts) == (f.format, f.division, f.texts)


def test_summary_is_what_smfdump_info_shows(valid_file, program):
    out = subprocess.run([program("NOTAFLUX_SMFDUMP"), "--info", str(valid_file)], capture_output=True, text=True)
    lines = dict(line.split(": ", 1) for line in out.stdout.splitlines() if ": " in line and not line.startswith(("track ", "channel ")))
    s = notaflux.summary(valid_file)
    assert str(s["format"]) == lines["format"]
    assert str(s["tracks"]) == lines["tracks"]
    assert lines["division"].startswith(str(s["division"]))
    seconds = float(lines["duration"].split(" ")[0])
    assert int(s["duration"] * 1000) == round(seconds * 1000)
    assert str(s["events"]) == lines["events"]
    assert str(s["notes"]) == lines["notes"]
    assert str(s["tempo_changes"]) == lines["tempo changes"]
    shown = [line.split(", name ")[0] for line in out.stdout.splitlines() if line.startswith("track ")]
    assert shown == [f"track {t['track']}: {t['events']} events, {t['notes']} notes" for t in s["track_counts"]]
    assert s["error"] is None


def test_summary_from_bytes_and_of_a_broken_file():
    s = notaflux.summary(ONE_NOTE)
    assert (s["path"], s["events"], s["notes"], s["duration"]) == (None, 3, 1, 0.5)
    with pytest.raises(notaflux.Error) as caught:
        notaflux.summary(ONE_NOTE[:-6])
    assert caught.value.message == "unexpected end of file"
    assert caught.value.result["notes"] == 1
