#!/usr/bin/env python3
"""Round trips through vexolan-encode and vexolan, read by mido alone.

For every file F: vexolan-encode F x.wav, vexolan x.wav G.mid; then F and G
are read with mido (not the library) and compared:
- every note of G is a note of F with its channel, key and velocity, that
  starts and ends within one tick of the recording (651.04 µs, or 1302.08 µs
  at 22050 Hz) of its time in F; a note sounding when the recording filled
  up may end sooner;
- the notes of F that G lacks are exactly those the summary counts as left
  out (fourth held notes, notes on a key another track held, notes after
  the recording is full, notes with values beyond 7 bits);
- per channel, G's programs, controllers and pitch bends after the set-up
  block are F's, in order and each within one tick, up to what the summary
  counts as after the recording is full;
- the summary's counts of sysex, meta events, aftertouch, polyphonic
  aftertouch and system messages are F's, and its carried counts are G's.

With --spread, every file is encoded with --spread as well, and G's notes
on the channels the summary lists as taken for a full one count as notes
of that one; besides:
- no note is lost where a free channel is left: notes left out for want of
  one only when G uses every channel, and fourth held notes (those never
  spread) only on the percussion channel;
- from its first note on, a channel taken for another is in the same state
  as that one (program, every controller's last value, bend) at the end of
  every tick of G, and begins with the same set-up.

Notes are paired per track, channel and key; a re-struck key ends the note
before; a note sounding at the end of its track ends there. Times come from
the tempo events: formats 0 and 1 share one map, and the sequences of a
format 2 file follow one another, each with its own map.

usage: encode_against_mido.py VEXOLAN_ENCODE VEXOLAN [--examples DIR]
           [--sample N] [--spread] FILE...
--examples DIR converts DIR/*.wav with vexolan first and takes the results
as files; --sample N takes every Nth of the FILEs after sorting (the first
always). Each file is encoded in one of the recording formats in turn.
Exit status 77 when mido is missing.
"""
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from midopeer import tempo_map  # noqa: E402  (the shared reading through mido)

FORMATS = [[], ["--bits", "8", "--channels", "1"], ["--rate", "22050", "--bits", "8", "--channels", "2"],
           ["--rate", "8000", "--bits", "16", "--channels", "1"]]

LEFTOUT = {
    "sysex", "meta events", "system messages", "aftertouch", "polyphonic aftertouch", "fourth held notes",
    "fourth held notes with no free channel left",
    "notes on a key held by another track", "note-offs of no sounding note", "note-off velocities",
    "events with values beyond 7 bits", "notes after the recording is full", "notes cut short when it is full",
    "other events after it is full"
}

SYSTEM = {"songpos", "song_select", "tune_request", "clock", "start", "continue", "stop", "active_sensing", "reset"}


def sequences(midi):
    """(track number, absolute tick, message, start µs of its sequence, micros function) for every message,
    the sequences' ends, and the file's end in µs."""
    division = midi.ticks_per_beat

    events = []
    end = 0
    if midi.type == 2:
        offset = 0
        for number, track in enumerate(midi.tracks, 1):
            micros = tempo_map([track], division)
            tick = 0
            for msg in track:
                tick += msg.time
                events.append((number, tick, msg, offset, micros))
            offset += micros(tick)
        end = offset
    else:
        micros = tempo_map(midi.tracks, division)
        for number, track in enumerate(midi.tracks, 1):
            tick = 0
            for msg in track:
                tick += msg.time
                events.append((number, tick, msg, 0, micros))
                end = max(end, micros(tick))
    return events, end


def notes_of(events):
    """(channel, key, velocity, start µs, end µs) of every note."""
    notes = []
    sounding = {}
    last = {}
    for number, tick, msg, offset, micros in events:
        t = offset + micros(tick)
        last[number] = t
        if msg.type == "note_on" and msg.velocity > 0:
            key = (number, msg.channel, msg.note)
            if key in sounding:
                notes.append((msg.channel, msg.note, sounding[key][1], sounding[key][0], t))
            sounding[key] = (t, msg.velocity)
        elif msg.type in ("note_off", "note_on"):
            key = (number, msg.channel, msg.note)
            if key in sounding:
                notes.append((msg.channel, msg.note, sounding[key][1], sounding[key][0], t))
                del sounding[key]
        elif msg.type == "end_of_track":
            for key in sorted(k for k in sounding if k[0] == number):
                notes.append((key[1], key[2], sounding[key][1], sounding[key][0], t))
                del sounding[key]
    for key in sorted(sounding):
        notes.append((key[1], key[2], sounding[key][1], sounding[key][0], last[key[0]]))
    return notes


def values_of(events, skip=0):
    """Per channel, (µs, kind, number, value) of programs, controllers and pitch bends in time order;
    the first skip channel messages are left out."""
    merged = sorted(((offset, tick, i, offset + micros(tick), msg) for i, (_, tick, msg, offset, micros) in
                     enumerate(events)))
    out = {}
    for _, _, _, t, msg in merged:
        if msg.type not in ("program_change", "control_change", "pitchwheel"):
            continue
        if skip > 0:
            skip -= 1
            continue
        if msg.type == "program_change":
            item = (t, "program", msg.program, 0)
        elif msg.type == "control_change":
            item = (t, "control", msg.control, msg.value)
        else:
            item = (t, "bend", 0, msg.pitch + 8192)
        out.setdefault(msg.channel, []).append(item)
    return out


PERCUSSION = 9


def parse_spread(text):
    """The spread line: (notes spread, {taken channel: its source}, 0-based), or None when there is none."""
    for line in text.splitlines():
        if line.endswith(": spread: nothing"):
            return 0, {}
        m = re.search(r": spread: notes (\d+) onto free channels \((.*)\), copied controllers, programs and "
                      r"pitch bends \d+$", line)
        if m:
            sources = {}
            for item in m.group(2).split(", "):
                words = item.split(" ")
                assert words[0] == "channel" and words[2] == "to", item
                for taken in words[3:]:
                    sources[int(taken) - 1] = int(words[1]) - 1
            return int(m.group(1)), sources
    return None


def state_problems(g_midi, sources, setup):
    """Where a channel taken for another is not in that one's state at the end of a tick of G, from its
    first note on; or did not begin with its set-up."""
    problems = []
    state = {ch: {} for ch in range(16)}
    since = {}  # taken channel: the tick of its first note
    values = 0
    tick = 0

    def compare(at):
        for t, s in sources.items():
            if t in since and since[t] <= at and state[t] != state[s]:
                problems.append(f"channel {t} at tick {at}: {sorted(state[t].items(), key=str)}, "
                                f"channel {s} (its source): {sorted(state[s].items(), key=str)}")
                since.pop(t)  # once a channel

    for msg in g_midi.tracks[0]:
        if msg.time > 0:
            compare(tick)
            tick += msg.time
        if msg.type == "program_change":
            state[msg.channel]["program"] = msg.program
        elif msg.type == "control_change":
            state[msg.channel][msg.control] = msg.value
        elif msg.type == "pitchwheel":
            state[msg.channel]["bend"] = msg.pitch
        elif msg.type == "note_on" and msg.channel in sources and msg.channel not in since:
            since[msg.channel] = tick
        if msg.type in ("program_change", "control_change", "pitchwheel"):
            values += 1
            if values == setup:
                for t, s in sources.items():
                    if state[t] != state[s]:
                        problems.append(f"channel {t} does not begin as channel {s} does")
    compare(tick)
    return problems


def parse_summary(text):
    counts = {}
    carried = {}
    full = False
    for line in text.splitlines():
        m = re.search(r": carried: notes (\d+), controllers (\d+), programs (\d+), pitch bends (\d+);", line)
        if m:
            carried = dict(zip(("notes", "controllers", "programs", "pitchbends"), map(int, m.groups())))
        m = re.search(r": left out: (.*)$", line)
        if m and m.group(1) != "nothing":
            for item in m.group(1).split(", "):
                name, n = item.rsplit(" ", 1)
                assert name in LEFTOUT, name
                counts[name] = int(n)
        if "the recording is full" in line:
            full = True
    return carried, counts, full


def check(encode, vexolan, path, options, work, spread):
    problems = []
    wav = os.path.join(work, "x.wav")
    back = os.path.join(work, "g.mid")
    run = subprocess.run([encode] + options + (["--spread"] if spread else []) + [path, wav], capture_output=True,
                         text=True)
    if run.returncode != 0:
        return [f"vexolan-encode failed: {run.stderr.strip()}"]
    subprocess.run([vexolan, wav, back], capture_output=True, check=True)
    carried, left, full = parse_summary(run.stderr)
    spreadline = parse_spread(run.stderr)
    if spread and spreadline is None:
        return ["the summary has no spread line"]
    spreadnotes, sources = spreadline if spread else (0, {})
    tick = 1302.084 if "22050" in options else 651.042

    source = mido.MidiFile(path, clip=True)
    f_events, f_end = sequences(source)
    g_midi = mido.MidiFile(back)
    g_events, g_end = sequences(g_midi)
    mono = "--channels" in options and options[options.index("--channels") + 1] == "1"

    f_notes = sorted(n for n in notes_of(f_events) if n[1] < 128 and n[2] < 128)
    g_notes = sorted(notes_of(g_events))
    if len(g_notes) != carried.get("notes"):
        problems.append(f"{len(g_notes)} notes in G, summary says {carried.get('notes')}")
    # a note on a channel taken for another is a note of that one
    on_taken = sum(1 for g in g_notes if g[0] in sources)
    if on_taken != spreadnotes:
        problems.append(f"{on_taken} notes on channels taken for others in G, summary says {spreadnotes} spread")
    g_notes = sorted((sources.get(g[0], g[0]),) + g[1:] for g in g_notes)
    # match each G note to an F note of the same channel, key and velocity
    pool = {}
    for n in f_notes:
        pool.setdefault(n[:3], []).append(n)
    cut = 0
    for g in g_notes:
        candidates = pool.get(g[:3], [])
        found = None
        for i, f in enumerate(candidates):
            if abs(f[3] - g[3]) <= tick and (abs(f[4] - g[4]) <= tick or (full and g[4] < f[4])):
                found = i
                break
        if found is None:
            problems.append(f"note {g} of G is not in F")
            continue
        f = candidates.pop(found)
        if abs(f[4] - g[4]) > tick:
            cut += 1
    missing = sum(len(v) for v in pool.values())
    expected = sum(left.get(k, 0) for k in ("fourth held notes", "fourth held notes with no free channel left",
                                             "notes on a key held by another track",
                                             "notes after the recording is full"))
    if missing != expected:
        problems.append(f"{missing} notes of F not in G, summary counts {expected}")
    if spread:
        drums = sum(len(v) for k, v in pool.items() if k[0] == PERCUSSION)
        if left.get("fourth held notes", 0) > drums:
            problems.append(f"{left['fourth held notes']} fourth held notes not spread, {drums} drum notes missing")
        used = {msg.channel for _, _, msg, _, _ in f_events if not msg.is_meta and hasattr(msg, "channel")}
        free = set(range(16)) - used - set(sources) - {PERCUSSION}
        if left.get("fourth held notes with no free channel left", 0) > 0 and free:
            problems.append(f"notes left out for want of a free channel, and channels {sorted(free)} free")
        if sources and (set(sources) & used or PERCUSSION in sources):
            problems.append(f"channels {sorted(sources)} taken, of which F uses or drums are some")
    if cut > left.get("notes cut short when it is full", 0):
        problems.append(f"{cut} notes cut short, summary counts {left.get('notes cut short when it is full', 0)}")

    setup = 63 if mono else 79
    f_values = values_of(f_events)
    g_values = values_of(g_events, skip=setup)
    short = 0
    if spread:
        problems += state_problems(g_midi, sources, setup)[:5]
    for channel in (set(f_values) | set(g_values)) - set(sources):
        fv = [v for v in f_values.get(channel, []) if v[2] < 128 and v[3] < (16384 if v[1] == "bend" else 128)]
        gv = g_values.get(channel, [])
        if len(gv) > len(fv):
            problems.append(f"channel {channel}: {len(gv)} values in G, {len(fv)} in F")
            continue
        for a, b in zip(fv, gv):
            if a[1:] != b[1:] or abs(a[0] - b[0]) > tick:
                problems.append(f"channel {channel}: G has {b}, F {a}")
                break
        short += len(fv) - len(gv)
    if short != left.get("other events after it is full", 0):
        problems.append(f"{short} values of F not in G, summary counts {left.get('other events after it is full', 0)}")

    kinds = {"sysex": 0, "meta events": 0, "aftertouch": 0, "polyphonic aftertouch": 0, "system messages": 0}
    for _, _, msg, _, _ in f_events:
        if msg.type == "sysex":
            kinds["sysex"] += 1
        elif msg.is_meta and msg.type not in ("set_tempo", "end_of_track"):
            kinds["meta events"] += 1
        elif msg.type == "aftertouch":
            kinds["aftertouch"] += 1
        elif msg.type == "polytouch":
            kinds["polyphonic aftertouch"] += 1
        elif msg.type in SYSTEM:
            kinds["system messages"] += 1
    for name, n in kinds.items():
        if left.get(name, 0) != n:
            problems.append(f"F has {n} {name}, summary counts {left.get(name, 0)}")
    if not full and abs(g_end - f_end) > tick:
        problems.append(f"G ends at {g_end} µs, F at {f_end} µs")
    return problems


def main():
    args = sys.argv[1:]
    encode, vexolan = args[0], args[1]
    args = args[2:]
    files = []
    scratch = tempfile.TemporaryDirectory()
    work = scratch.name
    sample = 1
    spread = False
    while args and args[0].startswith("--"):
        if args[0] == "--spread":
            spread = True
            args = args[1:]
            continue
        if args[0] == "--examples":
            for name in sorted(os.listdir(args[1])):
                if name.endswith(".wav"):
                    target = os.path.join(work, name[:-4] + ".mid")
                    subprocess.run([vexolan, os.path.join(args[1], name), target], check=True, capture_output=True)
                    files.append(target)
        elif args[0] == "--sample":
            sample = int(args[1])
        args = args[2:]
    files += sorted(args)[::sample]
    status = 0
    for i, path in enumerate(files):
        options = FORMATS[i % len(FORMATS)]
        problems = check(encode, vexolan, path, options, work, spread)
        print(f"{path} {' '.join(options)}: {'agrees' if not problems else 'DIFFERS'}")
        for p in problems[:5]:
            print(f"  {p}")
        if problems:
            status = 1
    scratch.cleanup()
    sys.exit(status)


if __name__ == "__main__":
    main()
