"""What an Error says when shown: the file's name once, then the place."""
import pytest

import notaflux


def _missing(tmp_path):
    return tmp_path / "none.mid"


@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda path: notaflux.read(path), id="read"),
        pytest.param(lambda path: notaflux.summary(path), id="summary"),
        pytest.param(lambda path: list(notaflux.events(path)), id="events"),
    ],
)
def test_file_that_cannot_be_opened_is_named_once(tmp_path, call):
    missing = _missing(tmp_path)
    with pytest.raises(notaflux.Error) as caught:
        call(missing)
    assert str(caught.value) == f"cannot open {missing}: No such file or directory"


def test_file_that_cannot_be_written_is_named_once(tmp_path):
    target = tmp_path / "no" / "dir.mid"
    with pytest.raises(notaflux.Error) as caught:
        notaflux.write(target, notaflux.read(notaflux.write(None)))
    assert str(caught.value) == f"cannot open {target}: No such file or directory"


def test_error_in_a_file_is_named_before_its_place(tmp_path):
    path = tmp_path / "cut.mid"
    path.write_bytes(notaflux.write(None, notes={"track": [1], "channel": [0], "key": [60], "velocity": [100],
                                                 "start_tick": [0], "end_tick": [96]})[:-3])
    with pytest.raises(notaflux.Error) as caught:
        notaflux.read(path)
    assert str(caught.value) == f"{path}: track 1, tick 96: unexpected end of file"
