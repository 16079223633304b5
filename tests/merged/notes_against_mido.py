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
    import mido  # noqa: F401  (midopeer reads through it)
except ImportError:
    print("mido is not installed: skipped")
    sys.exit(77)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import midopeer  # noqa: E402  (the shared reading through mido)


def mido_notes(path):
    return sorted(midopeer.MidoFile(path).notes)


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
