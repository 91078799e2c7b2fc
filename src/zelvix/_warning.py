"""The package's warning: a result outside the model's range, or an input that looks wrong."""

from __future__ import annotations

__all__ = ["ZelvixWarning", "sample_warning"]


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
        ``"undissolved_gas"`` (more gas than the oil can dissolve), or ``"stiffness_left_out"``
        (a call of more than 10⁷ samples in memory without `outputs` computes every field but
        the stiffness).
    count : int, optional
        The number of samples concerned (of measurements, for the measured velocities of an
        inversion with several per sample).
    first : tuple of int, optional
        The index of the first sample concerned in the sample shape (``()`` for a call of one
        sample).
    template : str, optional
        The text with ``{count}`` in place of the number of samples and ``{first}`` in place of
        where the first of them is (``", first at sample 3"``, or nothing): a program that sums
        the warnings of several calls says the same with its own totals, as the ``zelvix``
        command does over the chunks of a file.  Without placeholders for a warning that counts
        no samples (a value given as a number).
    subject : str, optional
        What the warning is about within its kind, where the kind alone does not say: the input
        and limit of an ``"implausible"`` value, the relation and quantity of an
        ``"extrapolated"`` one.  Warnings of one kind and subject are the same warning about
        other samples.

    Attributes
    ----------
    kind : str or None
        As given.
    count : int or None
        As given.
    first : tuple of int or None
        As given.
    template : str or None
        As given.
    subject : str or None
        As given.
    """

    def __init__(
        self,
        *args: object,
        kind: str | None = None,
        count: int | None = None,
        first: tuple[int, ...] | None = None,
        template: str | None = None,
        subject: str | None = None,
    ) -> None:
        super().__init__(*args)
        # In the instance's __dict__, which pickling carries along with the text: a warning sent
        # from a dask.distributed worker to the client keeps them.
        self.kind = kind
        self.count = count
        self.first = first
        self.template = template
        self.subject = subject


def sample_warning(
    template: str, *, kind: str, count: int, first: tuple[int, ...], at: str, subject: str | None = None
) -> ZelvixWarning:
    """The warning whose text is `template` with `count` samples and the first of them `at`
    (", first at sample 3", or nothing)."""
    return ZelvixWarning(
        template.format(count=count, first=at), kind=kind, count=count, first=first, template=template, subject=subject
    )
