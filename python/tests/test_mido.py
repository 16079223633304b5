"""The arrays against an independent reading through mido (Debian's
python3-mido): notes paired the same way, tempos and programs, in the
same order, times within a microsecond, on the converted examples and on
every valid file of the corpus."""

import pytest

import notaflux

pytest.importorskip("mido")
import midopeer  # noqa: E402  (needs mido)


def check_against_mido(path):
    f = notaflux.read(path)
    m = midopeer.MidoFile(path)
    ours = f.notes.tolist()
    assert [n[:6] for n in ours] == [n[:6] for n in m.notes]
    for a, b in zip(ours, m.notes):
        assert abs(a[6] - b[6] / 1e6) <= 1e-6 and abs(a[7] - b[7] / 1e6) <= 1e-6, (a, b)
    tempos = f.tempos.tolist()
    assert [t[:3] for t in tempos] == [t[:3] for t in m.tempos]
    assert all(abs(a[3] - b[3] / 1e6) <= 1e-6 for a, b in zip(tempos, m.tempos))
    programs = f.programs.tolist()
    assert [p[:4] for p in programs] == [p[:4] for p in m.programs]
    assert all(abs(a[4] - b[4] / 1e6) <= 1e-6 for a, b in zip(programs, m.programs))
    return f


def test_valid_corpus_file_agrees_with_mido(valid_file):
    check_against_mido(valid_file)


def test_converted_examples_agree_with_mido(converted_examples):
    for path in converted_examples:
        f = check_against_mido(path)
        assert len(f.notes) > 0
