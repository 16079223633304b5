#!/usr/bin/env python3
"""The library's notes (notesdump) against a pairing of mido's messages:
the same rules (per track, channel and key; a re-struck key ends the note
before; notes sounding at a track's end end there), times from mido's
merged tempo map, within 1 µs.

usage: notes_against_mido.py NOTESDUMP [--vexolan VEXOLAN EXAMPLES] FILE...
Exit status 77 when mido is missing.
"""
import os
import subprocess
import sys
import tempfile

try:
    import mido
except ImportError:
    print("mido is not installed: skipped")
    sys.exit(77)


def tempo_map(midi):
    """A function tick -> microseconds from every track's tempo events."""
    changes = []
    for track in midi.tracks:
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.type == "set_tempo":
                changes.append((tick, msg.tempo))
    changes.sort(key=lambda c: c[0])  # stable: equal ticks keep track order
    points = [(0, 500000, 0)]  # tick, tempo, units (µs × division)
    for tick, tempo in changes:
        last = points[-1]
        if tick == last[0]:
            points[-1] = (tick, tempo, last[2])
        else:
            points.append((tick, tempo, last[2] + (tick - last[0]) * last[1]))
    division = midi.ticks_per_beat

    def micros(tick):
        for start, tempo, units in reversed(points):
            if start <= tick:
                return (units + (tick - start) * tempo) // division
        return 0

    return micros


def mido_notes(path):
    midi = mido.MidiFile(path, clip=True)
    micros = tempo_map(midi)
    notes = []
    for number, track in enumerate(midi.tracks, 1):
        tick = 0
        sounding = {}
        for msg in track:
            tick += msg.time
            if msg.type == "note_on" and msg.velocity > 0:
                key = (msg.channel, msg.note)
                if key in sounding:
                    notes.append((number, *key, sounding[key][1], sounding[key][0], tick))
                sounding[key] = (tick, msg.velocity)
            elif msg.type in ("note_off", "note_on"):
                key = (msg.channel, msg.note)
                if key in sounding:
                    notes.append((number, *key, sounding[key][1], sounding[key][0], tick))
                    del sounding[key]
        for key in sorted(sounding):
            notes.append((number, *key, sounding[key][1], sounding[key][0], tick))
    return sorted((t, c, k, v, s, e, micros(s), micros(e)) for t, c, k, v, s, e in notes)


def main():
    args = sys.argv[1:]
    notesdump = args.pop(0)
    files = []
    if args[:1] == ["--vexolan"]:
        work = tempfile.mkdtemp()
        for name in sorted(os.listdir(args[2])):
            if name.endswith(".wav"):
                target = os.path.join(work, name[:-4] + ".mid")
                subprocess.run([args[1], os.path.join(args[2], name), target], check=True, capture_output=True)
                files.append(target)
        args = args[3:]
    files += args
    status = 0
    for path in files:
        out = subprocess.run([notesdump, path], capture_output=True, text=True, check=False)
        ours = sorted(tuple(int(x) for x in line.split()) for line in out.stdout.splitlines())
        theirs = mido_notes(path)
        same = ours == theirs
        print(f"{path}: {len(ours)} notes, mido {len(theirs)}: {'equal' if same else 'DIFFERENT'}")
        if not same:
            status = 1
            for a, b in zip(ours, theirs):
                if a != b:
                    print(f"  first difference: ours {a}, mido {b}")
                    break
    sys.exit(status)


if __name__ == "__main__":
    main()
