"""A file's warnings are the same, event for event, from every entry
point: read(), summary(), events() and scan_file(), whichever walk each
makes through the file."""

import notaflux

from support import header, track


def _read(source):
    try:
        return notaflux.read(source).warnings
    except notaflux.Error as e:
        return e.result.warnings


def _summary(source):
    try:
        return notaflux.summary(source)["warnings"]
    except notaflux.Error as e:
        return e.result["warnings"]


def _events(source, merged=False):
    stream = notaflux.events(source, merged=merged)
    try:
        for _ in stream:
            pass
    except notaflux.Error:
        pass
    return stream.warnings


def every_entry_point(source):
    """{entry point: its warnings of source}."""
    return {
        "read": _read(source),
        "summary": _summary(source),
        "events": _events(source),
        "merged events": _events(source, merged=True),
        "scan_file": notaflux.scan_file(source)["warnings"],
        "scan_file notes": notaflux.scan_file(source, "notes")["warnings"],
    }


def agree(source):
    told = every_entry_point(source)
    assert len({tuple(w) for w in told.values()}) == 1, told
    return told["read"]


def test_a_long_pause_and_trailing_bytes_alike_everywhere():
    # The merged walk of read() times pauses by its own clock and told
    # this one twice, and said nothing of what a track leaves at its end.
    data = header(1, 2, 96) + track(
        "00 90 3C 64",  # 0: note-on
        "88 80 80 00 80 3C 40",  # 2**24: note-off after an unrealistic pause
        "60 FF 2F 00",  # end of track
        "00 00 00",  # three bytes behind it, inside the chunk
    ) + track("00 90 3E 64", "60 80 3E 40", "00 FF 2F 00")
    assert agree(data) == [
        "track 1, tick 0: Unrealistic large pause found",
        f"track 1, tick {2**24 + 96}: 3 bytes garbage at end of track 1",
    ]


def test_every_corpus_file_warns_alike_everywhere(corpus_file):
    agree(corpus_file)
