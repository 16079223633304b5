"""The program of every note and the instruments view: against a reading
of the same files through mido, and on small files that show each rule
(a change at the note's tick, the last of one tick, a change of another
track, format 2's separate sequences)."""

import bisect
import collections

import numpy as np
import pytest

import notaflux
from support import header, smf, track

mido = pytest.importorskip("mido")


def mido_note_programs(path):
    """Counter of (track, channel, key, start tick, program) over the note-ons
    of a file read by mido: the last program change on the note's track and
    channel at or before its tick; else, outside format 2, the channel's last
    in any track (by tick, then track, then file order); else -1."""
    midi = mido.MidiFile(path, clip=True)
    own = collections.defaultdict(list)  # (track, channel) -> [(tick, program)] in file order
    shared = collections.defaultdict(list)  # channel -> [(tick, track, order, program)]
    ons = []
    for number, messages in enumerate(midi.tracks, 1):
        tick = 0
        for order, msg in enumerate(messages):
            tick += msg.time
            if msg.type == "program_change":
                own[number, msg.channel].append((tick, msg.program))
                shared[msg.channel].append((tick, number, order, msg.program))
            elif msg.type == "note_on" and msg.velocity > 0:
                ons.append((number, msg.channel, msg.note, tick))
    for changes in shared.values():
        changes.sort()

    def last(changes, tick):
        at = bisect.bisect_right([c[0] for c in changes], tick)
        return changes[at - 1][-1] if at else None

    result = collections.Counter()
    for number, channel, key, tick in ons:
        program = last(own[number, channel], tick)
        if program is None and midi.type != 2:
            program = last(shared[channel], tick)
        result[number, channel, key, tick, -1 if program is None else program] += 1
    return result


def note_programs(song):
    n = song.notes
    return collections.Counter(zip(*(n[f].tolist() for f in ("track", "channel", "key", "start_tick", "program"))))


def test_note_programs_are_those_of_mido_messages(valid_file):
    song = notaflux.read(valid_file)
    assert note_programs(song) == mido_note_programs(valid_file)


def test_instruments_hold_every_note_once_by_track_channel_and_program(valid_file):
    song = notaflux.read(valid_file)
    instruments = song.instruments
    keys = [(i.track, i.channel, i.program) for i in instruments]
    assert keys == sorted(set(keys))
    rows = np.concatenate([i.rows for i in instruments]) if instruments else np.zeros(0, int)
    assert sorted(rows.tolist()) == list(range(len(song.notes)))
    for i in instruments:
        assert np.array_equal(i.notes, song.notes[i.rows])
        assert np.all(np.diff(i.rows) > 0), "an instrument's notes keep the file's order"
        assert set(i.notes["track"].tolist()) == {i.track} and set(i.notes["channel"].tolist()) == {i.channel}
        assert set(i.notes["program"].tolist()) == {i.program}
        assert i.is_drum == (i.channel == 9)
        assert i.name == notaflux.instrument_name(max(i.program, 0), i.channel)
    expected = {(t, c, p) for (t, c, _, _, p) in mido_note_programs(valid_file)}
    assert set(keys) == expected


def note_on(delta, channel, key):
    return f"{delta} {0x90 | channel:02X} {key:02X} 40"


def note_off(delta, channel, key):
    return f"{delta} {0x80 | channel:02X} {key:02X} 00"


def program(delta, channel, number):
    return f"{delta} {0xC0 | channel:02X} {number:02X}"


END = "00 FF 2F 00"

# (name, file bytes, [(track, channel, key, start tick, program)] of its notes)
CASES = [
    ("no program change: -1",
     header(0, 1, 96) + track(note_on("00", 0, 60), note_off("60", 0, 60), END),
     [(1, 0, 60, 0, -1)]),
    ("a change at the note's tick is in force",
     header(0, 1, 96) + track(program("00", 0, 5), note_on("00", 0, 60), note_off("60", 0, 60), END),
     [(1, 0, 60, 0, 5)]),
    ("of two changes at one tick the later",
     header(0, 1, 96) + track(program("00", 0, 5), program("00", 0, 7), note_on("00", 0, 60),
                              note_off("60", 0, 60), END),
     [(1, 0, 60, 0, 7)]),
    ("a change after the start does not reach back",
     header(0, 1, 96) + track(note_on("00", 0, 60), program("10", 0, 5), note_off("50", 0, 60),
                              note_on("00", 0, 62), note_off("60", 0, 62), END),
     [(1, 0, 60, 0, -1), (1, 0, 62, 0x60, 5)]),
    ("another channel's change is not this one's",
     header(0, 1, 96) + track(program("00", 1, 5), note_on("00", 0, 60), note_off("60", 0, 60), END),
     [(1, 0, 60, 0, -1)]),
    ("format 1: the first track's change plays the channel in the others",
     header(1, 2, 96) + track(program("00", 0, 5), program("40", 0, 6), END)
     + track(note_on("00", 0, 60), note_off("60", 0, 60), END),
     [(2, 0, 60, 0, 5)]),
    ("format 1: the track's own change first",
     header(1, 2, 96) + track(program("00", 0, 5), END)
     + track(program("00", 0, 9), note_on("00", 0, 60), note_off("60", 0, 60), END),
     [(2, 0, 60, 0, 9)]),
    ("format 2: each track is a sequence of its own",
     header(2, 2, 96) + track(program("00", 0, 5), END)
     + track(note_on("00", 0, 60), note_off("60", 0, 60), END),
     [(2, 0, 60, 0, -1)]),
]


@pytest.mark.parametrize("data, expected", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_note_program_rules(data, expected):
    song = notaflux.read(data)
    assert sorted(note_programs(song).elements()) == sorted(expected)
    # the same rules for arrays without the column: a File made by a program
    bare = song.notes[[f for f in song.notes.dtype.names if f != "program"]]
    made = notaflux.File(format=song.format, notes=bare, programs=song.programs)
    assert [(i.track, i.channel, i.program) for i in made.instruments] == \
        sorted({(t, c, p) for (t, c, _, _, p) in expected})


def test_instrument_names_drums_and_none_given():
    data = header(0, 1, 96) + track(program("00", 1, 40), note_on("00", 0, 60), note_on("00", 1, 60),
                                    note_on("00", 9, 38), note_off("60", 0, 60), note_off("00", 1, 60),
                                    note_off("00", 9, 38), END)
    got = [(i.channel, i.program, i.is_drum, i.name, len(i.notes)) for i in notaflux.read(data).instruments]
    assert got == [
        (0, -1, False, notaflux.instrument_name(0), 1),  # a General MIDI player's default
        (1, 40, False, notaflux.instrument_name(40), 1),
        (9, -1, True, notaflux.instrument_name(0, 9), 1),
    ]


def test_write_takes_the_programs_not_the_notes_column():
    data = header(0, 1, 96) + track(program("00", 0, 5), note_on("00", 0, 60), note_off("60", 0, 60), END)
    song = notaflux.read(data)
    song.notes["program"] = 99  # a column derived on reading: not written
    again = notaflux.read(notaflux.write(None, song))
    assert again.notes["program"].tolist() == [5]
    assert again.programs["program"].tolist() == [5]


def test_empty_file_has_no_instruments():
    assert notaflux.read(header(0, 1, 96) + track(END)).instruments == []
