"""Ctrl-C stops a long call promptly with KeyboardInterrupt, and the zelvix command at any moment
with exit status 130, one line and no file left behind."""

import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

CHILD = """
import sys, time
import numpy as np
import zelvix
from zelvix.units import GPa, mD, cP
host = zelvix.Mineral(37 * GPa, 44 * GPa, 2650.0)
brine = zelvix.Fluid(2.6 * GPa, 1030.0, 0.5 * cP)
porosity = np.linspace(0.05, 0.3, 50_000_000)  # minutes of work on one thread
print("start", flush=True)
try:
    zelvix.model(host, brine, porosity, zelvix.scenario(4), permeability=500 * mD, frequency=50.0, connected=0.5,
                 aligned=0.25, threads={threads}, outputs=("vp",))
except KeyboardInterrupt:
    print("interrupted", flush=True)
else:
    print("finished", flush=True)
"""


def run_and_interrupt(threads):
    with subprocess.Popen(
        [sys.executable, "-c", CHILD.format(threads=threads)], stdout=subprocess.PIPE, text=True, env=os.environ.copy()
    ) as child:
        try:
            assert child.stdout.readline().strip() == "start"
            time.sleep(1.0)  # well inside the computation
            sent = time.monotonic()
            child.send_signal(signal.SIGINT)
            outcome = child.stdout.readline().strip()
            return outcome, time.monotonic() - sent
        finally:
            child.kill()


def test_ctrl_c_raises_keyboard_interrupt_within_a_second_or_so():
    for threads in (1, 2):
        outcome, delay = run_and_interrupt(threads)
        assert outcome == "interrupted", threads
        # The signal is checked between chunks of about a millisecond; a generous bound keeps a
        # loaded machine from failing the test while a run that ignored Ctrl-C takes minutes.
        assert delay < 5.0, (threads, delay)


# The console script's own steps before it calls main: print when they start, so that the
# delays count from the import of zelvix.cli (the interpreter's start-up is not the command's).
COMMAND = "import sys; print('go', flush=True); from zelvix.cli import main; sys.exit(main())"
ROCK = ["--mineral", "quartz", "--fluid", "brine", "--set", "permeability=500mD", "--scenario", "4"]
CONDITIONS = ["--frequency", "1e4", "--connected", "0.5", "--aligned", "0.3", "--angle", "20", "--chunk-size", "20000"]


@pytest.fixture(scope="module")
def long_log(tmp_path_factory):
    """A porosity log of a million depths: about ten seconds of work on two cores, so that every
    interruption lands inside the run even when a loaded machine delays the signal."""
    folder = tmp_path_factory.mktemp("long")
    porosity = np.random.default_rng(5).uniform(0.05, 0.3, 1_000_000)
    with open(folder / "log.csv", "w") as file:
        file.write("depth,porosity\n")
        np.savetxt(file, np.column_stack([1000.0 + 0.1524 * np.arange(porosity.size), porosity]), "%.6f", ",")
    return folder / "log.csv"


def interrupt_command(folder, log, when):
    """Run zelvix on log in folder, send SIGINT once `when(child)` returns; the exit status and stderr."""
    out = folder / "out.csv"
    argv = [sys.executable, "-c", COMMAND, "run", str(log), "-o", str(out), *ROCK, *CONDITIONS]
    with subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) as child:
        try:
            assert child.stdout.readline() == "go\n"
            when(folder)
            child.send_signal(signal.SIGINT)
            _, err = child.communicate(timeout=60)
        finally:
            child.kill()
    return child.returncode, err


def writing(folder):
    """Wait until the command writes its temporary output: the run is past its start-up."""
    for _ in range(3000):
        if any(path.name.endswith(".part") for path in folder.iterdir()):
            return
        time.sleep(0.01)
    raise AssertionError("no temporary output appeared")


@pytest.mark.parametrize("when", [0.03, 0.15, 0.5, 1.0, "writing"])
def test_ctrl_c_at_start_up_or_while_writing_stops_the_command_cleanly(tmp_path, long_log, when):
    # 0.03 s lands in the first imports of zelvix (NumPy, the engine), the later ones in Arrow's
    # or in the model; "writing" once the temporary output exists.
    wait = writing if when == "writing" else lambda folder: time.sleep(when)
    status, err = interrupt_command(tmp_path, long_log, wait)
    assert (status, err) == (130, "zelvix: interrupted\n")
    assert list(tmp_path.iterdir()) == []  # no OUTPUT, no temporary file


@pytest.mark.parametrize("suffix", [".csv", ".parquet", ".las"])
def test_ctrl_c_just_as_the_temporary_output_is_made_leaves_nothing(tmp_path, monkeypatch, capsys, suffix):
    # The worst moment: the signal lands the instant the temporary file exists, before the code
    # that removes it on failure knows of it.
    pytest.importorskip("pyarrow")
    from zelvix.cli import main
    from zelvix.io import _las, _sink  # noqa: F401 (_las imported first keeps its own `temporary`)

    made = _sink.temporary

    def temporary_then_ctrl_c(path, suffix):
        name = made(path, suffix)
        signal.raise_signal(signal.SIGINT)
        return name

    monkeypatch.setattr(_sink, "temporary", temporary_then_ctrl_c)
    log = tmp_path / "in" / "log.csv"
    log.parent.mkdir()
    log.write_text("depth,porosity\n1000.0,0.1\n1000.5,0.2\n")
    out = tmp_path / "out"
    out.mkdir()
    status = main(["run", str(log), "-o", str(out / f"result{suffix}"), *ROCK, *CONDITIONS])
    assert (status, capsys.readouterr().err) == (130, "zelvix: interrupted\n")
    assert list(out.iterdir()) == []
