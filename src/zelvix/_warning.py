"""The package's warning: a result outside the model's range, or an input that looks wrong."""

from __future__ import annotations

__all__ = ["ZelvixWarning"]


class ZelvixWarning(UserWarning):
    """A result of :func:`zelvix.model` that is outside the model's range or not finite.

    Also an input with values no rock or fluid has (most likely in another unit), and fluid
    conditions outside the calibrated range of a relation.  The text says what and where; the
    attributes say the same for programs.

    Parameters
    ----------
    *args : object
        The text of the warning, as for any warning.
    kind : str, optional
        What is wrong, a short stable word: ``"capped"`` (a pore family's concentration reached
        the dilute-range cap), ``"indefinite"`` (the real part of the effective stiffness is not
        positive definite), ``"not_finite"`` (a result is not finite), ``"implausible"`` (an
        input value no rock or fluid has), ``"extrapolated"`` (outside a fluid relation's
        calibrated range), ``"near_critical"`` (a gas near its critical point), or
        ``"undissolved_gas"`` (more gas than the oil can dissolve).
    count : int, optional
        The number of samples concerned (of measurements, for the measured velocities of an
        inversion with several per sample).
    first : tuple of int, optional
        The index of the first sample concerned in the sample shape (``()`` for a call of one
        sample).

    Attributes
    ----------
    kind : str or None
        As given.
    count : int or None
        As given.
    first : tuple of int or None
        As given.
    """

    def __init__(
        self,
        *args: object,
        kind: str | None = None,
        count: int | None = None,
        first: tuple[int, ...] | None = None,
    ) -> None:
        super().__init__(*args)
        # In the instance's __dict__, which pickling carries along with the text: a warning sent
        # from a dask.distributed worker to the client keeps them.
        self.kind = kind
        self.count = count
        self.first = first
