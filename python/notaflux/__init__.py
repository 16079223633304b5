"""notaflux: Standard MIDI Files for Python, read by the notaflux C++
library: notes and events as NumPy arrays, a streaming event iterator,
a writer, summaries, and scans of whole corpora on every core or on a
Dask cluster.

    import notaflux
    song = notaflux.read("song.mid")
    song.notes["key"], song.notes["start"], song.duration
    for e in notaflux.events("song.mid", kinds={"noteon", "noteoff"}):
        ...
    notaflux.write("copy.mid", song)
    results = notaflux.scan(paths)            # summaries, every core

Every file is read as the library reads it: tolerant of the faults real
files have, exact in time (the tempo map's integer microseconds), in
memory that does not grow with the file except for what is returned.

Problems in a file: the library's error stops the reading and becomes a
notaflux.Error (with the file name, the place, and what was read before it
as .result); its warnings are kept with the result, as File.warnings,
summary()["warnings"] and Events.warnings, not sent to Python's warnings
module. They describe the file, not the program: a list stays with its
file through scans, worker processes and Dask, and is not thinned out by
the warnings module's once-per-place filters. Python's warnings module is
used where the program's data are the cause: what the writer warns of.
"""

import os
import stat
import warnings as _warnings

import numpy as _np

from . import _notaflux
from ._events import EVENT_FIELDS, EVENT_KINDS, Text, event_types
from . import _scan

__version__ = _notaflux.__version__

__all__ = [
    "Error",
    "WriteWarning",
    "File",
    "Events",
    "Text",
    "read",
    "events",
    "write",
    "summary",
    "scan",
    "scan_file",
    "dtypes",
    "ticks_to_times",
    "times_to_ticks",
    "note_name",
    "drum_name",
    "instrument_name",
    "event_types",
    "EVENT_KINDS",
    "EVENT_FIELDS",
]

#: The NumPy structured dtypes of File's arrays, packed (no padding
#: between fields), with the narrowest type that holds every value a file
#: can give: track numbers up to 32767 (uint16), channels 0..15 and data
#: bytes (uint8: a file may hold bytes of 128 and above, read with a
#: warning), ticks (uint32), pitch bends 0..16383 with 8192 the centre
#: (uint16), tempos in microseconds per quarter note (uint32; 24 bits in
#: the file), time signature denominators as the note value (uint16, up
#: to 2**15; 0 for an exponent beyond 15), key signatures' sharps
#: (int8, negative for flats). Times are seconds (float64: exact to the
#: microsecond for hundreds of years) from the file's tempo map.
dtypes = {
    "notes": _np.dtype([
        ("track", "u2"), ("channel", "u1"), ("key", "u1"), ("velocity", "u1"),
        ("start_tick", "u4"), ("end_tick", "u4"), ("start", "f8"), ("end", "f8"),
    ]),
    "controls": _np.dtype([
        ("track", "u2"), ("channel", "u1"), ("controller", "u1"), ("value", "u1"),
        ("tick", "u4"), ("time", "f8"),
    ]),
    "programs": _np.dtype([("track", "u2"), ("channel", "u1"), ("program", "u1"), ("tick", "u4"), ("time", "f8")]),
    "pitchbends": _np.dtype([("track", "u2"), ("channel", "u1"), ("value", "u2"), ("tick", "u4"), ("time", "f8")]),
    "tempos": _np.dtype([("track", "u2"), ("tempo", "u4"), ("tick", "u4"), ("time", "f8")]),
    "time_signatures": _np.dtype([
        ("track", "u2"), ("numerator", "u1"), ("denominator", "u2"), ("clocks", "u1"), ("notated32nds", "u1"),
        ("tick", "u4"), ("time", "f8"),
    ]),
    "key_signatures": _np.dtype([("track", "u2"), ("sharps", "i1"), ("minor", "u1"), ("tick", "u4"), ("time", "f8")]),
}

_notaflux._setup(dtypes, Text, [event_types[kind] for kind in EVENT_KINDS])

_ARRAYS = tuple(dtypes)
# The columns write() takes of each array: all but the times.
_COLUMNS = {name: tuple(f for f in dtype.names if f not in ("time", "start", "end")) for name, dtype in dtypes.items()}


class Error(Exception):
    """A file the library could not read (or write) to its end.

    message: the library's text ("unexpected end of file"); filename: the
    path, or None for bytes; track and tick: where the reading stopped
    (None outside a track); result: what was read before the error (a
    File from read(), a dict from summary()), or None.
    """

    def __init__(self, message, filename=None, track=None, tick=None, result=None):
        super().__init__(message, filename, track, tick)
        self.message = message
        self.filename = filename
        self.track = track
        self.tick = tick
        self.result = result

    def __str__(self):
        place = f"track {self.track}, tick {self.tick}: " if self.track else ""
        # A file that cannot be opened or written is named in the text
        # already ("cannot open song.mid: ..."): the name is said once.
        named = self.filename is None or self.message.startswith(
            (f"cannot open {self.filename}: ", f"cannot write {self.filename}: "))
        name = "" if named else f"{self.filename}: "
        return f"{name}{place}{self.message}"

    def __reduce__(self):
        # The partial result stays behind: it may be large.
        return (type(self), (self.message, self.filename, self.track, self.tick))


class WriteWarning(UserWarning):
    """A warning of the library's writer about the data it was given."""


def _path(path):
    """(the file system's bytes of a path, the name to show). A NUL byte
    raises ValueError, as open() does: the library's names end at the
    first NUL, so the name would stand for another file."""
    encoded = os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError("embedded null byte")
    return encoded, os.fsdecode(path)


def _source(source):
    """(the library's source, is_path, the name to show).

    A str or os.PathLike (whose path may be str or bytes) is a path; bytes
    and every other buffer are the file's contents, never a path, so that
    data which happen to name a file are still read as data (a path held
    as bytes: os.fsdecode(path) gives it back exactly). A binary file
    object (open(path, "rb"), io.BytesIO) is read from where it stands to
    its end; its name, where it has one, is shown."""
    if isinstance(source, (str, os.PathLike)):
        encoded, name = _path(source)
        return encoded, True, name
    try:
        memoryview(source)
    except TypeError:
        pass
    else:
        return source, False, None
    read = getattr(source, "read", None)
    if read is None:
        raise TypeError(f"a path or bytes, not {type(source).__name__}") from None
    data = read()
    try:
        memoryview(data)
    except TypeError:
        raise TypeError(f"a file opened in binary mode ('rb'), not one that reads {type(data).__name__}") from None
    name = getattr(source, "name", None)
    return data, False, os.fsdecode(name) if isinstance(name, (str, bytes)) else None


def _error(error, filename, result=None):
    text, track, tick = error
    return Error(text, filename, track or None, tick if track else None, result)


def _tempo_columns(tempos):
    """(tracks, ticks, tempos) of a tempos array-like, in its order."""
    if tempos is None:
        return (_np.zeros(0, "u2"),) + (_np.zeros(0, "u4"),) * 2
    try:
        columns = [_np.asarray(tempos[field]) for field in ("track", "tick", "tempo")]
    except (KeyError, ValueError, IndexError) as e:
        raise ValueError("tempos need the columns 'track', 'tick' and 'tempo' to time by") from e
    for field, column, top in zip(("track", "tick", "tempo"), columns, (2**16 - 1, 2**32 - 1, 2**24 - 1)):
        _whole(column, f"tempos column {field!r}", top)
    return tuple(columns)


def _whole(values, what, top):
    """Raises unless values are whole numbers in 0..top."""
    if values.dtype.kind not in "iub":
        if values.dtype.kind != "f" or not _np.all(_np.isfinite(values)) or _np.any(values != _np.floor(values)):
            raise TypeError(f"{what}: whole numbers, not {values.dtype}")
    if values.size and (values.min() < 0 or values.max() > top):
        bad = values[(values < 0) | (values > top)].flat[0]
        raise ValueError(f"{what}: {bad} is not 0..{top}")


def _shaped(result, like):
    """result (flat) in like's shape; a Python number for a scalar."""
    result = result.reshape(like.shape)
    return result.item() if like.ndim == 0 else result


def ticks_to_times(ticks, division=480, tempos=None, format=1, track=1):
    """The seconds of ticks (a whole number or an array of them) by the
    library's tempo map: division (ticks per quarter note; negative for
    SMPTE) and tempos (File.tempos or columns 'track', 'tick', 'tempo' in
    microseconds per quarter note; none: 500000, 120 beats a minute).
    Exact as read() times events: whole microseconds, as float64 seconds.
    track: the sequence of a format 2 file (each track has its own)."""
    ticks = _np.asarray(ticks)
    _whole(ticks, "ticks", 2**32 - 1)
    result = _notaflux.ticks_to_seconds(int(format), int(division), *_tempo_columns(tempos),
                                        ticks.astype("u4").ravel(), int(track))
    return _shaped(result, ticks)


def times_to_ticks(seconds, division=480, tempos=None, format=1, track=1, nearest=True):
    """The ticks (uint32) of times in seconds, by the tempo map that
    ticks_to_times() takes: the nearest tick (of ticks that share the
    nearest microsecond, the first), so that times_to_ticks(ticks_to_times(t))
    gives t back where no two ticks share a microsecond; nearest=False:
    the last tick at or before each time. Raises ValueError for a time
    that is negative or not finite."""
    seconds = _np.asarray(seconds, dtype="f8")
    if seconds.size and not (_np.all(_np.isfinite(seconds)) and seconds.min() >= 0):
        bad = seconds[~(_np.isfinite(seconds) & (seconds >= 0))].flat[0]
        raise ValueError(f"seconds: {bad} is no time of a file (finite, not negative)")
    result = _notaflux.seconds_to_ticks(int(format), int(division), *_tempo_columns(tempos), seconds.ravel(),
                                        int(track), bool(nearest))
    return _shaped(result, seconds)


def _names(function, values, *args):
    values = _np.asarray(values)
    _whole(values, "keys" if function is not _notaflux.instrument_names else "programs", 127)
    result = _np.array(function(values.astype("i8").ravel(), *args), dtype=object)
    return _shaped(result, values)


def note_name(key):
    """The library's name of a key ("c4" for 60, "a#-1" for 10), or an
    array of names for an array of keys."""
    return _names(_notaflux.note_names, key)


def drum_name(key):
    """The General MIDI percussion name of a key on the drum channel
    ("Acoustic Snare" for 38; "drum N" outside 35..87), or an array."""
    return _names(_notaflux.drum_names, key)


def instrument_name(program, channel=0):
    """The library's General MIDI name of a program (0..127) as the
    summaries show it, or an array of names; channel 9 (the drum channel)
    names the drum kits."""
    return _names(_notaflux.instrument_names, program, int(channel))


class File:
    """A Standard MIDI File as read by read().

    format, division (ticks per quarter note; negative for SMPTE), tracks
    (the header's count; 0 for one above 32767, which reads no track, as
    the first warning then says), duration (seconds to the last event,
    from the tempo map), path (None for bytes), and the arrays (see
    dtypes):

    notes: every note-on paired with its note-off as the library pairs
      them (per track, channel and key; a key struck again ends the note
      before; a note still sounding ends with its track), ordered by start
      time, track, start tick, channel, key and end tick.
    controls, programs, pitchbends, tempos, time_signatures,
      key_signatures: by time, track and tick, and within those as in the
      file.
    texts: a list of Text, in the same order.
    track_ends: each track's last tick (uint32, index 0 for track 1).
    warnings: the library's warnings, "track N, tick T: TEXT", a warning
      once a track with its repeats counted.
    """

    __slots__ = ("path", "format", "division", "tracks", "duration", "track_ends", "warnings") + _ARRAYS + ("texts",)

    def __init__(self, path=None, format=1, division=480, tracks=0, duration=0.0, track_ends=None, warnings=(),
                 texts=(), **arrays):
        self.path = path
        self.format = format
        self.division = division
        self.tracks = tracks
        self.duration = duration
        self.track_ends = _np.zeros(tracks, "u4") if track_ends is None else track_ends
        self.warnings = list(warnings)
        self.texts = list(texts)
        for name in _ARRAYS:
            given = arrays.pop(name, None)
            setattr(self, name, _np.zeros(0, dtypes[name]) if given is None else given)
        if arrays:
            raise TypeError(f"unknown arrays: {', '.join(arrays)}")

    def __getstate__(self):
        return {name: getattr(self, name) for name in self.__slots__}

    def __setstate__(self, state):
        for name, value in state.items():
            setattr(self, name, value)

    def tick_to_time(self, ticks, track=1):
        """The seconds of ticks (a whole number or an array) by this file's
        tempo map (its division and tempos, as they stand now), exactly as
        read() times events; track: the sequence of a format 2 file."""
        return ticks_to_times(ticks, self.division, self.tempos, self.format, track)

    def time_to_tick(self, seconds, track=1, nearest=True):
        """The ticks of times in seconds by this file's tempo map: the
        nearest (or, nearest=False, the last at or before each time); see
        times_to_ticks()."""
        return times_to_ticks(seconds, self.division, self.tempos, self.format, track, nearest)

    def frame(self, name="notes"):
        """One of the arrays (see dtypes) or the texts as a pandas
        DataFrame, one column a field, times (start, end, time) in seconds.
        Raises ImportError, saying how to install it, without pandas."""
        try:
            import pandas
        except ImportError as e:
            raise ImportError("File.frame() needs pandas: pip install pandas, or apt install python3-pandas") from e
        if name == "texts":
            return pandas.DataFrame(self.texts, columns=Text._fields)
        if name not in _ARRAYS:
            raise ValueError(f"no such array: {name!r} (one of {', '.join(_ARRAYS)} or 'texts')")
        return pandas.DataFrame(getattr(self, name))

    def __repr__(self):
        name = repr(self.path) if self.path is not None else "bytes"
        return (f"<notaflux.File {name}: format {self.format}, {self.tracks} tracks, division {self.division}, "
                f"{self.duration:.3f} s, {len(self.notes)} notes>")


def read(source):
    """The notes, events and figures of a MIDI file, as a File.

    source: a path (str or os.PathLike, whose path may be bytes; FIFOs
    and devices too), the file's bytes (bytes, bytearray, memoryview or
    any buffer: contents, never a path) or a binary file object (read
    from where it stands to its end). Raises
    Error when the library stops at an error, with what was read before it
    as the error's result. The GIL is released while the library reads.
    """
    src, is_path, name = _source(source)
    parts = _notaflux.read(src, is_path)
    error = parts.pop("error")
    parts.pop("complete")
    result = File(path=name, **parts)
    if error is not None:
        raise _error(error, name, result)
    return result


class Events:
    """The events of a file, one named tuple per event (see event_types),
    in the file's order (track after track), or merged: all tracks in one
    stream in time order (format 0 and 1 files; a format 2 file's tracks
    are independent sequences and come track after track).

    The library reads the file through its window on a thread of its own,
    without the GIL, a batch of events ahead of the iteration: the file is
    never held in memory. Every iter() is a fresh walk from the file's
    beginning, but for a FIFO, a device or standard input ("-"), which can
    be read only once (a second iter() raises RuntimeError saying so); a
    file object is read into memory when the stream is made, and walked
    again from there. The error that stops the reading is raised as Error
    after the events read before it. warnings: those of the latest walk
    so far. close() (or the end of a with block) ends the walk early, also
    from another thread than the one that iterates. A FIFO or device is
    read to its end when the stream is made, in the caller's thread, where
    Ctrl-C ends the wait for its writer.
    """

    def __init__(self, source, merged=False, kinds=None):
        src, is_path, self.path = _source(source)
        if kinds is None:
            wanted = {k for k in EVENT_KINDS if k not in ("time", "progress")}
        else:
            wanted = set([kinds] if isinstance(kinds, str) else kinds)
            unknown = wanted - set(EVENT_KINDS) | (wanted & {"progress"})
            if unknown:
                raise ValueError(f"no such event kind: {', '.join(sorted(unknown))}")
        mask = 0
        for i, kind in enumerate(EVENT_KINDS):
            if kind in wanted:
                mask |= 1 << i
        self._walk = (src, is_path, bool(merged), mask)
        self._once = is_path and not _rereadable(src)
        self._stream = _notaflux.EventStream(*self._walk)
        self._started = False

    def __iter__(self):
        if self._started:
            if self._once:
                raise RuntimeError(f"the events of {self.path} can be iterated once: a FIFO, a device or standard "
                                   "input is read only once")
            # a walk of its own: one begun before goes on as it was
            self._stream = _notaflux.EventStream(*self._walk)
        self._started = True
        return self._generate(self._stream)

    def _generate(self, stream):
        while True:
            batch = stream.next_batch()
            if batch is None:
                break
            yield from batch
        if stream.error is not None:
            raise _error(stream.error, self.path)

    @property
    def warnings(self):
        """The library's warnings up to the events handed over so far;
        once the stream is over, those every entry point tells (the merged
        walk tells some problems otherwise on the way)."""
        return self._stream.warnings

    def close(self):
        """Ends the reading (the library's thread) early."""
        self._stream.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def _rereadable(path):
    """Whether a path can be read again from its beginning: a regular file
    (a FIFO, a device and "-", standard input, are read once)."""
    if path == b"-":
        return False
    try:
        return stat.S_ISREG(os.stat(path).st_mode)
    except (OSError, ValueError):
        return True  # the walk tells why it cannot open it, every time


def events(source, merged=False, kinds=None):
    """A stream of the file's events as named tuples (see Events).

    kinds: the kinds to deliver (EVENT_KINDS names); all but the deltas
    ("time") by default. A controller shorthand ("volume", "sustain", ...,
    "bendrange") not among them comes as the control events it stands
    for, when "control" is. A long system-exclusive message, meta event or
    text that the reader leaves in the file is read back and comes as a
    short one does ("sysex", "meta", "text").
    """
    return Events(source, merged, kinds)


# The time in seconds that stands for each tick column where that is absent.
_TIMES = {"start_tick": "start", "end_tick": "end", "tick": "time"}


def _column(table, field):
    try:
        return _np.asarray(table[field])
    except (KeyError, ValueError, IndexError):
        return None


def _table(name, table, timing):
    """The integer columns of one array-like for the writer; a tick column
    that is absent comes from its time in seconds by timing(seconds,
    tracks)."""
    if table is None:
        return None
    columns = {}
    for field in _COLUMNS[name]:
        column = _column(table, field)
        if column is None and field in _TIMES and name != "tempos":
            seconds = _column(table, _TIMES[field])
            if seconds is not None:
                column = timing(seconds, _column(table, "track"))
        if column is None:
            raise ValueError(f"{name} has no column {field!r}")
        columns[field] = column
    return columns


def _tempos_by_ticks(tempos, division, format):
    """tempos as they are, or, given by their times in seconds (a "time"
    column and no "tick"), with the tick of each time by the tempo map of
    the tempos before it (in time order, per track for format 2)."""
    if tempos is None or _column(tempos, "tick") is not None:
        return tempos
    seconds, track, tempo = (_column(tempos, field) for field in ("time", "track", "tempo"))
    if seconds is None or track is None or tempo is None:
        return tempos  # the writer names the column that is missing
    order = _np.argsort(seconds, kind="stable")
    ticked = _np.zeros(len(order), dtypes["tempos"])
    ticked["track"], ticked["tempo"], ticked["time"] = track[order], tempo[order], seconds[order]
    for i in range(len(ticked)):
        ticked["tick"][i] = times_to_ticks(ticked["time"][i], division, ticked[:i], format, int(ticked["track"][i]))
    return ticked


def _texts(texts):
    out = []
    for t in texts or ():
        if isinstance(t, Text) or hasattr(t, "text"):
            track, tick, kind, text = t.track, t.tick, t.type, t.text
        else:
            track, tick, _, kind, text = t
        out.append((int(track), int(tick), int(kind), text.encode("utf-8") if isinstance(text, str) else bytes(text)))
    return out


def write(target, file=None, *, format=None, division=None, tracks=None, notes=None, controls=None, programs=None,
          pitchbends=None, tempos=None, time_signatures=None, key_signatures=None, texts=None, track_ends=None):
    """Writes a MIDI file through the library's writer.

    target: a path, or None to get the file's bytes. file: a File whose
    parts are written (any part given by keyword replaces its part).
    Arrays may be File's structured arrays or anything indexed by their
    field names (a dict of arrays, a pandas DataFrame); their times are
    not used where the ticks are there: a table without its tick columns
    ("start_tick" and "end_tick" of notes, "tick" of the others) is
    written by its times in seconds ("start", "end", "time"), each at its
    nearest tick by the tempo map of what is written: its division and
    tempos (the file's, or the ones given, themselves by seconds or by
    ticks; by default 480 ticks a quarter note at 120 beats a minute; in
    format 2 each track's own). Texts are written UTF-8 encoded. tracks:
    at least this many tracks (the rows' track numbers say the rest);
    track_ends:
    each track's end tick, where the end of track is written when it lies
    beyond the track's last event. Defaults without a file: format 1,
    division 480. Returns the path (as given, for read(write(path, f)))
    or the bytes. Raises ValueError, before the target is touched, for a
    value no file can hold or no reader takes back (a key signature
    beyond -7..7 sharps or of a mode other than 0 and 1, division 0, a
    NUL in the path), Error when the file cannot be written; the writer's
    warnings go to Python's warnings module as WriteWarning.

    The notes are written as note-on and note-off pairs (velocity 0) at
    their ticks, so that reading the file pairs them as given; notes of
    one key that overlap in one track are cut where the next begins.
    """
    given = {
        "notes": notes, "controls": controls, "programs": programs, "pitchbends": pitchbends, "tempos": tempos,
        "time_signatures": time_signatures, "key_signatures": key_signatures,
    }
    if file is not None:
        for name in given:
            if given[name] is None:
                given[name] = getattr(file, name)
        texts = file.texts if texts is None else texts
        track_ends = file.track_ends if track_ends is None else track_ends
        format = file.format if format is None else format
        division = file.division if division is None else division
        tracks = file.tracks if tracks is None else tracks
    format = 1 if format is None else int(format)
    division = 480 if division is None else int(division)

    given["tempos"] = _tempos_by_ticks(given["tempos"], division, format)

    def timing(seconds, tracks):
        if format != 2 or tracks is None:
            return times_to_ticks(seconds, division, given["tempos"], format)
        # each track of format 2 is a sequence of its own, by its own tempos
        seconds, tracks = _np.broadcast_arrays(_np.asarray(seconds, "f8"), tracks)
        ticks = _np.zeros(seconds.shape, "u4")
        for track in _np.unique(tracks):
            rows = tracks == track
            ticks[rows] = times_to_ticks(seconds[rows], division, given["tempos"], format, int(track))
        return ticks

    tables = {name: _table(name, table, timing) for name, table in given.items()}
    if target is None:
        path, shown = None, None
    else:
        path, shown = _path(target)
    result = _notaflux.write(path, format, division,
                             0 if tracks is None else int(tracks), tables, _texts(texts), track_ends)
    for w in result["warnings"]:
        _warnings.warn(f"{shown or 'memory'}: {w}", WriteWarning, stacklevel=2)
    if result["error"] is not None:
        raise _error(result["error"], shown)
    return result["data"] if target is None else target


def _summary(source):
    src, is_path, name = _source(source)
    result = _notaflux.summary(src, is_path)
    result.pop("complete")
    result = {"path": name, **result}
    return result, name


def summary(source):
    """What smfdump --info shows of a file, as a dict: path, format,
    tracks, division, smpte (None, or frames_per_second, drop_frame and
    ticks_per_frame), duration (seconds), events and notes (counted as
    they stand in the file), track_counts and channel_counts (events,
    notes, the track's name; channels 0..15), tempo_changes and the first
    20 tempos (track, tick, time, tempo, bpm), the same of time and key
    signatures, programs (channel, program, instrument), warnings and
    error (None here: an error raises Error, with this dict as its
    result). The GIL is released while the library reads.
    """
    result, name = _summary(source)
    if result["error"] is not None:
        error = _error(result["error"], name, result)
        result["error"] = str(_error(result["error"], None))
        raise error
    return result


def scan_file(path, what="summary"):
    """One file's result as scan() gives it, never raising for the file:
    what="summary": summary()'s dict, with "error" the error's text (with
    its place) or None; what="notes": {"path", "notes", "duration",
    "warnings", "error"}, with the notes read before an error. A failure
    of any other kind (a path of the wrong type, no memory) is its
    exception's text in "error". Picklable, for worker processes and
    Dask (dask.bag.from_sequence(paths).map(notaflux.scan_file)).
    """
    try:
        if what == "summary":
            result, _ = _summary(path)
            if result["error"] is not None:
                result["error"] = str(_error(result["error"], None))
            return result
        if what == "notes":
            src, is_path, name = _source(path)
            parts = _notaflux.read(src, is_path)
            error = parts["error"]
            return {
                "path": name,
                "notes": parts["notes"],
                "duration": parts["duration"],
                "warnings": parts["warnings"],
                "error": None if error is None else str(_error(error, None)),
            }
    except Exception as e:  # the scan goes on; the failure is this file's result
        return {"path": os.fsdecode(path) if isinstance(path, (str, bytes, os.PathLike)) else repr(path),
                "error": f"{type(e).__name__}: {e}"}
    raise ValueError(f"what is 'summary' or 'notes', not {what!r}")


def scan(paths, what="summary", workers=None, progress=None):
    """scan_file(path, what) for every path, in order, on up to workers
    threads (a whole number of at least 1; all cores this process may use
    by default): the library reads each file without the GIL, so the
    threads run side by side. A file that fails gives its error in its
    result; the scan goes on. progress: a bar on standard error (tqdm
    where installed, else a counter); None shows it when standard error
    is a terminal.

    paths: a list (any iterable) of paths or sources, or one folder (a
    str or os.PathLike naming a directory), which stands for the MIDI
    files below it (scan.SUFFIXES, any case), in sorted order. Any other
    lone str or path, and lone bytes (a file's contents), raise TypeError:
    they are no list of their characters, and one file is scan_file's or
    [path]'s.
    """
    if what not in ("summary", "notes"):
        raise ValueError(f"what is 'summary' or 'notes', not {what!r}")
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = _scan.folder_files(paths)
    return _scan.run(lambda p: scan_file(p, what), paths, workers, progress)


#: The names' endings of the MIDI files that scan() of a folder takes.
scan.SUFFIXES = _scan.SUFFIXES
