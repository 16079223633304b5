"""Where a file comes from: paths of every kind, its bytes in any buffer,
binary file objects; scan() of a folder; a stream walked again."""

import io
import os
import pathlib
import threading

import numpy as np
import pytest

import notaflux
from support import header, track

SONG = header(1, 2, 96) + track("00 90 3C 64", "60 80 3C 40", "00 FF 2F 00") + track(
    "30 90 40 50", "30 80 40 40", "00 FF 2F 00")


class BytesPath(os.PathLike):
    """A path whose file system form is bytes."""

    def __init__(self, path):
        self.path = os.fsencode(path)

    def __fspath__(self):
        return self.path


# what a source is: (the source made for one file, whether a File shows its name)
SOURCES = {
    "str": (str, True),
    "pathlib.Path": (lambda path: path, True),
    "bytes os.PathLike": (BytesPath, True),
    "bytes": (lambda path: SONG, False),
    "bytearray": (lambda path: bytearray(SONG), False),
    "memoryview": (lambda path: memoryview(SONG), False),
    "NumPy bytes": (lambda path: np.frombuffer(SONG, np.uint8), False),
    "io.BytesIO": (lambda path: io.BytesIO(SONG), False),
    "open(..., 'rb')": (lambda path: open(path, "rb"), True),
}


@pytest.fixture
def song(tmp_path):
    path = tmp_path / "song.mid"
    path.write_bytes(SONG)
    return path


def _source(song, kind):
    make, named = SOURCES[kind]
    return make(song), str(song) if named else None


@pytest.mark.parametrize("kind", SOURCES)
@pytest.mark.parametrize("entry", ["read", "summary", "events", "scan_file", "scan"])
def test_every_source_reads_the_same(song, kind, entry, request):
    source, name = _source(song, kind)
    if hasattr(source, "close"):
        request.addfinalizer(source.close)
    if entry == "read":
        f = notaflux.read(source)
        assert (f.path, f.notes.tolist()) == (name, notaflux.read(SONG).notes.tolist())
    elif entry == "summary":
        s = notaflux.summary(source)
        assert (s["path"], s["notes"], s["events"]) == (name, 2, notaflux.summary(SONG)["events"])
    elif entry == "events":
        assert list(notaflux.events(source)) == list(notaflux.events(SONG))
    elif entry == "scan_file":
        assert notaflux.scan_file(source, "notes")["notes"].tolist() == notaflux.read(SONG).notes.tolist()
    else:
        [result] = notaflux.scan([source])
        assert (result["error"], result["notes"]) == (None, 2)


def test_a_file_object_is_read_from_where_it_stands(song):
    with open(song, "rb") as f:
        f.read(4)
        with pytest.raises(notaflux.Error):
            notaflux.read(f)  # no header where it stood
    buffer = io.BytesIO(b"junk" + SONG)
    buffer.seek(4)
    assert len(notaflux.read(buffer).notes) == 2


@pytest.mark.parametrize(
    "source, text",
    [
        (42, "a path or bytes, not int"),
        (io.StringIO("MThd"), "a file opened in binary mode ('rb'), not one that reads str"),
    ],
)
def test_what_is_no_source(source, text):
    for call in (notaflux.read, notaflux.summary, notaflux.events):
        with pytest.raises(TypeError, match=text.replace("(", r"\(").replace(")", r"\)")):
            call(source)


def test_bytes_are_contents_even_when_they_name_a_file(song, monkeypatch):
    monkeypatch.chdir(song.parent)
    with pytest.raises(notaflux.Error):
        notaflux.read(b"song.mid")
    assert len(notaflux.read(os.fsdecode(b"song.mid")).notes) == 2


@pytest.fixture
def folder(tmp_path):
    """MIDI files in nested folders, by every ending scan() takes and in
    mixed case, among files it passes over."""
    names = ["b.mid", "a.MID", "sub/c.midi", "sub/deeper/d.kar", "e.smf", "f.RMI", "g.txt", "h.mid.bak",
             "sub/i.wav"]
    for name in names:
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_bytes(SONG)
    (tmp_path / "folder.mid").mkdir()  # a folder is no file, whatever its name
    return tmp_path


def test_scan_of_a_folder(folder):
    expected = [str(folder / n) for n in ("a.MID", "b.mid", "e.smf", "f.RMI", "sub/c.midi", "sub/deeper/d.kar")]
    for given in (str(folder), folder, BytesPath(folder)):
        results = notaflux.scan(given)
        assert [r["path"] for r in results] == expected
        assert [r["notes"] for r in results] == [2] * len(expected)
    assert notaflux.scan(str(folder / "sub" / "deeper"), what="notes")[0]["error"] is None


@pytest.mark.parametrize("lone", ["song.mid", "no such folder", pathlib.Path("song.mid"), b"song.mid", SONG])
def test_a_lone_path_that_is_no_folder_is_refused(song, monkeypatch, lone):
    monkeypatch.chdir(song.parent)
    with pytest.raises(TypeError, match="scan takes a list of paths or a folder"):
        notaflux.scan(lone)


def test_a_stream_of_a_file_object_or_path_walks_again(song):
    for source in (str(song), io.BytesIO(SONG)):
        stream = notaflux.events(source)
        assert list(stream) == list(stream) == list(notaflux.events(SONG))
        # walks side by side: neither ends the other
        assert [a == b for a, b in zip(stream, stream)] == [True] * len(list(notaflux.events(SONG)))


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="no FIFOs here")
def test_a_stream_of_a_fifo_says_why_it_walks_once(tmp_path):
    fifo = tmp_path / "pipe.mid"
    os.mkfifo(fifo)
    writer = threading.Thread(target=fifo.write_bytes, args=(SONG,))
    writer.start()
    try:
        stream = notaflux.events(str(fifo))
    finally:
        writer.join(timeout=60)
    assert list(stream) == list(notaflux.events(SONG))
    with pytest.raises(RuntimeError, match="can be iterated once: a FIFO, a device or standard input"):
        iter(stream)
