"""Type stubs of the notaflux package (see its docstrings for what each gives)."""

import os
from typing import Any, Dict, Iterable, Iterator, List, Literal, NamedTuple, Optional, Protocol, Sequence, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str

PathLike = Union[str, "os.PathLike[str]", "os.PathLike[bytes]"]
Buffer = Union[bytes, bytearray, memoryview]
class BinaryFile(Protocol):
    def read(self) -> bytes: ...
Source = Union[PathLike, Buffer, BinaryFile]
Ticks = Union[int, npt.ArrayLike]
Seconds = Union[float, npt.ArrayLike]

#: The structured dtypes of File's arrays, by array name.
dtypes: Dict[str, np.dtype[np.void]]
#: The library's event kinds, in its order, and each kind's fields.
EVENT_KINDS: Tuple[str, ...]
EVENT_FIELDS: Tuple[Tuple[str, Tuple[str, ...]], ...]
#: The named tuple type of each kind, by name.
event_types: Dict[str, type]

class Text(NamedTuple):
    """One text event: track, tick, time (seconds), meta type 1..15 and the decoded text."""

    track: int
    tick: int
    time: float
    type: int
    text: str

class Error(Exception):
    """A file the library could not read (or write) to its end."""

    message: str
    filename: Optional[str]
    track: Optional[int]
    tick: Optional[int]
    result: Any
    def __init__(
        self,
        message: str,
        filename: Optional[str] = ...,
        track: Optional[int] = ...,
        tick: Optional[int] = ...,
        result: Any = ...,
    ) -> None: ...

class WriteWarning(UserWarning):
    """A warning of the library's writer about the data it was given."""

class File:
    """A Standard MIDI File as read by read()."""

    path: Optional[str]
    format: int
    division: int
    tracks: int
    duration: float
    track_ends: npt.NDArray[np.uint32]
    warnings: List[str]
    notes: npt.NDArray[np.void]
    controls: npt.NDArray[np.void]
    programs: npt.NDArray[np.void]
    pitchbends: npt.NDArray[np.void]
    tempos: npt.NDArray[np.void]
    time_signatures: npt.NDArray[np.void]
    key_signatures: npt.NDArray[np.void]
    texts: List[Text]
    def __init__(
        self,
        path: Optional[str] = ...,
        format: int = ...,
        division: int = ...,
        tracks: int = ...,
        duration: float = ...,
        track_ends: Optional[npt.ArrayLike] = ...,
        warnings: Iterable[str] = ...,
        texts: Iterable[Text] = ...,
        **arrays: npt.NDArray[np.void],
    ) -> None: ...
    def tick_to_time(self, ticks: Ticks, track: int = ...) -> Any:
        """The seconds of ticks by this file's tempo map (a float for an int, else a float64 array)."""
    def time_to_tick(self, seconds: Seconds, track: int = ..., nearest: bool = ...) -> Any:
        """The ticks of times in seconds by this file's tempo map (an int for a float, else a uint32 array)."""
    def frame(self, name: str = ...) -> Any:
        """One array or the texts as a pandas DataFrame."""

class Events:
    """The events of a file as named tuples, read a batch ahead on the library's own thread."""

    path: Optional[str]
    def __init__(self, source: Source, merged: bool = ..., kinds: Optional[Union[str, Iterable[str]]] = ...) -> None: ...
    def __iter__(self) -> Iterator[Tuple[Any, ...]]: ...
    @property
    def warnings(self) -> List[str]: ...
    def close(self) -> None: ...
    def __enter__(self) -> "Events": ...
    def __exit__(self, *exc: object) -> bool: ...

Table = Any  # a structured array, a dict of arrays or a DataFrame, indexed by field name

def read(source: Source) -> File:
    """The notes, events and figures of a MIDI file."""

def events(source: Source, merged: bool = ..., kinds: Optional[Union[str, Iterable[str]]] = ...) -> Events:
    """A stream of the file's events as named tuples."""

@overload
def write(
    target: None,
    file: Optional[File] = ...,
    *,
    format: Optional[int] = ...,
    division: Optional[int] = ...,
    tracks: Optional[int] = ...,
    notes: Optional[Table] = ...,
    controls: Optional[Table] = ...,
    programs: Optional[Table] = ...,
    pitchbends: Optional[Table] = ...,
    tempos: Optional[Table] = ...,
    time_signatures: Optional[Table] = ...,
    key_signatures: Optional[Table] = ...,
    texts: Optional[Iterable[Union[Text, Sequence[Any]]]] = ...,
    track_ends: Optional[npt.ArrayLike] = ...,
) -> bytes: ...
@overload
def write(
    target: PathLike,
    file: Optional[File] = ...,
    *,
    format: Optional[int] = ...,
    division: Optional[int] = ...,
    tracks: Optional[int] = ...,
    notes: Optional[Table] = ...,
    controls: Optional[Table] = ...,
    programs: Optional[Table] = ...,
    pitchbends: Optional[Table] = ...,
    tempos: Optional[Table] = ...,
    time_signatures: Optional[Table] = ...,
    key_signatures: Optional[Table] = ...,
    texts: Optional[Iterable[Union[Text, Sequence[Any]]]] = ...,
    track_ends: Optional[npt.ArrayLike] = ...,
) -> PathLike: ...
def summary(source: Source) -> Dict[str, Any]:
    """What smfdump --info shows of a file, as a dict."""

def scan_file(path: Source, what: Literal["summary", "notes"] = ...) -> Dict[str, Any]:
    """One file's result as scan() gives it, never raising for the file."""

def ticks_to_times(
    ticks: Ticks, division: int = ..., tempos: Optional[Table] = ..., format: int = ..., track: int = ...
) -> Any:
    """The seconds of ticks by the tempo map of division and tempos."""

def times_to_ticks(
    seconds: Seconds,
    division: int = ...,
    tempos: Optional[Table] = ...,
    format: int = ...,
    track: int = ...,
    nearest: bool = ...,
) -> Any:
    """The ticks of times in seconds by the tempo map of division and tempos."""

def note_name(key: Ticks) -> Any:
    """The library's name of a key, or an array of names."""

def drum_name(key: Ticks) -> Any:
    """The General MIDI percussion name of a key, or an array of names."""

def instrument_name(program: Ticks, channel: int = ...) -> Any:
    """The library's General MIDI name of a program, or an array of names."""

def scan(
    paths: Union[Iterable[Source], PathLike],
    what: Literal["summary", "notes"] = ...,
    workers: Optional[int] = ...,
    progress: Optional[bool] = ...,
) -> List[Dict[str, Any]]:
    """scan_file for every path, in order, on every core."""
