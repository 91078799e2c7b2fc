"""Ctrl-C stops a long call promptly with KeyboardInterrupt, and the zelvix command at any moment
with exit status 130, one line and no file left behind.

The signal is raised in-process at named moments of a run (zelvix._checkpoints) and at the
engine's own checks between its chunks, so each test lands exactly where it says; one test
interrupts the command's start-up in a child process, at an import the child announces."""

import ctypes
import functools
import io
import operator
import signal
import subprocess
import sys
from collections.abc import Callable

import numpy as np
import pytest
from test_cli import CONDITIONS, WRITERS, rocks, run, write_csv
from test_cli_invert import FIT
from test_cli_invert import ROCK as INVERT_ROCK
from test_cli_invert import log as invert_log

import zelvix
from zelvix import _checkpoints, _engine

pa = pytest.importorskip("pyarrow")
pa_csv = pytest.importorskip("pyarrow.csv")

INTERRUPTED = (130, "zelvix: interrupted\n")


class Finalized:
    """An object whose finalizer gets Ctrl-C: its KeyboardInterrupt cannot propagate, as in a
    library that swallows it."""

    def __del__(self) -> None:
        signal.raise_signal(signal.SIGINT)


@pytest.fixture
def ctrl_c():
    """ctrl_c(moment, nth) raises SIGINT the nth time a run reaches `moment`, a name of
    zelvix._checkpoints, and returns a function giving the number of times it was reached.

    "engine.check" is each of the engine's checks for Ctrl-C between its chunks, which raises
    the signal its hook returns.  The hook is made of C calls alone (next on a list of signals):
    Python code in it would answer, at the next check, a signal that a check failed to find.
    With swallowed=True the KeyboardInterrupt is raised where it cannot propagate."""

    def at(moment: str, nth: int = 1, swallowed: bool = False) -> Callable[[], int]:
        if moment == "engine.check":
            signals = [*[None] * (nth - 1), signal.SIGINT, *[None] * 10_000]
            left = iter(signals)
            _engine._set_interrupt_check_hook(functools.partial(next, left))
            return lambda: len(signals) - operator.length_hint(left)
        reached = 0

        def action() -> None:
            nonlocal reached
            reached += 1
            if reached == nth and swallowed:
                Finalized()  # dropped at once
            elif reached == nth:
                signal.raise_signal(signal.SIGINT)

        _checkpoints.ACTIONS[moment] = action
        return lambda: reached

    yield at
    _checkpoints.ACTIONS.clear()
    _engine._set_interrupt_check_hook(None)


@pytest.mark.parametrize("threads", [1, 2])
def test_ctrl_c_stops_the_model_at_the_engine_check_that_finds_it(ctrl_c, threads):
    # Four million samples, about four thousand chunks (seconds of work): a run that went on past
    # the Ctrl-C would check again after each of its chunks, and with two threads the worker
    # cannot finish them all while the calling thread waits for its third check.
    reached = ctrl_c("engine.check", 3)
    porosity = np.linspace(0.05, 0.3, 4_000_000)
    with pytest.raises(KeyboardInterrupt):
        zelvix.model(
            zelvix.minerals.quartz,
            zelvix.fluids.brine,
            porosity,
            zelvix.scenario(4),
            frequency=50.0,
            connected=0.5,
            threads=threads,
            outputs="vp",
        )
    assert reached() == 3  # no check after the one that found it


@pytest.fixture
def folders(tmp_path):
    """An input folder and an empty output folder: whatever the command leaves is in the second."""
    (tmp_path / "in").mkdir()
    (tmp_path / "out").mkdir()
    return tmp_path / "in", tmp_path / "out"


# Each moment of a run of three chunks of two rows, with the nth time it is reached.
MOMENTS = [
    # The instant a temporary file exists, before the code that removes it knows of it; a LAS
    # output has a second one, for its data.
    ("temporary", 1, "csv", "csv"),
    ("temporary", 1, "csv", "parquet"),
    ("temporary", 1, "csv", "las"),
    ("temporary", 2, "csv", "las"),
    # A chunk read, before anything is written; the next one, with the first written.
    ("chunk", 1, "csv", "csv"),
    ("chunk", 2, "csv", "csv"),
    ("chunk", 2, "parquet", "las"),
    ("chunk", 2, "las", "parquet"),
    # Inside the sink's write, the chunk handed to the file.
    ("write", 1, "csv", "csv"),
    ("write", 2, "csv", "parquet"),
    ("write", 2, "csv", "las"),
    # Around the engine and inside it, between its chunks.
    ("engine.before", 2, "csv", "csv"),
    ("engine.check", 1, "csv", "csv"),
    ("engine.after", 2, "csv", "csv"),
]


@pytest.mark.parametrize(("moment", "nth", "source", "target"), MOMENTS)
def test_ctrl_c_at_any_moment_of_a_run_leaves_nothing(folders, capsys, ctrl_c, moment, nth, source, target):
    given, out = folders
    WRITERS[source](given / f"log.{source}", rocks(6))
    reached = ctrl_c(moment, nth)
    status = run("run", given / f"log.{source}", "-o", out / f"result.{target}", *CONDITIONS, "--chunk-size", 2)
    assert (status, capsys.readouterr().err) == INTERRUPTED
    assert reached() >= nth  # the Ctrl-C was raised
    assert list(out.iterdir()) == []  # no OUTPUT, no temporary file


@pytest.mark.parametrize("moment", ["chunk", "engine.check", "engine.after", "write"])
def test_ctrl_c_during_a_fit_leaves_nothing(folders, capsys, ctrl_c, moment):
    given, out = folders
    write_csv(given / "log.csv", invert_log(6)[0])
    reached = ctrl_c(moment, 2)
    status = run("invert", given / "log.csv", "-o", out / "fit.csv", *INVERT_ROCK, *FIT, "--chunk-size", 2)
    assert (status, capsys.readouterr().err) == INTERRUPTED
    assert reached() >= 2
    assert list(out.iterdir()) == []


@pytest.mark.parametrize(("moment", "nth"), [("chunk", 1), ("write", 3)])
def test_a_ctrl_c_that_cannot_propagate_still_stops_the_command(folders, capsys, ctrl_c, moment, nth):
    # Python reports such an exception ("Exception ignored in ..."): the command says its one line
    # alone, and stops at its next check, before OUTPUT replaces the old one after the last write.
    given, out = folders
    write_csv(given / "log.csv", rocks(6))
    reached = ctrl_c(moment, nth, swallowed=True)
    status = run("run", given / "log.csv", "-o", out / "result.csv", *CONDITIONS, "--chunk-size", 2)
    assert (status, capsys.readouterr().err, reached()) == (*INTERRUPTED, nth)
    assert list(out.iterdir()) == []


@pytest.mark.parametrize("moment", ["temporary", "write"])
def test_ctrl_c_leaves_an_old_output_as_it_was(folders, capsys, ctrl_c, moment):
    given, out = folders
    write_csv(given / "log.csv", rocks(6))
    (out / "result.csv").write_text("the old one\n")
    ctrl_c(moment, 1)
    status = run("run", given / "log.csv", "-o", out / "result.csv", *CONDITIONS, "--chunk-size", 2)
    assert (status, capsys.readouterr().err) == INTERRUPTED
    assert [(path.name, path.read_text()) for path in out.iterdir()] == [("result.csv", "the old one\n")]


@pytest.mark.parametrize("target", ["csv", "las"])
def test_ctrl_c_once_the_output_is_being_put_in_place_is_ignored(folders, capsys, ctrl_c, target):
    # OUTPUT is complete and about to replace the old one: the command finishes, and gives back
    # the Ctrl-C handler it found (not the "ignore" of its last step).
    given, out = folders
    write_csv(given / "log.csv", rocks(6))
    assert run("run", given / "log.csv", "-o", given / f"whole.{target}", *CONDITIONS, "--chunk-size", 2) == 0
    handler = signal.getsignal(signal.SIGINT)
    reached = ctrl_c("commit", 1)
    status = run("run", given / "log.csv", "-o", out / f"result.{target}", *CONDITIONS, "--chunk-size", 2)
    assert (status, capsys.readouterr().err, reached()) == (0, "", 1)
    assert signal.getsignal(signal.SIGINT) is handler
    assert [path.name for path in out.iterdir()] == [f"result.{target}"]
    assert (out / f"result.{target}").read_bytes() == (given / f"whole.{target}").read_bytes()


def receiver_of_ctrl_c() -> int:
    """The C function the process runs on SIGINT (sigaction's first field: glibc, musl, BSD)."""
    action = ctypes.create_string_buffer(512)  # more than any struct sigaction
    assert ctypes.CDLL(None).sigaction(signal.SIGINT, None, action) == 0
    return ctypes.c_void_p.from_buffer(action).value or 0


class EndsWithCtrlC(io.RawIOBase):
    """A CSV block read by Arrow's parser, which gets Ctrl-C the moment it has read all of it;
    `receiver` is who received it."""

    def __init__(self, block: bytes) -> None:
        self._block = io.BytesIO(block)
        self.receiver: int | None = None

    def readable(self) -> bool:
        return True

    def readinto(self, buffer) -> int:
        size = self._block.readinto(buffer)
        if not size and self.receiver is None:
            self.receiver = receiver_of_ctrl_c()
            signal.raise_signal(signal.SIGINT)
        return size


@pytest.mark.skipif(sys.platform == "win32", reason="sigaction")
def test_ctrl_c_inside_arrows_csv_parse_goes_to_the_command(folders, capsys, monkeypatch):
    # Arrow puts a Ctrl-C handler of its own in place while it parses, unless told not to, and
    # that handler loses a signal now and then (one landing as a parse ends): the command would
    # run on to exit 0.  The signal must reach the handler Python put in place, the command's.
    given, out = folders
    write_csv(given / "log.csv", rocks(6))
    parse, blocks = pa_csv.read_csv, []

    def parse_through_a_file(block, **options):
        blocks.append(EndsWithCtrlC(block.to_pybytes()))
        return parse(blocks[-1], **options)

    monkeypatch.setattr(pa_csv, "read_csv", parse_through_a_file)
    python = receiver_of_ctrl_c()
    status = run("run", given / "log.csv", "-o", out / "result.csv", *CONDITIONS)
    assert (status, capsys.readouterr().err) == INTERRUPTED
    assert [block.receiver for block in blocks] == [python]
    assert list(out.iterdir()) == []


# The console script's own steps, after the import `module` waits at stdin for a Ctrl-C; it says
# "waiting" when it gets there.
START = """
import sys

class Wait:
    def find_spec(self, name, path=None, target=None):
        if name == {module!r}:
            sys.meta_path.remove(self)
            print("waiting", flush=True)
            sys.stdin.readline()

sys.meta_path.insert(0, Wait())
from zelvix.cli import main
sys.exit(main())
"""


def test_ctrl_c_while_the_command_starts_stops_it_cleanly(folders):
    # It waits at the first heavy import, which the command's own modules make.
    given, out = folders
    write_csv(given / "log.csv", rocks(2))
    argv = [sys.executable, "-c", START.format(module="numpy"), "run", str(given / "log.csv"), "-o", str(out / "r.csv")]
    with subprocess.Popen(
        [*argv, *CONDITIONS], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
    ) as child:
        try:
            assert child.stdout.readline() == "waiting\n"
            child.send_signal(signal.SIGINT)
            _, err = child.communicate(timeout=60)  # closes stdin: a child that ignored the signal goes on
        finally:
            child.kill()
    assert (child.returncode, err) == INTERRUPTED
    assert list(out.iterdir()) == []
