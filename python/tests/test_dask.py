"""The summaries of corpus files on a Dask cluster of two worker
processes, a local one (the example script's own function) and a real
scheduler with workers of their own, against scan()."""

import importlib.util
import json
import os
import pathlib
import shutil
import subprocess
import sys
import time

import pytest

import notaflux

distributed = pytest.importorskip("distributed")
pytest.importorskip("dask.bag")


def example():
    path = pathlib.Path(os.environ.get("NOTAFLUX_PYTHON_EXAMPLES_DIR", pathlib.Path(__file__).parents[1] / "examples"))
    found = importlib.util.spec_from_file_location("dask_summaries", path / "dask_summaries.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def test_cluster_summaries_equal_scans(all_corpus_files):
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            assert len(client.scheduler_info()["workers"]) == 2
            results = example().summaries(client, all_corpus_files)
    assert results == notaflux.scan(all_corpus_files)
    assert any(r["error"] for r in results) and any(r["error"] is None for r in results)


# A real cluster: a scheduler and two worker processes started as a user
# starts them, in a working directory of their own, on 127.0.0.1 only.
DASK = shutil.which("dask")


@pytest.fixture
def scheduler(tmp_path):
    """The address of a running scheduler with two workers, stopped after
    the test; the workers' working directory is not the test's."""
    if DASK is None:
        pytest.skip("no dask command (python3-distributed)")
    elsewhere = tmp_path / "workers"
    elsewhere.mkdir()
    address_file = tmp_path / "scheduler.json"
    common = ["--no-dashboard"]
    # What the scheduler and the workers say goes to files of the test's,
    # shown when they do not come up.
    logs = [tmp_path / f"{name}.log" for name in ("scheduler", "worker-1", "worker-2")]

    def said():
        return "\n".join(f"== {log.name}\n{log.read_text(errors='replace')[-3000:]}" for log in logs if log.exists())

    def start(args, log):
        with open(log, "wb") as out:
            return subprocess.Popen(args, cwd=elsewhere, stdout=out, stderr=subprocess.STDOUT)

    processes = [start([DASK, "scheduler", "--host", "127.0.0.1", "--port", "0",
                        "--scheduler-file", str(address_file)] + common, logs[0])]
    try:
        # (generous: a loaded machine starts a Python process slowly)
        deadline = time.monotonic() + 120
        while not address_file.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        assert address_file.exists(), "the scheduler did not start\n" + said()
        for log in logs[1:]:
            processes.append(start(
                [DASK, "worker", "--scheduler-file", str(address_file), "--nworkers", "1", "--nthreads", "1",
                 "--host", "127.0.0.1", "--local-directory", str(elsewhere)] + common, log))
        address = json.loads(address_file.read_text())["address"]
        try:
            with distributed.Client(address, timeout=120) as client:
                client.wait_for_workers(2, timeout=120)
        except Exception as e:
            raise AssertionError(f"the workers did not come up: {e!r}\n{said()}") from e
        yield address
    finally:
        for p in reversed(processes):
            p.terminate()
        for p in reversed(processes):
            try:
                p.wait(30)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def run_example(args, cwd):
    script = pathlib.Path(example().__file__)
    return subprocess.run([sys.executable, str(script)] + args, cwd=cwd, capture_output=True, text=True,
                          timeout=300)


@pytest.mark.parametrize("route", [[], ["--send-bytes"]])
def test_real_cluster_reads_a_relative_folder(scheduler, tmp_path, valid_corpus_files, route):
    """A folder named relative to the caller's directory, which the workers
    do not share: every file is read, by its path or its bytes, and the
    results are scan()'s."""
    folder = tmp_path / "songs"
    folder.mkdir()
    for f in valid_corpus_files[:6]:
        shutil.copy(f, folder / pathlib.Path(f).name)
    (folder / "not-midi.mid").write_bytes(b"RIFF....WAVE")
    done = run_example(["--scheduler", scheduler, "--json", "songs"] + route, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    results = [json.loads(line) for line in done.stdout.splitlines()]
    paths = example().find([str(folder)])
    assert [r["path"] for r in results] == paths
    expected = notaflux.scan(paths)
    assert results == json.loads(json.dumps(expected))
    # (the count is the script's last word; Dask's own threads may still
    # log as the interpreter ends)
    assert f"{len(paths)} files, {len(paths) - 1} read, 1 with errors" in done.stderr.splitlines()


def test_real_cluster_fails_when_every_file_fails(scheduler, tmp_path):
    folder = tmp_path / "broken"
    folder.mkdir()
    for name in ("a.mid", "b.mid"):
        (folder / name).write_bytes(b"MThd")
    done = run_example(["--scheduler", scheduler, "broken"], cwd=tmp_path)
    assert done.returncode == 1
    assert "2 files, 0 read, 2 with errors" in done.stderr.splitlines()
