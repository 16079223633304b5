"""An independent reading of a file through mido's messages: the notes
paired by the same rules as the library's (per track, channel and key; a
key struck again ends the note before; notes sounding at a track's end end
there), the tempos and the programs, each timed by a tempo map built from
mido's set_tempo messages (formats 0 and 1: one map from all tracks; format
2: each track its own), in whole microseconds rounded down."""

import mido


def _micros_function(changes, division):
    """tick -> microseconds from [(tick, tempo)] in file order."""
    changes = sorted(changes, key=lambda c: c[0])  # stable: equal ticks keep their order
    points = [(0, 500000, 0)]  # tick, tempo, units (microseconds × division)
    for tick, tempo in changes:
        last = points[-1]
        if tick == last[0]:
            points[-1] = (tick, tempo, last[2])
        else:
            points.append((tick, tempo, last[2] + (tick - last[0]) * last[1]))

    def micros(tick):
        for start, tempo, units in reversed(points):
            if start <= tick:
                return (units + (tick - start) * tempo) // division
        return 0

    return micros


def tempo_map(tracks, division):
    """tick -> microseconds from the set_tempo messages of the mido tracks
    given (all of a format 0 or 1 file, or one sequence of format 2)."""
    changes = []
    for track in tracks:
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.type == "set_tempo":
                changes.append((tick, msg.tempo))
    return _micros_function(changes, division)


class MidoFile:
    """notes, tempos and programs of a file as lists of tuples, ordered as
    notaflux orders its arrays."""

    def __init__(self, path):
        midi = mido.MidiFile(path, clip=True)
        self.format = midi.type
        self.division = midi.ticks_per_beat
        tracks = []
        for track in midi.tracks:
            tick = 0
            messages = []
            for msg in track:
                tick += msg.time
                messages.append((tick, msg))
            tracks.append(messages)
        tempo_changes = [[(tick, m.tempo) for tick, m in messages if m.type == "set_tempo"] for messages in tracks]
        if self.format == 2:
            maps = [_micros_function(c, self.division) for c in tempo_changes]
        else:
            shared = _micros_function([c for changes in tempo_changes for c in changes], self.division)
            maps = [shared] * len(tracks)

        notes, tempos, programs = [], [], []
        for number, messages in enumerate(tracks, 1):
            micros = maps[number - 1]
            sounding = {}
            last = 0
            for tick, msg in messages:
                last = tick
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
                elif msg.type == "set_tempo":
                    tempos.append((number, msg.tempo, tick, micros(tick)))
                elif msg.type == "program_change":
                    programs.append((number, msg.channel, msg.program, tick, micros(tick)))
            for key in sorted(sounding):
                notes.append((number, *key, sounding[key][1], sounding[key][0], last))
        self.notes = sorted(
            (t, c, k, v, s, e, maps[t - 1](s), maps[t - 1](e)) for t, c, k, v, s, e in notes
        )
        self.notes.sort(key=lambda n: (n[6], n[0], n[4], n[1], n[2], n[5], n[3]))
        # by time, track and tick, and in file order within those
        self.tempos = sorted(tempos, key=lambda e: (e[-1], e[0], e[-2]))
        self.programs = sorted(programs, key=lambda e: (e[-1], e[0], e[-2]))
