"""Shared fixtures of the Python tests: the public corpus beside the
checkout, the converted examples, the programs of this build, and small
files from annotated hex. ctest passes the places in the environment
(python/CMakeLists.txt); a test whose data or peer is missing is skipped
with the reason."""

import os
import pathlib
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
# the independent reading through mido, shared with the C++ suites' checks
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "support"))


def _env_path(name):
    value = os.environ.get(name)
    return pathlib.Path(value) if value else None


@pytest.fixture(scope="session")
def corpus():
    path = _env_path("NOTAFLUX_CORPUS_DIR")
    if path is None or not path.is_dir():
        pytest.skip("the corpus is not there (../shared/corpus)")
    return path


def corpus_files(corpus):
    """Every file of the corpus but its README and licence texts."""
    return sorted(p for p in corpus.rglob("*") if p.is_file() and p.suffix.lower() not in (".md", ".txt"))


def valid_files(corpus):
    return sorted((corpus / "drywetmidi" / "Valid").rglob("*.mid"))


@pytest.fixture(scope="session")
def all_corpus_files(corpus):
    return corpus_files(corpus)


@pytest.fixture(scope="session")
def valid_corpus_files(corpus):
    return valid_files(corpus)


@pytest.fixture(scope="session")
def converted_examples(tmp_path_factory):
    """The examples' recordings converted by this build's vexolan."""
    vexolan = _env_path("NOTAFLUX_VEXOLAN")
    examples = _env_path("NOTAFLUX_EXAMPLES_DIR")
    if vexolan is None or examples is None:
        pytest.skip("vexolan is not built")
    out = tmp_path_factory.mktemp("examples")
    files = []
    for wav in sorted(examples.glob("*.wav")):
        target = out / (wav.stem + ".mid")
        subprocess.run([str(vexolan), str(wav), str(target)], check=True, capture_output=True)
        files.append(target)
    return files


@pytest.fixture(scope="session")
def program():
    """The path of a program of this build, or a skip."""

    def find(variable):
        path = _env_path(variable)
        if path is None or not path.exists():
            pytest.skip(f"{variable} is not set: the program is not built")
        return str(path)

    return find


def pytest_generate_tests(metafunc):
    """corpus_file, valid_file and valid_or_example parametrize a test over
    the corpus's files (ids relative to the corpus)."""
    corpus = _env_path("NOTAFLUX_CORPUS_DIR")
    present = corpus is not None and corpus.is_dir()
    for name, files in (("corpus_file", corpus_files), ("valid_file", valid_files)):
        if name in metafunc.fixturenames:
            chosen = files(corpus) if present else []
            ids = [str(p.relative_to(corpus)) for p in chosen]
            if not chosen:
                metafunc.parametrize(name, [pytest.param(None, marks=pytest.mark.skip(reason="no corpus"))])
            else:
                metafunc.parametrize(name, chosen, ids=ids)
