#!/usr/bin/env python3
"""smfcopy --format 0 and --format 1 round trips, read back with mido: for a
format 1 file F, A = --format 0 of F and B = --format 1 of A; for a format 0
file F, B = --format 1 of F and A = --format 0 of B. In every one of F, A and
B each channel lists the same messages at the same times, in microseconds
from the tempo map of the file's own tempo events (formats 0 and 1 share one
map across tracks), and the tempo changes fall at the same times. A is one
track; B's first track holds no channel message.

Files: the arguments (MIDI files or folders; format 2 files and files that
mido or a plain smfcopy refuse are passed over), and the converted examples
when --vexolan VEXOLAN EXAMPLES is given.
Exit status 77 (a skip for ctest) when mido is not installed.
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from midopeer import tempo_map  # noqa: E402


def listing(path):
    """(per channel: [(micros, message)] in time order, [(micros, tempo)], tracks)"""
    midi = mido.MidiFile(path, clip=True)
    micros = tempo_map(midi.tracks, midi.ticks_per_beat)
    channels = {}
    tempos = []
    timed = []
    for number, track in enumerate(midi.tracks):
        tick = 0
        for index, msg in enumerate(track):
            tick += msg.time
            timed.append((tick, number, index, msg))
    # The merged order: by tick, then track, then place in the track.
    timed.sort(key=lambda t: t[:3])
    for tick, _, _, msg in timed:
        if msg.type == "set_tempo":
            tempos.append((micros(tick), msg.tempo))
        elif not msg.is_meta and hasattr(msg, "channel"):
            if msg.type == "note_off" and msg.velocity == 0:
                msg = mido.Message("note_on", channel=msg.channel, note=msg.note, velocity=0)
            channels.setdefault(msg.channel, []).append((micros(tick), str(msg.copy(time=0))))
    return channels, tempos, midi


def convert(smfcopy, source, format, out):
    run = subprocess.run([smfcopy, "--format", str(format), source, out], capture_output=True, check=False)
    if run.returncode != 0:
        raise RuntimeError(f"--format {format} of {source}: exit {run.returncode}: {run.stderr.decode()[:300]}")


PASSED_OVER = "passed over"


def check(smfcopy, path, scratch):
    try:
        original = mido.MidiFile(path, clip=True)
    except Exception:
        return PASSED_OVER
    if original.type == 2:
        return PASSED_OVER
    plain = subprocess.run([smfcopy, path, os.path.join(scratch, "copy.mid")], capture_output=True, check=False)
    if plain.returncode != 0:
        return PASSED_OVER  # a faulty file: --format refuses it as the copy does
    a = os.path.join(scratch, "a.mid")
    b = os.path.join(scratch, "b.mid")
    try:
        if original.type == 1:
            convert(smfcopy, path, 0, a)
            convert(smfcopy, a, 1, b)
        else:
            convert(smfcopy, path, 1, b)
            convert(smfcopy, b, 0, a)
    except RuntimeError as e:
        return str(e)
    reference = listing(path)
    for name, converted in (("format 0", a), ("format 1", b)):
        channels, tempos, midi = listing(converted)
        if channels != reference[0]:
            for channel in sorted(set(channels) | set(reference[0])):
                got, want = channels.get(channel, []), reference[0].get(channel, [])
                if got != want:
                    first = next((i for i, (x, y) in enumerate(zip(got, want)) if x != y), min(len(got), len(want)))
                    return (f"{name}: channel {channel + 1}: {len(got)} messages, {len(want)} in the original; "
                            f"first difference at {first}: {got[first:first + 1]} for {want[first:first + 1]}")
        if tempos != reference[1]:
            return f"{name}: tempo changes {tempos[:3]}... for {reference[1][:3]}..."
        if name == "format 0" and (midi.type != 0 or len(midi.tracks) != 1):
            return f"{name}: type {midi.type} with {len(midi.tracks)} tracks"
        if name == "format 1" and any(not m.is_meta and hasattr(m, "channel") for m in midi.tracks[0]):
            return f"{name}: a channel message in the conductor track"
    return None


def inputs(paths):
    for path in paths:
        if os.path.isdir(path):
            for root, _, files in os.walk(path):
                for name in sorted(files):
                    if name.lower().endswith((".mid", ".midi", ".kar")):
                        yield os.path.join(root, name)
        else:
            yield path


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    smfcopy = args.pop(0)
    vexolan = examples = None
    if len(args) >= 3 and args[0] == "--vexolan":
        vexolan, examples = args[1], args[2]
        args = args[3:]
    failures = checked = passed = 0
    with tempfile.TemporaryDirectory() as scratch:
        files = list(inputs(args))
        if vexolan:
            for name in sorted(os.listdir(examples)):
                if name.endswith(".wav"):
                    out = os.path.join(scratch, name[:-4] + ".mid")
                    subprocess.run([vexolan, os.path.join(examples, name), out], capture_output=True, check=True)
                    files.append(out)
        for path in files:
            problem = check(smfcopy, path, scratch)
            if problem == PASSED_OVER:
                passed += 1
                continue
            checked += 1
            if problem:
                failures += 1
                if failures <= 20:
                    print(f"{path}: {problem}")
    print(f"{checked} files converted both ways, {failures} failures; {passed} passed over (format 2, or faulty)")
    if checked == 0:
        print("no files found: skipped")
        return 77
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
