#!/usr/bin/env python3
"""Writes the fuzz seeds into fuzz/seeds/: small MIDI files with every event
kind, running status, the system-exclusive forms, the meta types, large
pauses, events too large for a 1024-byte window, and files cut short or
broken at each place the reader checks.

The first four bytes of a fuzz input, taken against "MThd", choose the
reader's options and stream (fuzzinput.h). The seeds named with a prefix
choose some; they are still MIDI files, with four bytes of leading data.
The converter's target takes WAVE recordings: its seeds in
fuzz/converter_seeds/ are the two examples' headers with the start of
their samples, cut at a few lengths, and variants of the header fields
that the conversion reads.
Run it again after changing it: python3 fuzz/make_seeds.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, "seeds")
CONVERTER_SEEDS = os.path.join(HERE, "converter_seeds")
EXAMPLES = os.path.join(HERE, "..", "examples")


def varlen(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def header(fmt, ntracks, division, extra=b""):
    body = struct.pack(">hhh", fmt, ntracks, division) + extra
    return b"MThd" + struct.pack(">I", len(body)) + body


def track(events, stated=None):
    return b"MTrk" + struct.pack(">I", len(events) if stated is None else stated) + events


def ev(delta, *parts):
    """An event: its delta time (a number, or its bytes as written), then
    parts that are single bytes (numbers) or bytes."""
    first = varlen(delta) if isinstance(delta, int) else delta
    return first + b"".join(bytes([p]) if isinstance(p, int) else p for p in parts)


def meta(kind, data):
    return bytes([0xFF, kind]) + varlen(len(data)) + data


EOT = ev(0, 0xFF, 0x2F, 0)

CHANNEL = b"".join([
    ev(0, 0x90, 60, 100),       # note on
    ev(16, 62, 80),             # running status
    ev(16, 60, 0),              # velocity 0: note off
    ev(0, 0x80, 62, 64),
    ev(0, 0xA1, 60, 32),        # key pressure
    ev(0, 0xB2, 0, 1),          # bank, then every shorthand with running status
    b"".join(ev(0, c, 64) for c in (1, 2, 3, 4, 5, 6, 7, 10, 11, 32, 64, 91, 93, 96, 97, 100, 120)),
    ev(0, 0xC3, 5),
    ev(0, 0xD4, 64),
    ev(0, 0xE5, 0, 64),
    ev(0, 0xE5, 0x7F, 0x7F),
    ev(0, 0x99, 0x80, 0x80),    # data bytes >= 0x80: warnings, delivered anyway
    ev(0, 0xB0, 7, 0x90),
    ev(0, 0xC0, 0x90),
])

BENDRANGE = b"".join([
    ev(0, 0xB0, 101, 0, 0, 0xB0, 100, 0, 0, 0xB0, 6, 12),  # the pitch-bend-range sequence
    ev(0, 0xB1, 101, 0, 0, 100, 0, 0, 6, 12),               # with running status: three messages
    ev(0, 0xB2, 101, 5, 0, 0xB2, 100, 0, 0, 0xB2, 6, 12),   # not RPN 0
    ev(0, 0xB3, 101, 0, 0, 0xB4, 100, 0, 0, 0xB3, 6, 12),   # another status in the middle
])

SYSEX = b"".join([
    ev(0, 0x90, 60, 100),
    ev(0, 0xF0, 5, 0x7E, 0x7F, 9, 1, 0xF7),                  # GM on with a length field
    ev(0, 64, 100),                                         # running status survives it
    ev(0, 0xF0, 0x7E, 0x7F, 9, 1, 0xF7),                     # GM on without one
    ev(0, 0xF0, 10, 0x41, 0x13, 0x42, 0x12, 0x40, 0, 0x7F, 0, 0x41, 0xF7),     # GS reset, device 13
    ev(0, 0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0, 0x7F, 0x7F, 0x42, 0xF7),  # GS exit
    ev(0, 0xF0, 8, 0x43, 0x10, 0x4C, 0, 0, 0x7E, 0, 0xF7),                     # XG on
    ev(0, 0xF0, 3, 1, 2, 3, 0xF7),                          # first byte is no length: scanned
    ev(0, 0xF7, 3, 1, 2, 0xF7),                             # escape form
    ev(0, 0xF0, varlen(130), bytes(i % 0x70 for i in range(129)), 0xF7),  # two-byte length field
    ev(0, 0xF0, 4, 1, 0xF7, 2, 0xF7),                       # F7 inside a message that checks out
])

SYSTEM = b"".join([
    ev(0, 0x91, 60, 100),
    ev(0, 0xF2, 0x10, 0x20), ev(0, 0xF3, 5), ev(0, 0xF6), ev(0, 0xF8), ev(0, 0xFA),
    ev(0, 0xFB), ev(0, 0xFC), ev(0, 0xFE),
    ev(0, 62, 100),                                         # running status survives them
])

METAS = b"".join([
    ev(0, meta(0x00, b"\x00\x07")),
    b"".join(ev(0, meta(t, b"text %d" % t)) for t in range(1, 16)),
    ev(0, meta(0x01, b"")),
    ev(0, meta(0x20, b"\x05")), ev(0, meta(0x20, b"\x00\x00")),
    ev(0, meta(0x21, b"\x02")),
    ev(0, meta(0x51, b"\x07\xA1\x20")),
    ev(0, meta(0x51, b"\x07\xA1")),                         # short tempo: three bytes read anyway
    ev(0, meta(0x54, bytes([0x61, 2, 3, 4, 5]))),
    ev(0, meta(0x58, bytes([6, 3, 24, 8]))),
    ev(0, meta(0x58, bytes([4, 32, 24, 8]))),               # exponent beyond 16 bits
    ev(0, meta(0x59, bytes([0xFD, 1]))),
    ev(0, meta(0x59, bytes([8, 0]))),                       # out of range: plain meta
    ev(0, meta(0x7F, bytes([0, 0, 0x41, 1]))),
])

ALL_EVENTS = CHANNEL + BENDRANGE + SYSEX + SYSTEM + METAS + EOT


def control(options=0, flags=0, stopafter=0):
    """The four leading bytes that choose options, flags and stop point.
    Choosing nothing gives "M\\hd": bit 3 of the second byte is no option,
    and the bytes are not the header tag."""
    c = (options & 0xFF, (options >> 8) | (0 if options or flags or stopafter else 0x08), flags, stopafter)
    return bytes(a ^ b for a, b in zip(c, b"MThd"))


READWHOLE, READMEMORY, SEEKPASS = 0x01, 0x02, 0x04


def seektrackflag(n):
    return SEEKPASS | (n << 3)


def files():
    out = {}
    out["all_events.mid"] = header(0, 1, 96) + track(ALL_EVENTS)

    tempo_track = (ev(0, meta(0x03, b"tempo")) + ev(0, meta(0x51, b"\x07\xA1\x20")) +
                   ev(0, meta(0x58, bytes([3, 2, 24, 8]))) + ev(960, meta(0x51, b"\x03\xD0\x90")) + EOT)
    two_channels = ev(0, 0x92, 60, 90) + ev(240, 0x95, 64, 90) + ev(240, 0x82, 60, 0) + ev(0, 0x85, 64, 0) + EOT
    metas_only = ev(0, meta(0x03, b"words")) + ev(0, meta(0x05, b"la")) + EOT
    drums = ev(0, 0x99, 36, 120) + ev(120, 36, 0) + EOT
    out["format1_tracks.mid"] = (header(1, 4, 480) + track(tempo_track) + track(two_channels) +
                                 track(metas_only) + track(drums))

    lyric = ev(0, meta(0x05, bytes(65 + i % 26 for i in range(3000))))
    big_sysex = ev(0, 0xF0, varlen(1500), bytes(i % 0x7F for i in range(1499)), 0xF7)
    meta_1021 = ev(0, meta(0x7F, bytes(1021)))
    scanned_sysex = ev(0, 0xF0, bytes(0x10 + i % 0x60 for i in range(1200)), 0xF7)
    out["large_events.mid"] = (header(1, 2, 96) + track(ev(0, 0x90, 60, 1) + lyric + big_sysex + ev(0, 62, 1) + EOT) +
                               track(meta_1021 + scanned_sysex + ev(0, 0x80, 60, 0) + EOT))

    pause = ev(varlen(0x1000000), 0x90, 60, 100) + EOT
    slow = ev(0, meta(0x51, b"\xFF\xFF\xFF")) + ev(varlen(0xFFFFFF), 0x90, 60, 100) + ev(0, 60, 0) + EOT
    out["large_pause.mid"] = header(1, 3, 0x7FFF) + track(pause) + track(slow) + track(ev(5, 0xC0, 1) + EOT)
    # One tick of 16.7 s: a delta of 1000 ticks is a pause of hours.
    out["hour_pause.mid"] = header(0, 1, 1) + track(slow + ev(1000, 0x80, 60, 0) + EOT)
    # 25 frames a second, 40 ticks a frame: a negative division, taken as read
    out["smpte_division.mid"] = header(0, 1, struct.unpack(">h", b"\xE7\x28")[0]) + track(ev(7, 0x90, 60, 1) + EOT)

    out["garbage_after_end.mid"] = header(0, 1, 96) + track(ev(0, 0x90, 60, 1) + EOT + ev(0, 0xFE))
    out["length_beyond_events.mid"] = header(0, 1, 96) + track(ev(0, 0x90, 60, 1) + EOT, stated=40)

    junk = control() + bytes(range(96))
    out["junk_and_long_header.mid"] = (junk + header(0, 2, 96, extra=b"\x00\x01\x02\x03") +
                                       track(ev(0, 0x90, 60, 1) + EOT) + track(ev(0, 0x80, 60, 1) + EOT))
    smf = header(0, 1, 96) + track(ev(0, 0xC0, 3) + EOT)
    riff_body = b"RMID" + b"data" + struct.pack("<I", len(smf)) + smf
    out["riff_wrapped.mid"] = b"RIFF" + struct.pack("<I", len(riff_body)) + riff_body

    out["format_3.mid"] = header(3, 1, 96) + track(EOT)
    out["zero_tracks.mid"] = header(1, 0, 96)
    out["header_cut_after_tag.mid"] = b"MThd"
    out["missing_track_tag.mid"] = header(0, 1, 96) + b"MTrX" + struct.pack(">I", 4) + EOT
    out["fewer_tracks_than_stated.mid"] = header(1, 3, 96) + track(EOT)
    out["cut_in_delta.mid"] = header(0, 1, 96) + track(ev(0, 0x90, 60, 1, 0x81), stated=8)
    out["cut_in_sysex.mid"] = header(0, 1, 96) + track(ev(0, 0xF0, 5, 0x7E, 0x7F), stated=12)
    out["cut_in_meta_length.mid"] = header(0, 1, 96) + track(ev(0, 0xFF, 0x03, 0x81), stated=10)
    out["cut_in_tempo.mid"] = header(0, 1, 96) + track(ev(0, 0xFF, 0x51, 0x03, 0x07))
    out["data_byte_first.mid"] = header(0, 1, 96) + track(ev(0, 60, 64) + EOT)
    out["undefined_status.mid"] = header(0, 1, 96) + track(ev(0, 0x90, 60, 1, 0, 0xF1) + EOT)
    out["sysex_without_end.mid"] = header(0, 1, 96) + track(ev(0, 0xF0, 1, 2, 3) + ev(0, 0xFF, 0x2F, 0))

    # Lengths and values at the ends of their ranges.
    out["sysex_length_field_max.mid"] = header(0, 1, 96) + track(ev(0, 0xF0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 0xF7) + EOT)
    out["meta_length_max.mid"] = header(0, 1, 96) + track(ev(0, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2) + EOT)
    out["track_length_max.mid"] = header(0, 2, 96) + track(EOT, stated=0xFFFFFFFF) + track(EOT)
    out["track_length_int32_max.mid"] = header(0, 2, 96) + track(EOT, stated=0x7FFFFFFF) + track(EOT)
    long_header = b"MThd" + struct.pack(">Ihhh", 0xFFFFFFF0, 1, 3, 96) + track(EOT) * 3
    out["header_length_max.mid"] = long_header
    out["seek_header_length_max.mid"] = control(flags=seektrackflag(2)) + long_header
    out["seek_past_track_length.mid"] = (control(flags=seektrackflag(3)) + header(1, 3, 96) +
                                         track(EOT, stated=0x7FFFFFF0) + track(EOT) * 2)
    out["negative_division_pauses.mid"] = header(0, 1, -1) + track(
        ev(varlen(0xFFFFFF), 0x90, 1, 1) + ev(varlen(0xFFFFFF), 0x90, 1, 1) + EOT)
    out["timesig_exponents.mid"] = header(0, 1, 96) + track(
        b"".join(ev(0, meta(0x58, bytes([4, e, 24, 8]))) for e in (15, 16, 31, 32, 63, 64, 127, 128, 255)) + EOT)

    raw = 0x07F0
    out["raw_all_events.mid"] = control(options=raw | 0x0008) + out["all_events.mid"]
    out["rawsystem_whole_large.mid"] = control(options=0x0400, flags=READWHOLE) + out["large_events.mid"]
    out["plain_all_events.mid"] = control(options=0x000D) + out["all_events.mid"]
    out["skipevents_seek_2.mid"] = control(options=0x0002, flags=seektrackflag(2)) + out["format1_tracks.mid"]
    out["memory_large_events.mid"] = control(flags=READMEMORY) + out["large_events.mid"]
    out["memory_seek_3.mid"] = control(flags=READMEMORY | seektrackflag(3)) + out["format1_tracks.mid"]
    out["whole_stop_after_20.mid"] = control(flags=READWHOLE, stopafter=20) + out["all_events.mid"]

    # Memory blocks beyond the 65535 bytes of their one window: the events
    # that cross that point cannot be had, however long the block.
    filler = ev(0, meta(0x7F, bytes(i % 0x60 for i in range(65000))))
    out["memory_text_across_window.mid"] = control(flags=READMEMORY) + header(0, 1, 96) + track(
        filler + ev(0, meta(0x01, b"across" * 170)) + EOT)
    out["memory_plain_meta_across_window.mid"] = control(options=0x0004, flags=READMEMORY) + header(0, 1, 96) + track(
        filler + ev(0, meta(0x06, b"marker" * 170)) + EOT)
    out["memory_sysex_across_window.mid"] = control(flags=READMEMORY) + header(0, 1, 96) + track(
        filler + ev(0, 0xF0, varlen(1001), bytes(i % 0x70 for i in range(1000)), 0xF7) + EOT)
    notes = b"".join(ev(1, 0x90, 60 + i % 12, 100) + ev(1, 0x80, 60 + i % 12, 0) for i in range(8400))
    out["memory_notes_across_window.mid"] = control(options=0x0400, flags=READMEMORY) + header(1, 2, 96) + track(
        notes + EOT) + track(ev(0, meta(0x03, b"unreachable")) + EOT)
    return out


def with_field(wav, offset, value):
    return wav[:offset] + value + wav[offset + len(value):]


def recordings():
    """Seeds of the converter's target, from the two example recordings.
    The conversion times the track by the file's length, so a cut
    recording is a whole one of its own."""
    out = {}
    for example in ("tune-22k-mono8", "tune-44k-stereo16"):
        with open(os.path.join(EXAMPLES, example + ".wav"), "rb") as f:
            wav = f.read()
        for length in (44, 200, 1000, 4000, 16000, 60000):
            out["%s_%d.wav" % (example, length)] = wav[:length]
    mono = out["tune-22k-mono8_4000.wav"]
    stereo = out["tune-44k-stereo16_4000.wav"]
    out["stereo_at_22k.wav"] = with_field(stereo, 24, struct.pack("<I", 22050))
    out["mono_16_bits.wav"] = with_field(mono, 34, struct.pack("<H", 16))
    out["byterate_1.wav"] = with_field(mono, 28, struct.pack("<I", 1))
    out["byterate_max.wav"] = with_field(mono, 28, struct.pack("<I", 0x7FFFFFFF))
    out["byterate_0.wav"] = with_field(mono, 28, struct.pack("<I", 0))
    out["header_cut.wav"] = mono[:43]
    return out


def write(folder, seeds):
    os.makedirs(folder, exist_ok=True)
    for name, data in sorted(seeds.items()):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    print("wrote %d seeds to %s" % (len(seeds), folder))


def main():
    write(SEEDS, files())
    write(CONVERTER_SEEDS, recordings())


if __name__ == "__main__":
    main()
