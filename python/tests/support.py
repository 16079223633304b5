"""Helpers of the Python tests."""

import numpy as np


def smf(*pieces):
    """The bytes of hex pieces, written one field to a piece with a comment."""
    return bytes.fromhex("".join(pieces))


def header(format, ntracks, division):
    """An MThd chunk: format, track count and division as 16-bit fields."""
    return smf("4D 54 68 64", "00 00 00 06") + bytes(
        [format >> 8, format & 255, ntracks >> 8, ntracks & 255, (division >> 8) & 255, division & 255]
    )


def track(*events):
    """An MTrk chunk around the events' hex pieces, its length counted."""
    body = smf(*events)
    return smf("4D 54 72 6B") + len(body).to_bytes(4, "big") + body


def rows(array):
    """The records of a structured array as tuples of Python values."""
    return [tuple(r.item() if isinstance(r, np.generic) else r for r in row) for row in array.tolist()]
