"""numpydoc validation of the public API of zelvix: every name a user reaches from the package,
with the checks configured under [tool.numpydoc_validation] in pyproject.toml.

    python tools/check_docstrings.py        (exit status 1 and one line per problem)
"""

import sys
import tomllib
from pathlib import Path

from numpydoc.validate import validate

# Functions, classes and their public members (numpydoc's validator does not take modules; their
# docstrings are plain text).
PUBLIC = [
    "zelvix.model",
    "zelvix.Mineral",
    "zelvix.Mineral.mix",
    "zelvix.Fluid",
    "zelvix.Fluid.mix",
    "zelvix.fluids.brine_at",
    "zelvix.fluids.oil_at",
    "zelvix.fluids.gas_at",
    "zelvix.units.celsius",
    "zelvix.Pores",
    "zelvix.Pores.families",
    "zelvix.scenario",
    "zelvix.Result",
    "zelvix.Result.shape",
    "zelvix.Result.to_xarray",
    "zelvix.ZelvixWarning",
    "zelvix.invert",
    "zelvix.Inversion",
    "zelvix.Inversion.shape",
    "zelvix.Inversion.ok",
    "zelvix.FitFlag",
    "zelvix.cli.main",
    "zelvix.io.read_log",
    "zelvix.io.write_log",
    "zelvix.seismic.zoeppritz",
    "zelvix.seismic.aki_richards",
    "zelvix.seismic.shuey",
    "zelvix.seismic.ruger",
    "zelvix.seismic.reflectivity",
    "zelvix.seismic.Coefficients",
    "zelvix.seismic.ShueyTerms",
    "zelvix.seismic.backus",
    "zelvix.seismic.blocked",
    "zelvix.seismic.Medium",
    "zelvix.seismic.Medium.shape",
    "zelvix.seismic.Medium.vp_horizontal",
    "zelvix.seismic.Medium.vsh_horizontal",
    "zelvix.seismic.synthetic",
    "zelvix.seismic.ricker",
    "zelvix.seismic.plot_gather",
    "zelvix.seismic.plot_avo",
]


def ignored_checks() -> set[str]:
    config = tomllib.loads((Path(__file__).resolve().parent.parent / "pyproject.toml").read_text())
    checks = config["tool"]["numpydoc_validation"]["checks"]
    assert checks[0] == "all", "the configuration lists the checks it turns off after 'all'"
    return set(checks[1:])


def main() -> int:
    ignored = ignored_checks()
    problems = [
        f"{name}: {code} {message}"
        for name in PUBLIC
        for code, message in validate(name)["errors"]
        if code not in ignored
    ]
    for line in problems:
        print(line)
    print(f"numpydoc: {len(PUBLIC)} public names, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
