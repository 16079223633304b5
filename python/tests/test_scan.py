"""scan() and scan_file(): many files on every core, a failing file's
error in its result."""

import sys

import numpy as np
import pytest

import notaflux
from support import header, track

ONE_NOTE = header(0, 1, 96) + track("00 90 3C 64", "60 80 3C 40", "00 FF 2F 00")


@pytest.fixture
def files(tmp_path, valid_corpus_files):
    """The valid corpus, then a file that breaks off and one that is not there."""
    broken = tmp_path / "broken.mid"
    broken.write_bytes(ONE_NOTE[:-6])
    return [*valid_corpus_files, broken, tmp_path / "missing.mid"]


def test_failing_files_give_their_errors(files):
    results = notaflux.scan(files)
    assert [r["path"] for r in results] == [str(p) for p in files]
    assert [r["error"] for r in results[:-2]] == [None] * (len(files) - 2)
    # the library's summary tells its errors without a place
    assert results[-2]["error"] == "unexpected end of file"
    assert results[-2]["notes"] == 1  # what was read before the error
    assert results[-1]["error"] == f"cannot open {files[-1]}: No such file or directory"


def test_all_cores_and_one_core_agree(files):
    assert notaflux.scan(files, workers=8) == notaflux.scan(files, workers=1) == [
        notaflux.scan_file(p) for p in files]


def test_summaries_are_summary(valid_corpus_files):
    for path, result in zip(valid_corpus_files, notaflux.scan(valid_corpus_files)):
        assert result == notaflux.summary(path)


def test_notes_of_many_files(files):
    results = notaflux.scan(files, what="notes")
    for path, result in zip(files[:-2], results):
        assert result["notes"].tolist() == notaflux.read(path).notes.tolist()
    assert results[-2]["error"] == "track 1, tick 96: unexpected end of file"
    assert results[-2]["notes"].tolist() == [(1, 0, 60, 100, 0, 0, 0.0, 0.0, -1)]
    assert results[-1]["error"].startswith("cannot open ") and len(results[-1]["notes"]) == 0


def test_a_wrong_path_type_is_the_files_error():
    assert notaflux.scan([42]) == [{"path": "42", "error": "TypeError: a path or bytes, not int"}]
    with pytest.raises(ValueError):
        notaflux.scan([], what="arrays")


@pytest.mark.parametrize(
    "workers, error, message",
    [
        (-1, ValueError, "workers must be at least 1, not -1"),
        (0, ValueError, "workers must be at least 1, not 0"),
        ("4", TypeError, "workers must be a whole number or None, not str"),
        (2.0, TypeError, "workers must be a whole number or None, not float"),
    ],
    ids=["negative", "zero", "text", "float"],
)
def test_worker_counts_that_make_no_sense_are_refused(workers, error, message, tmp_path):
    one = tmp_path / "one.mid"
    one.write_bytes(ONE_NOTE)
    with pytest.raises(error, match=message):
        notaflux.scan([one, one], workers=workers)


def test_worker_count_of_any_integer_type(tmp_path):
    one = tmp_path / "one.mid"
    one.write_bytes(ONE_NOTE)
    assert notaflux.scan([one] * 3, workers=np.int64(2)) == [notaflux.scan_file(one)] * 3


def test_plain_counter_where_tqdm_is_missing(files, monkeypatch, capsys):
    monkeypatch.setitem(sys.modules, "tqdm", None)
    notaflux.scan(files[:5], progress=True)
    assert capsys.readouterr().err.endswith("\rnotaflux.scan: 5/5 files\n")


def test_no_progress_unless_asked_or_on_a_terminal(files, capsys):
    notaflux.scan(files[:5])
    assert capsys.readouterr().err == ""
