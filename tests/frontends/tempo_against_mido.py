#!/usr/bin/env python3
"""Every event's time in `smfdump --json` (plain and merged) against the
times that mido gives the same file, within 1 ms.

mido walks the tracks merged in time order and times each message by the
tempo events of every track; its running sum of seconds at each tick is the
independent reference here. Files: the arguments (MIDI files), plus the
converted examples when a vexolan binary is given with --vexolan.

Exit status 77 (a skip for ctest) when mido is not installed.
"""
import json
import os
import subprocess
import sys
import tempfile

try:
    import mido
except ImportError:
    print("mido is not installed: skipped")
    sys.exit(77)


def mido_times(path):
    """tick -> seconds from mido's merged walk (format 0 and 1 files)."""
    midi = mido.MidiFile(path, clip=True)
    times = {0: 0.0}
    tick = 0
    seconds = 0.0
    tempo = 500000
    for msg in mido.merge_tracks(midi.tracks):
        if msg.time:
            seconds += mido.tick2second(msg.time, midi.ticks_per_beat, tempo)
            tick += msg.time
        times.setdefault(tick, seconds)
        if msg.type == "set_tempo":
            tempo = msg.tempo
    return times


def check(smfdump, path):
    times = mido_times(path)
    failures = 0
    checked = 0
    for mode in ([], ["--merged"]):
        out = subprocess.run([smfdump, "--json", *mode, path], capture_output=True, check=False)
        if out.returncode != 0:
            print(f"{path}: smfdump {' '.join(mode)} exit {out.returncode}: {out.stderr.decode()[:200]}")
            return 1
        for line in out.stdout.splitlines():
            event = json.loads(line)
            if "tick" not in event or event["tick"] not in times:
                continue
            expected = times[event["tick"]] * 1000.0
            checked += 1
            if abs(event["ms"] - expected) > 1.0:
                failures += 1
                if failures <= 5:
                    print(f"{path} {mode}: track {event['track']} tick {event['tick']}: "
                          f"{event['ms']} ms, mido {expected:.3f} ms")
    print(f"{path}: {checked} event times checked, {failures} off")
    return 1 if failures else 0


def main():
    args = sys.argv[1:]
    smfdump = args.pop(0)
    files = []
    if args[:1] == ["--vexolan"]:
        vexolan = args[1]
        examples = args[2]
        args = args[3:]
        work = tempfile.mkdtemp()
        for name in sorted(os.listdir(examples)):
            if name.endswith(".wav"):
                target = os.path.join(work, name[:-4] + ".mid")
                subprocess.run([vexolan, os.path.join(examples, name), target], check=True,
                               capture_output=True)
                files.append(target)
    files += [f for f in args if os.path.exists(f)]
    status = 0
    for f in files:
        status |= check(smfdump, f)
    sys.exit(status)


if __name__ == "__main__":
    main()
