"""Running ``zelvix synthetic``: the log read into SI, its gather made by
:func:`zelvix.seismic.synthetic` and written as NetCDF under a temporary name, renamed when
complete, and what is said on stderr."""

from __future__ import annotations

import argparse
import sys
from pathlib import Path
from typing import Any

import numpy as np

import zelvix
from zelvix import seismic
from zelvix._checkpoints import checkpoint
from zelvix.cli._interrupt import Interrupt
from zelvix.cli._reading import arrow_reading, require_formats
from zelvix.cli._synthetic_log import Log, read_log
from zelvix.cli._synthetic_options import SyntheticSettings
from zelvix.io.stream import LogError, put_in_place, require, temporary


def run_synthetic(args: argparse.Namespace, settings: SyntheticSettings, interrupt: Interrupt) -> int:
    """The gather of the log args.input written to args.output; the exit status."""
    require_formats(args.input)
    for module in ("xarray", "h5netcdf", "h5py"):
        require(module)
    interrupt.check()
    with arrow_reading():
        log = read_log(args.input, settings, interrupt, args.delimiter, args.units_row)
    gather = make_gather(log, settings, args.input)
    write_gather(gather, args.output, interrupt)
    lines = [*log.lines, *_nan_lines(gather, settings)]
    for line in lines:
        print(f"zelvix: {line}", file=sys.stderr)
    return 0


def make_gather(log: Log, settings: SyntheticSettings, path: Path) -> Any:
    """The gather of a log as zelvix.seismic.synthetic makes it, with the options as attributes."""
    medium = seismic.Medium(
        vp=log.values["vp"],
        vsv=log.values["vsv"],
        density=log.values["density"],
        epsilon=log.values.get("epsilon", 0.0),
        delta=log.values.get("delta", 0.0),
    )
    try:
        gather = seismic.synthetic(
            medium,
            log.depth,
            settings.angles,
            seismic.ricker(settings.frequency, settings.dt),
            settings.dt,
            method=settings.method,
            backus=settings.backus,
            top_twt=settings.top_twt,
        )
    except ValueError as error:  # the checks of the rows should have caught it first
        raise LogError(f"{path}: {error}") from None
    attributes: dict[str, Any] = {
        "wavelet": settings.wavelet,
        "dt": settings.dt,
        "top_twt": settings.top_twt,
        "log": str(path),
        "columns": ", ".join(f"{name}={column}" for name, column in log.names.items()),
        "source": f"zelvix {zelvix.__version__} synthetic",
    }
    if settings.backus is not None:
        attributes["backus"] = settings.backus
    gather.attrs.update(attributes)
    return gather


def write_gather(gather: Any, path: Path, interrupt: Interrupt) -> None:
    """The gather as NetCDF written beside `path` under a temporary name, then put in its place:
    after an error or Ctrl-C there is no file, and an old one is left as it was."""
    part: Path | None = None
    try:
        # Ctrl-C while the temporary file is made waits until `part` holds it.
        interrupt.hold()
        try:
            part = temporary(path, ".part")
        except OSError as error:
            raise LogError(f"{path}: cannot write: {error.strerror or error}") from None
        finally:
            interrupt.release()
        checkpoint("write")
        try:
            gather.to_netcdf(part, engine="h5netcdf")
        except OSError as error:
            raise LogError(f"{path}: cannot write: {error.strerror or error}") from None
        interrupt.settle()  # GATHER replaces the old one now: Ctrl-C no longer stops it
        checkpoint("commit")
        put_in_place(part, path)
    except BaseException:
        if part is not None:
            part.unlink(missing_ok=True)
        raise


def _nan_lines(gather: Any, settings: SyntheticSettings) -> list[str]:
    """A warning for the traces that hold NaN: a linear form past a critical angle."""
    spoilt = np.isnan(gather.values).any(axis=0)
    if not spoilt.any():
        return []
    angles = ", ".join(f"{angle:g}" for angle in settings.angles[spoilt])
    line = (
        f"warning: the traces at {angles} degrees hold NaN from where an interface is past its critical angle: "
        f"{settings.method} does not hold there (zoeppritz does)"
    )
    return [line]
