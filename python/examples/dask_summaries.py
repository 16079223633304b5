#!/usr/bin/env python3
"""The summaries of many MIDI files on a Dask cluster.

    dask_summaries.py [--scheduler ADDRESS] [--workers N] [--json] PATH...

PATH: files, or folders searched for .mid, .midi, .kar, .smf and .rmi
files. Without --scheduler a cluster of N worker processes (2 by default)
is started on this machine; with one (tcp://host:8786, as dask-scheduler
prints it) the work goes to that cluster's workers, which need notaflux
importable and the files at the same paths (a shared file system).

Prints a line for each file (its duration and notes, or its error) and a
count at the end; --json prints each summary as a JSON line instead.
Every file is one notaflux.scan_file call on some worker: a file that
fails gives its error in its result, and the others go on.
"""

import argparse
import json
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
    return [str(p) for p in found]


def summaries(client, paths, partition_size=50):
    """notaflux.scan_file(path) for every path on the client's cluster, in
    order: what notaflux.scan(paths) gives on one machine."""
    bag = dask.bag.from_sequence([str(p) for p in paths], partition_size=partition_size)
    return client.compute(bag.map(notaflux.scan_file)).result()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("paths", nargs="+", metavar="PATH")
    parser.add_argument("--scheduler", help="the address of a running scheduler (tcp://host:8786)")
    parser.add_argument("--workers", type=int, default=2, help="worker processes of a local cluster (2)")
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
        results = summaries(client, paths)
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
    print(f"{len(results)} files, {failed} with errors", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
