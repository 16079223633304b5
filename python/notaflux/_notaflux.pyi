"""Type stubs of the extension module (used through the notaflux package)."""

from typing import Any, Dict, List, Optional, Tuple

import numpy as np

__version__: str
reader_version: str

def _setup(dtypes: Dict[str, np.dtype[np.void]], text: type, events: List[type]) -> None:
    """Hands the package's dtypes and named tuples over to the module."""

def event_fields() -> List[Tuple[str, Tuple[str, ...]]]:
    """[(kind, fields)] for every event kind in the library's order."""

def read(source: Any, is_path: bool) -> Dict[str, Any]:
    """A file's parts, with 'error' (None or (text, track, tick)), 'warnings' and 'complete'."""

def summary(source: Any, is_path: bool) -> Dict[str, Any]:
    """The library's summary of a file, with 'error', 'warnings' and 'complete'."""

def write(
    target: Optional[bytes],
    format: int,
    division: int,
    tracks: int,
    tables: Dict[str, Optional[Dict[str, Any]]],
    texts: List[Tuple[int, int, int, bytes]],
    track_ends: Any,
) -> Dict[str, Any]:
    """Writes a file from integer columns; {'data', 'error', 'warnings'}."""

def ticks_to_seconds(
    format: int, division: int, tempo_tracks: Any, tempo_ticks: Any, tempos: Any, ticks: Any, track: int
) -> np.ndarray:
    """The seconds of ticks (flat) by the tempo map of the tempo columns."""

def seconds_to_ticks(
    format: int, division: int, tempo_tracks: Any, tempo_ticks: Any, tempos: Any, seconds: Any, track: int,
    nearest: bool
) -> np.ndarray:
    """The ticks of times in seconds (flat) by the tempo map of the tempo columns."""

def note_names(keys: Any) -> List[str]:
    """The library's name of every key."""

def drum_names(keys: Any) -> List[str]:
    """The library's percussion name of every key."""

def instrument_names(programs: Any, channel: int) -> List[str]:
    """The library's instrument name of every program on channel."""

class EventStream:
    """The events of one file, read on a thread of the library's own a batch ahead."""

    def __init__(self, source: Any, is_path: bool, merged: bool, wanted: int) -> None: ...
    def next_batch(self) -> Optional[List[Tuple[Any, ...]]]:
        """The next events, or None at the end."""
    def close(self) -> None:
        """Ends the reading and waits for its thread."""
    @property
    def error(self) -> Optional[Tuple[str, int, int]]: ...
    @property
    def warnings(self) -> List[str]: ...
