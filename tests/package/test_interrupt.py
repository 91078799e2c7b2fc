"""Ctrl-C stops a long call promptly with KeyboardInterrupt."""

import os
import signal
import subprocess
import sys
import time

CHILD = """
import sys, time
import numpy as np
import zelvix
from zelvix.units import GPa, mD, cP
host = zelvix.Mineral(37 * GPa, 44 * GPa, 2650.0)
brine = zelvix.Fluid(2.6 * GPa, 1030.0, 500 * mD, 0.5 * cP)
porosity = np.linspace(0.05, 0.3, 50_000_000)  # minutes of work on one thread
print("start", flush=True)
try:
    zelvix.model(host, brine, porosity, zelvix.scenario(4), frequency=50.0, connected=0.5, aligned=0.25,
                 threads={threads}, outputs=("vp",))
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
