"""read() carries every event a file holds, and write() writes each back:
the kinds beyond notes and controllers, as themselves; and whatever no
file can hold is refused, naming the list or array, the field and the row,
before a byte is written."""

import collections
import json
import re
import subprocess

import numpy as np
import pytest

import notaflux
from support import header, rows, track

END = "00 FF 2F 00"

# (name, one track's events, the part of the File that holds them, what it holds)
KINDS = [
    ("channel pressure", ["00 D3 40"], "aftertouch", [(1, 3, 64, 0)]),
    ("polyphonic pressure", ["00 A2 3C 50"], "poly_aftertouch", [(1, 2, 60, 80, 0)]),
    ("note-off of no note", ["00 80 3C 40", "10 90 3E 64", "10 80 3E 00"], "note_offs", [(1, 0, 60, 64, 0)]),
    ("system exclusive, F0 form", ["00 F0 04 43 10 4C F7"], "sysex", [(1, 0, 0xF0, bytes.fromhex("43104CF7"))]),
    ("system exclusive, F7 form", ["00 F7 03 41 10 F7"], "sysex", [(1, 0, 0xF7, bytes.fromhex("4110F7"))]),
    ("system exclusive without its length", ["00 F0 43 10 4C F7"], "sysex", [(1, 0, 0xF0, bytes.fromhex("43104CF7"))]),
    ("GS reset", ["00 F0 0A 41 10 42 12 40 00 7F 00 41 F7"], "sysex",
     [(1, 0, 0xF0, bytes.fromhex("41104212400 07F0041F7".replace(" ", "")))]),
    ("GM on", ["00 F0 05 7E 7F 09 01 F7"], "sysex", [(1, 0, 0xF0, bytes.fromhex("7E7F0901F7"))]),
    ("sequence number", ["00 FF 00 02 00 07"], "metas", [(1, 0, 0x00, b"\x00\x07")]),
    ("channel prefix", ["00 FF 20 01 05"], "metas", [(1, 0, 0x20, b"\x05")]),
    ("port", ["00 FF 21 01 02"], "metas", [(1, 0, 0x21, b"\x02")]),
    ("SMPTE offset", ["00 FF 54 05 60 00 03 00 00"], "metas", [(1, 0, 0x54, bytes.fromhex("6000030000"))]),
    ("sequencer-specific", ["00 FF 7F 03 00 00 41"], "metas", [(1, 0, 0x7F, b"\x00\x00\x41")]),
    ("unknown meta", ["00 FF 60 02 AB CD"], "metas", [(1, 0, 0x60, b"\xab\xcd")]),
    ("meta of a type above 127", ["00 FF 80 01 00"], "metas", [(1, 0, 0x80, b"\x00")]),
    ("key signature of 9 sharps", ["00 FF 59 02 09 00"], "metas", [(1, 0, 0x59, b"\x09\x00")]),
    ("time signature of 3 bytes", ["00 FF 58 03 04 02 18"], "metas", [(1, 0, 0x58, b"\x04\x02\x18")]),
    ("song position", ["00 F2 10 02"], "systems", [(1, 0, 0xF2, b"\x10\x02")]),
    ("tune request", ["00 F6"], "systems", [(1, 0, 0xF6, b"")]),
    ("timing clock", ["00 F8"], "systems", [(1, 0, 0xF8, b"")]),
    ("Latin-1 text", ["00 FF 01 03 E9 74 E9"], "text_bytes", [b"\xe9t\xe9"]),
    # beyond the reader's window, read back from the file
    ("long system exclusive", ["00 F0 97 39", "55 " * 3000, "F7"], "sysex", [(1, 0, 0xF0, b"\x55" * 3000 + b"\xf7")]),
    ("long sequencer-specific", ["00 FF 7F 97 39", "66 " * 3001], "metas", [(1, 0, 0x7F, b"\x66" * 3001)]),
    ("system exclusive after a long one", ["00 F0 97 39", "55 " * 3000, "F7", "10 F7 02 01 F7"], "sysex",
     [(1, 0, 0xF0, b"\x55" * 3000 + b"\xf7"), (1, 16, 0xF7, b"\x01\xf7")]),
]


def single(events):
    return header(0, 1, 96) + track(*events, END)


def held(f, part):
    value = getattr(f, part)
    if part in ("sysex", "metas", "systems"):
        return [(m.track, m.tick, m.kind, m.data) for m in value]
    if part == "text_bytes":
        return value
    return [tuple(r[i] for i, name in enumerate(value.dtype.names) if name != "time") for r in rows(value)]


def same(a, b):
    assert (a.format, a.division, a.tracks, a.duration) == (b.format, b.division, b.tracks, b.duration)
    assert list(a.track_ends) == list(b.track_ends)
    for name in notaflux.dtypes:
        assert rows(getattr(a, name)) == rows(getattr(b, name)), name
    for name in ("texts", "text_bytes", "sysex", "metas", "systems"):
        assert getattr(a, name) == getattr(b, name), name


@pytest.mark.parametrize("events, part, expected", [k[1:] for k in KINDS], ids=[k[0] for k in KINDS])
def test_every_kind_is_read_and_written_back(tmp_path, events, part, expected):
    f = notaflux.read(single(events))
    assert held(f, part) == expected
    path = tmp_path / "kind.mid"
    path.write_bytes(single(events))
    same(notaflux.read(path), f)
    back = notaflux.read(notaflux.write(None, f))
    same(f, back)


def test_messages_of_a_file_larger_than_the_reader_holds_whole(tmp_path):
    # 40 KB: read through the window, each message's bytes taken from its place
    rounds = 2000
    data = header(1, 2, 96) + track("00 FF 03 01 41", END) + track(
        *[f"00 90 3C 64 00 FF 21 01 {i % 16:02X} 00 F7 02 {i % 128:02X} F7 00 F2 {i % 128:02X} 01 10 80 3C 00"
          for i in range(rounds)], END)
    path = tmp_path / "large.mid"
    path.write_bytes(data)
    f = notaflux.read(path)
    assert [m.data for m in f.metas] == [bytes([i % 16]) for i in range(rounds)]
    assert [(m.kind, m.data) for m in f.sysex] == [(0xF7, bytes([i % 128, 0xF7])) for i in range(rounds)]
    assert [m.data for m in f.systems] == [bytes([i % 128, 1]) for i in range(rounds)]
    assert len(f.notes) == rounds and f.texts[0].text == "A"
    same(notaflux.read(data), f)
    same(notaflux.read(notaflux.write(None, f)), f)


def test_a_lone_note_off_stays_lone_beside_the_notes_of_its_tick():
    # key 60 ends a note at tick 16 and has a lone note-off at tick 32
    f = notaflux.read(single(["00 90 3C 64", "10 80 3C 00", "10 80 3C 22", "00 90 3C 50", "10 80 3C 00"]))
    back = notaflux.read(notaflux.write(None, f))
    assert rows(back.note_offs) == rows(f.note_offs) and len(f.note_offs) == 1
    same(f, back)


def test_an_edited_text_is_written_as_its_new_text():
    f = notaflux.read(single(["00 FF 01 03 E9 74 E9"]))
    f.texts[0] = f.texts[0]._replace(text="neu")
    assert notaflux.read(notaflux.write(None, f)).text_bytes == [b"neu"]


def message(kind, data, track=1, tick=0):
    return notaflux.Message(track, tick, 0.0, kind, data)


def channel_array(name, **values):
    a = np.zeros(1, notaflux.dtypes[name])
    a["track"] = 1
    for k, v in values.items():
        a[k] = v
    return a


def as_dict(name, **values):
    """One row of name as a dict of int64 columns, which hold what no dtype
    field would."""
    a = channel_array(name)
    columns = {field: np.array([a[field][0]], "i8") for field in a.dtype.names if field != "time"}
    columns.update({k: np.array([v], "i8") for k, v in values.items()})
    return columns


# (case, keywords for write, the words the refusal has)
REFUSALS = [
    ("pressure 200", dict(aftertouch=as_dict("aftertouch", pressure=200)), "aftertouch['pressure'][0] is 200"),
    ("channel 16", dict(poly_aftertouch=as_dict("poly_aftertouch", channel=16)), "poly_aftertouch['channel'][0] is 16"),
    ("key 128", dict(poly_aftertouch=as_dict("poly_aftertouch", key=128)), "poly_aftertouch['key'][0] is 128"),
    ("negative tick", dict(note_offs=as_dict("note_offs", tick=-1)), "note_offs['tick'][0] is -1"),
    ("note-off velocity 200", dict(note_offs=as_dict("note_offs", velocity=200)), "note_offs['velocity'][0] is 200"),
    ("F0 without its F7", dict(sysex=[message(0xF0, b"\x43\x10")]), "sysex[0]['kind'] 240 with 2 bytes"),
    ("F7 form without its F7", dict(sysex=[message(0xF7, b"\x43")]), "sysex[0]['kind'] 247 with 1 bytes"),
    ("sysex status F1", dict(sysex=[message(0xF1, b"\xf7")]), "sysex[0]['kind'] 241"),
    ("meta type 256", dict(metas=[message(0x100, b"")]), "metas[0]['kind'] 256"),
    ("meta end of track", dict(metas=[message(0x2F, b"")]), "metas[0]['kind'] 47"),
    ("meta of a text type", dict(metas=[message(0x01, b"x")]), "metas[0]['kind'] 1"),
    # each would come back in an array of its own
    ("meta tempo", dict(metas=[message(0x51, b"\x07\xa1\x20")]), "metas[0]['kind'] 81 with 3 bytes is a tempo"),
    ("meta time signature", dict(metas=[message(0x58, b"\x04\x02\x18\x08")]), "metas[0]['kind'] 88"),
    ("meta key signature", dict(metas=[message(0x59, b"\xfe\x01")]), "metas[0]['kind'] 89"),
    ("system with too few bytes", dict(systems=[message(0xF2, b"\x01")]), "systems[0]['kind'] 242 with 1 bytes"),
    ("system data byte 128", dict(systems=[message(0xF3, b"\x80")]), "systems[0]['kind'] 243"),
    ("system status F0", dict(systems=[message(0xF0, b"")]), "systems[0]['kind'] 240"),
    ("message on track 0", dict(metas=[message(0x21, b"\x00", track=0)]), "metas[0]['track'] is 0"),
    ("message at a negative tick", dict(systems=[message(0xF8, b"", tick=-5)]), "systems[0]['tick'] is -5"),
    ("message at a tick of NaN", dict(systems=[message(0xF8, b"", tick=float("nan"))]), "systems[0]"),
    ("second row faulty", dict(metas=[message(0x21, b"\x00"), message(0x2F, b"")]), "metas[1]['kind'] 47"),
]


@pytest.mark.parametrize("given, words", [r[1:] for r in REFUSALS], ids=[r[0] for r in REFUSALS])
def test_what_no_file_holds_is_refused_before_a_byte_is_written(tmp_path, given, words):
    target = tmp_path / "out.mid"
    with pytest.raises(ValueError) as raised:
        notaflux.write(target, **given)
    assert words in str(raised.value)
    assert not target.exists()


def dumped(smfdump, data, tmp_path):
    """The events smfdump lists of a file, but the notes (which read()'s
    arrays compare), the ends of track and the chunks' framing: per track,
    each event's fields as a sorted multiset."""
    path = tmp_path / "dumped.mid"
    path.write_bytes(data)
    out = subprocess.run([smfdump, "--json", "--plain", "all", str(path)], capture_output=True, text=True).stdout
    events = collections.Counter()
    for line in out.splitlines():
        try:
            e = json.loads(line)
        except ValueError:
            continue
        if e.get("event") in ("header", "track", "endtrack", "noteon", "noteoff", "endoftrack", "endfile", None):
            continue
        if e.get("event") == "meta" and e.get("type") == 0x2F:
            continue
        if e.get("event") == "meta" and e.get("type") in (0x51, 0x58, 0x59):
            # tempos and signatures are written in their own lengths;
            # read()'s arrays compare their values
            del e["data"], e["length"]
        events[json.dumps(e, sort_keys=True)] += 1
    return events


def test_every_file_read_comes_back_whole_from_write(corpus_file, program, tmp_path):
    try:
        f = notaflux.read(corpus_file)
    except notaflux.Error:
        pytest.skip("the reader stops at an error in this file")
    try:
        data = notaflux.write(None, f)
    except ValueError as e:
        # what only a faulty file holds (a data byte of 128 or more, format
        # 0 with several tracks) is refused as a caller's would be: named,
        # not written in another form
        value = re.search(r"\] is (\d+), outside 0\.\.127|\] is (\d+), outside 1\.\.127|"
                          r"\] is (\d+), outside 0\.\.16383|a format 0 file holds one track", str(e))
        assert value, e
        pytest.skip(f"refused: {e}")
    back = notaflux.read(data)
    same(f, back)
    smfdump = program("NOTAFLUX_SMFDUMP")
    assert dumped(smfdump, data, tmp_path) == dumped(smfdump, corpus_file.read_bytes(), tmp_path)
