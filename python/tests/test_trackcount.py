"""A header's track count that the file contradicts: read(), summary(),
events() and scan() tell it in the library's one text, the text every
program prints, as the first of the file's warnings; a count above 32767
reads as no track, never as a negative count."""

import pytest

import notaflux
from support import header, track

NOTE = track("00 90 3C 40", "60 80 3C 00", "00 FF 2F 00")
EMPTY = track("00 FF 2F 00")

SHAPES = [
    (header(1, 0, 96) + NOTE, 0,
     "the header's track count 0 does not match the file's 1 track chunk: no track is read"),
    (header(1, 0x8000, 96) + NOTE, 0,
     "the header's track count 32768 is more than can be read (32767): the file's 1 track chunk is not read"),
    (header(1, 0xFFFF, 96) + EMPTY + EMPTY + NOTE, 0,
     "the header's track count 65535 is more than can be read (32767): the file's 3 track chunks are not read"),
    (header(1, 40000, 96), 0,
     "the header's track count 40000 is more than can be read (32767), and the file holds no track chunk"),
    (header(1, 1, 96) + EMPTY + NOTE, 1,
     "the header's track count 1 does not match the file's 2 track chunks: the last is not read"),
]
IDS = ["zero_stated_one_held", "32768_stated", "65535_stated_three_held", "40000_stated_none_held",
       "fewer_stated_than_held"]


def told_first(warnings, text):
    return len(warnings) > 0 and warnings[0] == text


@pytest.mark.parametrize("data,tracks,text", SHAPES, ids=IDS)
def test_read_and_summary_tell_it(data, tracks, text):
    f = notaflux.read(data)
    assert told_first(f.warnings, text), f.warnings
    assert f.tracks == tracks
    s = notaflux.summary(data)
    assert told_first(s["warnings"], text), s["warnings"]
    assert s["tracks"] == tracks


@pytest.mark.parametrize("merged", [False, True])
@pytest.mark.parametrize("data,tracks,text", SHAPES, ids=IDS)
def test_events_tell_it(data, tracks, text, merged):
    stream = notaflux.events(data, merged=merged)
    list(stream)
    assert told_first(stream.warnings, text), stream.warnings


@pytest.mark.parametrize("data,tracks,text", SHAPES, ids=IDS)
def test_scan_tells_it(data, tracks, text, tmp_path):
    path = tmp_path / "in.mid"
    path.write_bytes(data)
    for what in ("summary", "notes"):
        result = notaflux.scan_file(str(path), what=what)
        assert result["error"] is None
        assert told_first(result["warnings"], text), (what, result["warnings"])


def test_more_stated_than_held_is_told_before_the_error():
    data = header(1, 3, 96) + EMPTY + NOTE
    with pytest.raises(notaflux.Error) as caught:
        notaflux.read(data)
    assert told_first(caught.value.result.warnings,
                      "the header's track count 3 does not match the file's 2 track chunks: track 3 is missing")


@pytest.mark.parametrize("data", [header(1, 0, 96), header(1, 2, 96) + EMPTY + NOTE], ids=["header_only", "agrees"])
def test_a_count_that_agrees_is_not_told(data):
    assert notaflux.read(data).warnings == []
    assert notaflux.summary(data)["warnings"] == []


def test_extra_track_chunk_in_the_corpus(corpus):
    path = corpus / "drywetmidi" / "Invalid" / "Extra Track Chunk" / "arkanoid_modified.mid"
    text = "the header's track count 0 does not match the file's 1 track chunk: no track is read"
    assert told_first(notaflux.read(path).warnings, text)
    assert told_first(notaflux.summary(path)["warnings"], text)
