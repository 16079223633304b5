#!/usr/bin/env python3
"""The summaries of many MIDI files on a Dask cluster.

    dask_summaries.py [--scheduler ADDRESS] [--workers N] [--send-bytes] [--json] PATH...

PATH: files, or folders searched for .mid, .midi, .kar, .smf and .rmi
files. Without --scheduler a cluster of N worker processes (2 by default)
is started on this machine; with one (tcp://host:8786, as dask scheduler
prints it) the work goes to that cluster's workers, which need notaflux
importable.

Paths are made absolute here, before they are sent: a worker's working
directory is its own. A worker reads each file at its path where it can
(a shared file system); a file that no worker can open there is read
here and its bytes are sent instead, and --send-bytes sends the bytes of
every file (for workers that share no files at all).

Prints a line for each file (its duration and notes, or its error) and the
counts at the end; --json prints each summary as a JSON line instead.
Every file is one notaflux.scan_file call on some worker: a file that
fails gives its error in its result, and the others go on. The exit
status is 1 when every file failed (none was read), else 0.
"""

import argparse
import errno
import json
import os
import pathlib
import sys

import dask.bag
import distributed

import notaflux

SUFFIXES = {".mid", ".midi", ".kar", ".smf", ".rmi"}


def find(paths):
    """The files named and the MIDI files below the folders named, sorted."""
    found = []
    for name in paths:
        path = pathlib.Path(name)
        if path.is_dir():
            found += sorted(p for p in path.rglob("*") if p.is_file() and p.suffix.lower() in SUFFIXES)
        else:
            found.append(path)
    return [os.path.abspath(p) for p in found]


def scan_bytes(item):
    """scan_file of a file's bytes, under the file's own path."""
    path, data = item
    result = notaflux.scan_file(data)
    result["path"] = path
    return result


def unopenable(result):
    """Whether a worker could not open the file at its path (which this
    machine may still see)."""
    error = result["error"] or ""
    return "cannot open" in error and os.strerror(errno.ENOENT) in error


def summaries(client, paths, partition_size=50, send_bytes=False):
    """notaflux.scan_file(path) for every path on the client's cluster, in
    order: what notaflux.scan(paths) gives on one machine. Relative paths
    are taken from this process's working directory. With send_bytes, or
    for a file a worker cannot find, the file is read here and its bytes
    go to the worker."""
    paths = [os.path.abspath(p) for p in paths]
    if send_bytes:
        return sendbytes(client, paths, partition_size)
    bag = dask.bag.from_sequence(paths, partition_size=partition_size)
    results = client.compute(bag.map(notaflux.scan_file)).result()
    missing = [i for i, r in enumerate(results) if unopenable(r) and os.path.isfile(paths[i])]
    if missing:
        for i, r in zip(missing, sendbytes(client, [paths[i] for i in missing], partition_size)):
            results[i] = r
    return results


def sendbytes(client, paths, partition_size):
    items = [(p, pathlib.Path(p).read_bytes()) for p in paths]
    bag = dask.bag.from_sequence(items, partition_size=partition_size)
    return client.compute(bag.map(scan_bytes)).result()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("paths", nargs="+", metavar="PATH")
    parser.add_argument("--scheduler", help="the address of a running scheduler (tcp://host:8786)")
    parser.add_argument("--workers", type=int, default=2, help="worker processes of a local cluster (2)")
    parser.add_argument("--send-bytes", action="store_true",
                        help="send every file's bytes to the workers, for workers that share no files")
    parser.add_argument("--json", action="store_true", help="print each summary as a JSON line")
    args = parser.parse_args()

    paths = find(args.paths)
    if args.scheduler:
        client = distributed.Client(args.scheduler)
        cluster = None
    else:
        cluster = distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                           dashboard_address=None)
        client = distributed.Client(cluster)
    try:
        results = summaries(client, paths, send_bytes=args.send_bytes)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    failed = 0
    for r in results:
        failed += r["error"] is not None
        if args.json:
            print(json.dumps(r, ensure_ascii=False))
        elif r["error"] is not None:
            print(f"{r['path']}: error: {r['error']}")
        else:
            print(f"{r['path']}: {r['duration']:.3f} s, {r['notes']} notes")
    print(f"{len(results)} files, {len(results) - failed} read, {failed} with errors", file=sys.stderr)
    return 1 if results and failed == len(results) else 0


if __name__ == "__main__":
    sys.exit(main())
