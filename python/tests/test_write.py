"""write(): files from the arrays through the library's writer, read back
as they were given."""

import numpy as np
import pytest

import notaflux
from support import header, smf, track

ARRAYS = ("notes", "controls", "programs", "pitchbends", "tempos", "time_signatures", "key_signatures")


def assert_same_file(a, b):
    for name in ARRAYS:
        assert getattr(a, name).tolist() == getattr(b, name).tolist(), name
    assert a.texts == b.texts
    assert (a.format, a.division, a.tracks, a.duration) == (b.format, b.division, b.tracks, b.duration)
    assert a.track_ends.tolist() == b.track_ends.tolist()


def test_round_trip_of_every_valid_file(valid_file):
    f = notaflux.read(valid_file)
    assert_same_file(notaflux.read(notaflux.write(None, f)), f)


def test_round_trip_of_the_converted_examples(converted_examples, tmp_path):
    for path in converted_examples:
        f = notaflux.read(path)
        target = tmp_path / path.name
        assert notaflux.write(target, f) == target
        assert_same_file(notaflux.read(notaflux.write(target, f)), f)


def notes(*rows):
    return np.array([(1, 0, key, 100, start, end, 0.0, 0.0, -1) for key, start, end in rows], notaflux.dtypes["notes"])


@pytest.mark.parametrize(
    "given",
    [
        [(60, 0, 96), (60, 96, 192)],  # a key struck again as the note before ends
        [(60, 0, 0), (60, 0, 96)],  # a note that lasts no time, then a longer one of the same key at its tick
        [(60, 0, 0), (60, 0, 0), (60, 0, 48)],  # two of no time, then one more
        [(60, 48, 48)],  # no time, alone
        [(60, 0, 96), (64, 0, 96), (67, 0, 48), (67, 48, 96)],  # a chord, one key struck twice
    ],
    ids=["restruck", "no_time_then_longer", "two_no_time", "no_time_alone", "chord"],
)
def test_notes_read_back_as_given(given):
    f = notaflux.read(notaflux.write(None, notes=notes(*given), division=96))
    assert [(n[2], n[4], n[5]) for n in f.notes.tolist()] == sorted(given, key=lambda n: (n[1], n[0], n[2]))


def test_bytes_of_a_small_file():
    data = notaflux.write(
        None,
        format=0,
        division=96,
        notes={"track": [1], "channel": [0], "key": [60], "velocity": [100], "start_tick": [0], "end_tick": [96]},
        tempos={"track": [1], "tempo": [500000], "tick": [0]},
        programs={"track": [1], "channel": [0], "program": [5], "tick": [0]},
        texts=[(1, 0, 0.0, 3, "Lead")],
    )
    assert data == header(0, 1, 96) + track(
        "00 FF 03 04 4C 65 61 64",  # 0: track name first,
        "00 FF 51 03 07 A1 20",  # then the tempo,
        "00 C0 05",  # the program
        "00 90 3C 64",  # and the note-on
        "60 3C 00",  # 96: its end, a note-on of velocity 0 in running status
        "00 FF 2F 00",  # end of track
    )


def test_track_ends_beyond_the_last_event():
    f = notaflux.read(notaflux.write(None, notes=notes((60, 0, 96)), division=96, track_ends=[384]))
    assert (f.track_ends.tolist(), f.duration) == ([384], 2.0)


def test_columns_from_a_dict_of_lists_and_more_tracks():
    f = notaflux.read(notaflux.write(
        None, tracks=3, division=96,
        controls={"track": [2, 3], "channel": [1, 2], "controller": [7, 10], "value": [90, 64], "tick": [0, 96]},
    ))
    assert f.tracks == 3
    assert f.controls.tolist() == [(2, 1, 7, 90, 0, 0.0), (3, 2, 10, 64, 96, 0.5)]


BAD = {
    "channel": dict(notes={"track": [1], "channel": [16], "key": [60], "velocity": [100], "start_tick": [0],
                           "end_tick": [1]}),
    "velocity_0": dict(notes={"track": [1], "channel": [0], "key": [60], "velocity": [0], "start_tick": [0],
                              "end_tick": [1]}),
    "key": dict(notes={"track": [1], "channel": [0], "key": [128], "velocity": [1], "start_tick": [0],
                       "end_tick": [1]}),
    "ends_before_start": dict(notes={"track": [1], "channel": [0], "key": [60], "velocity": [1], "start_tick": [5],
                                     "end_tick": [4]}),
    "track_0": dict(programs={"track": [0], "channel": [0], "program": [1], "tick": [0]}),
    "pitch_bend": dict(pitchbends={"track": [1], "channel": [0], "value": [16384], "tick": [0]}),
    "tempo": dict(tempos={"track": [1], "tempo": [1 << 24], "tick": [0]}),
    "denominator": dict(time_signatures={"track": [1], "numerator": [3], "denominator": [3], "clocks": [24],
                                         "notated32nds": [8], "tick": [0]}),
    "format_0_tracks": dict(format=0, tracks=2),
    "text_type": dict(texts=[(1, 0, 0.0, 0, "x")]),
    "float_ticks": dict(programs={"track": [1], "channel": [0], "program": [1], "tick": [0.5]}),
    "missing_column": dict(programs={"track": [1], "channel": [0], "tick": [0]}),
    "lengths": dict(programs={"track": [1, 1], "channel": [0], "program": [1], "tick": [0]}),
}


@pytest.mark.parametrize("given", BAD.values(), ids=BAD.keys())
def test_values_no_file_can_hold_are_refused(given):
    with pytest.raises((ValueError, TypeError)):
        notaflux.write(None, **given)


def key_signature(sharps, minor):
    return {"key_signatures": {"track": [1], "sharps": [sharps], "minor": [minor], "tick": [0]}}


# Values a file's bytes could hold but no reader takes back: refused with
# what is wrong, before the target is touched.
REFUSED = {
    "eight_sharps": (key_signature(8, 0), r"key_signatures\['sharps'\]\[0\] is 8, outside -7\.\.7"),
    "eight_flats": (key_signature(-8, 1), r"key_signatures\['sharps'\]\[0\] is -8, outside -7\.\.7"),
    "mode_5": (key_signature(0, 5), r"key_signatures\['minor'\]\[0\] is 5, outside 0\.\.1"),
    "division_0": (dict(division=0), "division must not be 0"),
    "track_ends_2d": (dict(tracks=2, track_ends=[[96], [192]]), "track_ends must be a one-dimensional array"),
}


@pytest.mark.parametrize("given, message", REFUSED.values(), ids=REFUSED.keys())
def test_refused_before_a_byte_is_written(given, message, tmp_path):
    target = tmp_path / "kept.mid"
    target.write_bytes(b"what was there")
    with pytest.raises(ValueError, match=message):
        notaflux.write(target, **given)
    assert target.read_bytes() == b"what was there"


def test_key_signatures_at_their_limits_read_back():
    given = {"track": [1, 1, 1], "sharps": [-7, 0, 7], "minor": [0, 1, 1], "tick": [0, 96, 192]}
    f = notaflux.read(notaflux.write(None, division=96, key_signatures=given))
    assert [(k[1], k[2], k[3]) for k in f.key_signatures.tolist()] == [(-7, 0, 0), (0, 1, 96), (7, 1, 192)]


def test_writers_warning_goes_to_pythons_warnings():
    with pytest.warns(notaflux.WriteWarning, match="memory: generating unrealistic large pause"):
        data = notaflux.write(None, programs={"track": [1], "channel": [0], "program": [1], "tick": [1 << 24]})
    assert notaflux.read(data).programs.tolist()[0][3] == 1 << 24


def test_path_that_cannot_be_written(tmp_path):
    target = tmp_path / "no" / "such" / "dir.mid"
    with pytest.raises(notaflux.Error) as caught:
        notaflux.write(target, notaflux.read(notaflux.write(None)))
    assert caught.value.message == f"cannot open {target}: No such file or directory"


def test_empty_file():
    f = notaflux.read(notaflux.write(None))
    assert (f.format, f.division, f.tracks, len(f.notes)) == (1, 480, 0, 0)
