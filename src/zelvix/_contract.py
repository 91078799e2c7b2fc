"""The names the package shares with its compiled engine, checked against the engine at import.

The engine takes its inputs as a list in one order, returns its fields by name and
differentiates with respect to named inputs; it exports those names, and this module holds the
package's copy of them.  An engine built from other sources than the package (a stale build in
the path) fails the import here with both lists, instead of computing with inputs swapped.
"""

from zelvix import _engine

__all__ = ["DERIVATIVE_TARGETS", "FIELDS", "INPUT_NAMES", "PORE_NAMES", "check_engine"]

#: The engine's inputs, in its order, by the names the checks and errors give.
INPUT_NAMES = (
    "mineral.bulk_modulus",
    "mineral.shear_modulus",
    "mineral.density",
    "fluid.bulk_modulus",
    "fluid.density",
    "permeability",
    "fluid.viscosity",
    "porosity",
    "connected",
    "aligned",
    "frequency",
    "angle",
)

#: Every field of a :class:`zelvix.Result`, in order.
FIELDS = ("vp", "vsv", "vsh", "density", "epsilon", "delta", "gamma", "inv_q_p", "inv_q_sv", "inv_q_sh", "stiffness")

#: The two arrays of a pore description (families along their last axis).
PORE_NAMES = ("pores.aspect_ratios", "pores.fractions")

#: What the engine differentiates with respect to: every input, and each family's aspect ratio
#: and fraction.
DERIVATIVE_TARGETS = (*INPUT_NAMES, *PORE_NAMES)


def check_engine(engine: object) -> None:
    """ImportError naming both lists when the engine's names differ from the package's."""
    for attribute, ours in (
        ("INPUT_NAMES", INPUT_NAMES),
        ("OUTPUT_NAMES", FIELDS),
        ("DERIVATIVE_TARGETS", DERIVATIVE_TARGETS),
    ):
        theirs = getattr(engine, attribute, None)
        if theirs is None or tuple(theirs) != ours:
            raise ImportError(
                f"zelvix._engine ({getattr(engine, '__file__', 'built in')}) does not match the zelvix package: "
                f"its {attribute} are {theirs!r}, the package's are {ours!r}; rebuild the engine from the "
                "package's sources"
            )


check_engine(_engine)
