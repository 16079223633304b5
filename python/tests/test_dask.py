"""The summaries of every corpus file on a Dask cluster of two worker
processes (the example script's own function), against scan()."""

import importlib.util
import os
import pathlib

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
