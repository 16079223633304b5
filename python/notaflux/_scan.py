"""Many files on every core: worker threads each take the next file and
run the library on it without the GIL; a progress bar counts the files
done when standard error is a terminal."""

import operator
import os
import pathlib
import queue
import sys
import threading
import time


#: The endings (compared in lower case) of the files that a scan of a
#: folder takes: Standard MIDI Files, karaoke files and RIFF-wrapped ones.
SUFFIXES = frozenset({".mid", ".midi", ".kar", ".smf", ".rmi"})


def folder_files(folder):
    """The MIDI files below folder (recursively), sorted, as str paths
    (os.fsdecode's, exact for any name). TypeError for anything but a
    directory's str or os.PathLike: bytes are a file's contents."""
    name = None if isinstance(folder, bytes) else os.fsdecode(folder)
    if name is None or not os.path.isdir(name):
        raise TypeError(f"scan takes a list of paths or a folder, not the {type(folder).__name__} {name or folder[:20]!r}, "
                        "which is no folder (one file: scan([path]) or scan_file(path))")
    found = sorted(p for p in pathlib.Path(name).rglob("*") if p.suffix.lower() in SUFFIXES and p.is_file())
    return [str(p) for p in found]


def default_workers():
    """The cores this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def worker_count(workers):
    """The threads asked for: None for every core, else a whole number of
    at least 1 (an int, or anything that stands for one, as a NumPy
    integer does)."""
    if workers is None:
        return default_workers()
    try:
        count = operator.index(workers)
    except TypeError:
        raise TypeError(f"workers must be a whole number or None, not {type(workers).__name__}") from None
    if count < 1:
        raise ValueError(f"workers must be at least 1, not {count}")
    return count


class _Counter:
    """A plain counter on standard error, redrawn at most ten times a second."""

    def __init__(self, total, stream):
        self.total = total
        self.done = 0
        self.stream = stream
        self.shown = 0.0
        self.draw()

    def draw(self):
        self.stream.write(f"\rnotaflux.scan: {self.done}/{self.total} files")
        self.stream.flush()

    def update(self, n):
        self.done += n
        now = time.monotonic()
        if now - self.shown >= 0.1 or self.done == self.total:
            self.shown = now
            self.draw()

    def close(self):
        self.draw()
        self.stream.write("\n")
        self.stream.flush()


def progress_bar(total, show):
    """tqdm where it is installed, a plain counter otherwise, or None.
    show None: only when standard error is a terminal."""
    stream = sys.stderr
    if show is None:
        show = stream is not None and hasattr(stream, "isatty") and stream.isatty()
    if not show or total == 0:
        return None
    try:
        from tqdm import tqdm
    except ImportError:
        return _Counter(total, stream)
    return tqdm(total=total, file=stream, unit="file", desc="notaflux.scan")


def run(task, items, workers, show):
    """[task(item) for item in items], on up to workers threads, in order.
    task must not raise (scan_file does not)."""
    items = list(items)
    results = [None] * len(items)
    workers = max(1, min(worker_count(workers), len(items)))
    bar = progress_bar(len(items), show)
    try:
        if workers == 1:
            for i, item in enumerate(items):
                results[i] = task(item)
                if bar is not None:
                    bar.update(1)
            return results
        next_index = iter(range(len(items)))
        take = threading.Lock()
        stop = threading.Event()
        finished = queue.SimpleQueue()

        def work():
            while not stop.is_set():
                with take:
                    i = next(next_index, None)
                if i is None:
                    return
                results[i] = task(items[i])
                finished.put(i)

        threads = [threading.Thread(target=work, name=f"notaflux.scan-{n}", daemon=True) for n in range(workers)]
        for t in threads:
            t.start()
        try:
            for _ in range(len(items)):
                finished.get()
                if bar is not None:
                    bar.update(1)
        finally:
            stop.set()
            for t in threads:
                t.join()
        return results
    finally:
        if bar is not None:
            bar.close()
