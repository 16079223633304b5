"""The named tuple of every event kind, made from the library's table of
kinds and value names (notaflux._notaflux.event_fields()).

Each event is a tuple of its kind's type: ``kind`` (the library's name,
``"noteon"``), ``track`` (1-based), ``tick`` (from the track's start, or
the file's for the merged walk), ``time`` (seconds from the tempo map),
then ``channel`` (0..15) for channel messages, the kind's values by the
library's names (``note``, ``velocity``, ``controller``, ``value``,
``tempo``, ...), ``text`` (decoded) for texts and ``data`` (bytes) for
the kinds that carry bytes.
"""

import collections

from . import _notaflux

#: Every kind's fields, in the library's order of kinds.
EVENT_FIELDS = tuple((kind, tuple(fields)) for kind, fields in _notaflux.event_fields())

#: The kinds by the library's names, in its order.
EVENT_KINDS = tuple(kind for kind, _ in EVENT_FIELDS)


def _make(kind, fields):
    cls = collections.namedtuple(kind, fields, module=__name__)
    cls.__doc__ = f"A {kind} event: {', '.join(fields)}."
    return cls


#: The named tuple type of each kind, by name.
event_types = {kind: _make(kind, fields) for kind, fields in EVENT_FIELDS}

# Each type is an attribute of this module, so that events pickle.
globals().update(event_types)

#: One text event of File.texts: its track, tick, time in seconds, meta
#: type (1 text, 2 copyright, 3 track name, 4 instrument, 5 lyric,
#: 6 marker, 7 cue point, 8..15 other texts) and its text, decoded as
#: UTF-8 when it is valid UTF-8 and as Latin-1 otherwise.
Text = collections.namedtuple("Text", ("track", "tick", "time", "type", "text"), module=__name__)
