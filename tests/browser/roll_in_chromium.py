#!/usr/bin/env python3
"""smfroll's pictures as a browser shows them.

Converts the first example recording, rolls it to SVG and HTML, and has
headless Chromium take screenshots: at the place where a few notes must be
(their times from smfdump --json, their keys, the plot's frame as the SVG
states it) the pixel carries the channel's colour, also in the page zoomed
to a stretch by its #view address, and the page's tooltip over a note
tells its key, channel, velocity and times; zoomed to a stretch of bars,
the page numbers those bars, each over its line; a time range after the end
holds no note colour anywhere in the plot. The PNG that rsvg-convert makes is held
to the same places. Exit status 77 (a skip) where Chromium cannot start.

  roll_in_chromium.py --smfroll P --smfdump P --vexolan P EXAMPLES_DIR
"""

import argparse
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIP = 77
SIZE = (1000, 640)


def decodepng(data):
    """(width, height, pixel(x, y) -> (r, g, b)) of an 8-bit RGB or RGBA PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("PNG of depth %d, colour type %d, interlace %d" % (depth, colour, interlace))
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prior = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prior[i]
            c = prior[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prior = line

    def pixel(x, y):
        row = rows[y]
        return tuple(row[x * bpp:x * bpp + 3])

    return width, height, pixel


def notes(smfdump, midi):
    """(channel, key, start, end, velocity), times in seconds, pairing note-ons with note-offs."""
    out = subprocess.run([smfdump, "--json", midi], check=True, capture_output=True, text=True).stdout
    sounding, found = {}, []
    for line in out.splitlines():
        o = json.loads(line)
        if o["event"] not in ("noteon", "noteoff"):
            continue
        k = (o["track"], o["channel"], o["note"])
        if k in sounding:
            start, velocity = sounding.pop(k)
            found.append((o["channel"], o["note"], start, o["ms"] / 1000, velocity))
        if o["event"] == "noteon":
            sounding[k] = (o["ms"] / 1000, o["velocity"])
    return found


def bartimes(smfdump, midi, end):
    """The start of every bar up to end seconds, (number, seconds), from the tempo and
    time signature events of a format 0 or 1 file (4/4 and 500000 before the first)."""
    out = subprocess.run([smfdump, "--json", midi], check=True, capture_output=True, text=True).stdout
    division, tempos, sigs = 0, [(0, 500000)], [(0, 4, 4)]
    for line in out.splitlines():
        o = json.loads(line)
        if o["event"] == "header":
            division = o["division"]
        elif o["event"] == "tempo":
            tempos.append((o["tick"], o["tempo"]))
        elif o["event"] == "timesig":
            sigs.append((o["tick"], o["numerator"], o["denominator"]))
    tempos.sort(key=lambda t: t[0])
    sigs.sort(key=lambda s: s[0])

    def seconds(tick):
        t, last, tempo = 0.0, 0, 500000
        for at, value in tempos:
            if at > tick:
                break
            t += (at - last) * tempo / division / 1e6
            last, tempo = at, value
        return t + (tick - last) * tempo / division / 1e6

    bars, number = [], 1
    for i, (tick, numerator, denominator) in enumerate(sigs):
        if i + 1 < len(sigs) and sigs[i + 1][0] == tick:
            continue  # of two at one tick, the later
        length = numerator * 4 * division // denominator
        following = sigs[i + 1][0] if i + 1 < len(sigs) else None
        while following is None or tick < following:
            if seconds(tick) > end:
                return bars
            bars.append((number, seconds(tick)))
            number, tick = number + 1, tick + length
    return bars


def geometry(svg):
    """The plot's frame and the channels' colours, as the SVG states them."""
    plot = re.search(r'<svg id="plot"([^>]*)>', svg).group(1)
    attrs = dict(re.findall(r' ([a-z-]+)="([^"]*)"', plot))
    colours = {int(c): tuple(int(h[i:i + 2], 16) for i in (0, 2, 4))
               for c, h in re.findall(r"\.c([0-9]+)\{fill:#([0-9a-f]{6})\}", svg)}
    return {k: float(v) for k, v in attrs.items() if re.fullmatch(r"-?[0-9.]+", v)}, colours


def near(a, b, tolerance):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


class Screenshots:
    def __init__(self, chromium, work):
        self.chromium, self.work, self.count = chromium, work, 0

    def take(self, path, fragment=""):
        self.count += 1
        shot = os.path.join(self.work, "shot%d.png" % self.count)
        command = [self.chromium, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                   "--force-device-scale-factor=1", "--window-size=%d,%d" % SIZE,
                   "--user-data-dir=" + os.path.join(self.work, "profile"),
                   "--screenshot=" + shot, "file://" + os.path.abspath(path) + fragment]
        try:
            run = subprocess.run(command, capture_output=True, text=True, timeout=120, cwd=self.work)
        except (OSError, subprocess.TimeoutExpired) as e:
            return None, str(e)
        if run.returncode != 0 or not os.path.exists(shot):
            return None, (run.stderr.strip().splitlines() or ["status %d" % run.returncode])[-1]
        with open(shot, "rb") as f:
            return decodepng(f.read()), ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--smfroll", required=True)
    parser.add_argument("--smfdump", required=True)
    parser.add_argument("--vexolan", required=True)
    parser.add_argument("examples")
    a = parser.parse_args()
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        print("skipped: no chromium (Debian package chromium)")
        return SKIP
    waves = sorted(f for f in os.listdir(a.examples) if f.endswith(".wav"))
    if not waves:
        print("skipped: no example recordings in " + a.examples)
        return SKIP
    failures = []

    def check(what, ok):
        print(("ok    " if ok else "FAIL  ") + what)
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory() as work:
        midi = os.path.join(work, "example.mid")
        subprocess.run([a.vexolan, os.path.join(a.examples, waves[0]), midi], check=True, capture_output=True)
        size = "%dx%d" % SIZE

        def roll(name, *options):
            path = os.path.join(work, name)
            subprocess.run([a.smfroll, midi, "--size", size, "-o", path] + list(options), check=True)
            return path

        svg, html = roll("roll.svg"), roll("roll.html")
        with open(svg) as f:
            frame, colours = geometry(f.read())
        left, top, width = frame["x"], frame["y"], frame["width"]
        start, end = frame["data-from"], frame["data-to"]
        low, high = int(frame["data-low"]), int(frame["data-high"])
        row = frame["data-keyheight"] / (high - low + 1)

        def place(t, key, t0=start, t1=end):
            return int(left + (t - t0) / (t1 - t0) * width), int(top + (high - key + 0.5) * row)

        # Notes long enough to hit, one of each channel, at whose middle no
        # other note sounds on the same key.
        everything = notes(a.smfdump, midi)
        targets, channels = [], set()
        for n in sorted(everything, key=lambda n: n[2] - n[3]):
            channel, key, s, e, _ = n
            middle = (s + e) / 2
            if channel == 9 or channel in channels or (e - s) / (end - start) * width < 12:
                continue
            if any(m is not n and m[1] == key and m[2] <= middle <= m[3] for m in everything):
                continue
            targets.append(n)
            channels.add(channel)
        check("the example has notes to find (%d)" % len(targets), len(targets) >= 2)

        shots = Screenshots(chromium, work)
        for path in (svg, html):
            image, why = shots.take(path)
            if image is None:
                print("skipped: Chromium cannot start: " + why)
                return SKIP
            w, h, pixel = image
            check("%s: the screenshot is %dx%d" % (os.path.basename(path), w, h), (w, h) == SIZE)
            for channel, key, s, e, _ in targets:
                x, y = place((s + e) / 2, key)
                got = pixel(x, y)
                check("%s: key %d of channel %d at %.3f-%.3f s, pixel (%d, %d) is %s, the channel's %s"
                      % (os.path.basename(path), key, channel + 1, s, e, x, y, got, colours[channel]),
                      near(got, colours[channel], 8))

        # The page zoomed to a stretch around the first note: where it is then.
        channel, key, s, e, velocity = targets[0]
        a0, a1 = (s, s + 2 * (e - s)) if s + 2 * (e - s) <= end else (max(start, e - 2 * (e - s)), e)
        image, why = shots.take(html, "#view=%.3f-%.3f" % (a0, a1))
        w, h, pixel = image
        for t in (s + (e - s) * 0.25, s + (e - s) * 0.75):
            x, y = place(t, key, a0, a1)
            got = pixel(x, y)
            check("roll.html#view=%.3f-%.3f: key %d at %.3f s, pixel (%d, %d) is %s, the channel's %s"
                  % (a0, a1, key, t, x, y, got, colours[channel]), near(got, colours[channel], 8))

        # The page zoomed to a stretch of bars: the bar numbers shown are
        # those of the bars in it, each over its bar.
        bars = bartimes(a.smfdump, midi, end)
        first, last = (10, 38) if len(bars) > 40 else (len(bars) // 4 + 1, len(bars) * 3 // 4)
        b0, b1 = bars[first - 1][1], bars[last - 1][1]
        dom = subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu",
                              "--window-size=%d,%d" % SIZE, "--user-data-dir=" + os.path.join(work, "profile"),
                              "--dump-dom", "file://" + html + "#view=%.3f-%.3f" % (b0, b1)],
                             capture_output=True, text=True, timeout=120).stdout
        numbers = re.search(r'<g id="barnumbers">(.*?)</g>', dom, re.S)
        shown = [(int(n), float(x)) for x, n in
                 re.findall(r'<text class="bn" x="([-0-9.e+]+)" y="[^"]*">([0-9]+)</text>', numbers.group(1) if numbers else "")]
        check("roll.html#view=%.3f-%.3f (bars %d-%d): bar numbers shown (%s)"
              % (b0, b1, first, last, " ".join(str(n) for n, _ in shown)), len(shown) >= 2)
        times = dict(bars)
        for n, x in shown:
            t = times.get(n)
            want = left + (t - b0) / (b1 - b0) * width if t is not None else None
            check("roll.html#view: bar %d at x %.1f, where bar %d begins (%s)"
                  % (n, x, n, "x %.1f" % want if want is not None else "no such bar"),
                  want is not None and first <= n <= last and abs(x - want) <= 1.5)

        # Hover: the page with a probe that moves the pointer onto the first
        # note and keeps what the tooltip then says.
        with open(html) as f:
            page = f.read()
        probe = """<script>
var e = [].find.call(document.querySelectorAll('[data-n]'), function (e) {
  var v = e.getAttribute('data-n').split(' ');
  return +v[0] == %d && +v[1] == %d && Math.abs(v[3] - %f) < 0.0015;
});
var b = e.getBoundingClientRect();
e.dispatchEvent(new PointerEvent('pointermove', {clientX: b.left + b.width / 2, clientY: b.top + b.height / 2,
                                                  bubbles: true}));
document.body.setAttribute('data-tip', document.getElementById('tip').textContent);
</script>
</body>""" % (key, channel, s)
        hover = os.path.join(work, "hover.html")
        with open(hover, "w") as f:
            f.write(page.replace("</body>", probe))
        dom = subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu",
                              "--user-data-dir=" + os.path.join(work, "profile"), "--dump-dom",
                              "file://" + hover], capture_output=True, text=True, timeout=120).stdout
        told = re.search(r'data-tip="([^"]*)"', dom)
        told = told.group(1) if told else ""
        for part in ("(%d)" % key, "channel %d" % (channel + 1), "%.3f s to %.3f s" % (s, e), "velocity %d" % velocity):
            check("roll.html: the tooltip of key %d tells %r (%r)" % (key, part, told), part in told)

        # A stretch after the end: the plot holds no note's colour.
        beyond = ["--from", "%.3f" % (end + 5), "--to", "%.3f" % (end + 15)]
        for path in (roll("empty.svg", *beyond), roll("empty.html", *beyond)):
            with open(path) as f:
                empty, _ = geometry(f.read())
            image, why = shots.take(path)
            w, h, pixel = image
            x0, y0 = int(empty["x"]) + 2, int(empty["y"]) + 2
            x1, y1 = int(empty["x"] + empty["width"]) - 2, int(empty["y"] + empty["height"]) - 2
            coloured = [(x, y) for y in range(y0, y1, 2) for x in range(x0, x1, 2)
                        if any(near(pixel(x, y), c, 24) for c in colours.values())]
            check("%s: no note colour in the plot (%d pixels)" % (os.path.basename(path), len(coloured)),
                  not coloured)

        # The PNG of rsvg-convert, at the same places.
        if shutil.which("rsvg-convert"):
            with open(roll("roll.png"), "rb") as f:
                w, h, pixel = decodepng(f.read())
            for channel, key, s, e, _ in targets:
                x, y = place((s + e) / 2, key)
                check("roll.png: key %d of channel %d, pixel (%d, %d)" % (key, channel + 1, x, y),
                      near(pixel(x, y), colours[channel], 8))
        else:
            print("not checked: the PNG (no rsvg-convert, Debian package librsvg2-bin)")

    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
