#!/usr/bin/env python3
"""smfcopy --repair over faulty files, against mido's reading of each input:
every message that mido reads from the input (clipping data bytes to 127,
as the repair sets them to 0x7F) is in the repaired file, in the same track
at the same tick. A file is either repaired (status 0, a "repaired:" line
per kind of change) or refused with its reason (status 1, no output).

Left out of the comparison: the end of track, since a repair may move it
behind events that followed it; MIDI time code quarter frames (F1), which
have no place in a file and are dropped with the other undefined status
bytes; and the tracks from the first one whose length reaches into the next
track chunk (reported as such), which mido reads on through that chunk's
header as if it were events. A note-off of velocity 0 counts as a note-on
of velocity 0, which the copy writes for it after a note-on.

Usage: repair_against_mido.py SMFCOPY FILE-OR-FOLDER...
Exit status 77 (a skip for ctest) when mido is not installed.
"""
import collections
import os
import re
import subprocess
import sys
import tempfile

try:
    import mido
except ImportError:
    print("mido is not installed: skipped")
    sys.exit(77)


def messages(midi):
    """Per track, a multiset of (tick, message) without the end of track."""
    tracks = []
    for track in midi.tracks:
        tick = 0
        seen = collections.Counter()
        for msg in track:
            tick += msg.time
            if msg.type in ("end_of_track", "quarter_frame"):
                continue
            if msg.type == "note_off" and msg.velocity == 0:
                msg = mido.Message("note_on", channel=msg.channel, note=msg.note, velocity=0)
            seen[(tick, str(msg.copy(time=0)))] += 1
        tracks.append(seen)
    return tracks


def inputs(paths):
    for path in paths:
        if os.path.isdir(path):
            for root, _, files in os.walk(path):
                for name in sorted(files):
                    if name.lower().endswith((".mid", ".midi", ".kar")):
                        yield os.path.join(root, name)
        elif os.path.exists(path):
            yield path
        else:
            # a clone without the shared corpus: said, and skipped below
            # when nothing else is left
            print(f"{path}: not there, left out")


def check(smfcopy, path, out):
    if os.path.exists(out):
        os.unlink(out)
    run = subprocess.run([smfcopy, "--repair", path, out], capture_output=True, check=False)
    err = run.stderr.decode(errors="replace")
    if run.returncode == 1 and "not repaired: " in err:
        if os.path.exists(out):
            return f"refused, yet {out} was written"
        return None
    if run.returncode != 0:
        return f"exit {run.returncode}: {err[:300]}"
    try:
        before = messages(mido.MidiFile(path, clip=True))
    except Exception:  # mido reads nothing of it: nothing to keep
        return None
    try:
        after = messages(mido.MidiFile(out, clip=True))
    except Exception as e:
        return f"mido cannot read the repaired file: {e}"
    reframed = re.search(r"track lengths reaching into the next track chunk.*\(first in track (\d+)", err)
    if reframed:
        before = before[: int(reframed.group(1)) - 1]
    for number, track in enumerate(before, 1):
        if number > len(after):
            return f"track {number} is lost"
        missing = track - after[number - 1]
        if missing:
            (tick, msg), _ = sorted(missing.items())[0]
            return f"track {number}: {sum(missing.values())} messages lost, first {msg} at tick {tick}"
    return None


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    smfcopy = sys.argv[1]
    failures = 0
    checked = 0
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "out.mid")
        for path in inputs(sys.argv[2:]):
            checked += 1
            problem = check(smfcopy, path, out)
            if problem:
                failures += 1
                if failures <= 20:
                    print(f"{path}: {problem}")
    print(f"{checked} files repaired or refused, {failures} failures")
    if checked == 0:
        print("no files found: skipped")
        return 77
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
