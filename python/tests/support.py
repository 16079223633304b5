"""Helpers of the Python tests."""

import subprocess
import sys

import numpy as np
import pytest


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


def child_python(script, *args, **popen):
    """A child interpreter like this one (same environment) running script:
    for what could hang, so that a hang fails the test instead of stopping
    the suite (see finished)."""
    return subprocess.Popen([sys.executable, "-c", script, *map(str, args)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, **popen)


def finished(child, timeout=60):
    """(status, stdout, stderr) of a child_python, or a failure naming what
    it printed when it has not ended within timeout seconds."""
    try:
        out, err = child.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        child.kill()
        out, err = child.communicate()
        pytest.fail(f"the child hung ({timeout} s); it printed {out!r} and {err!r}")
    return child.returncode, out, err
