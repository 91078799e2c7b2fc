"""zelvix.model over dask arrays and xarray objects, locally and on dask.distributed clusters.

Every lazy result is compared bitwise with the in-memory call on the same NumPy values.
"""

import json
import os
import re
import signal
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import pytest

import zelvix

da = pytest.importorskip("dask.array")
dask = pytest.importorskip("dask")
xr = pytest.importorskip("xarray")
distributed = pytest.importorskip("distributed")

N = 301  # samples of the 1-D cases; chunks of 100 leave a last block of one sample


@pytest.fixture
def rocks(rng):
    """NumPy inputs of N samples: per-sample rocks, shares, angles and pore descriptions."""
    aspect = np.column_stack([rng.uniform(0.3, 1.0, N), rng.uniform(0.05, 0.2, N), rng.uniform(0.01, 0.03, N)])
    cracks, second = rng.uniform(0.0, 0.03, N), rng.uniform(0.05, 0.3, N)
    bulk = rng.uniform(30e9, 75e9, N)
    return {
        "K": bulk,
        "mu": bulk * rng.uniform(0.4, 0.9, N),
        "rho": 2650.0,
        "Kf": rng.uniform(0.05e9, 3e9, N),
        "rhof": 1000.0,
        "perm": rng.uniform(1e-15, 1e-12, N),
        "visc": 1e-3,
        "porosity": rng.uniform(0.02, 0.25, N),
        "aspect": aspect,
        "fractions": np.column_stack([1.0 - second - cracks, second, cracks]),
        "frequency": rng.uniform(1.0, 1e6, N),
        "connected": rng.uniform(0.0, 1.0, N),
        "aligned": rng.uniform(0.0, 1.0, N),
        "angle": rng.uniform(0.0, 90.0, N),
    }


def run(v, **options):
    return zelvix.model(
        zelvix.Mineral(bulk_modulus=v["K"], shear_modulus=v["mu"], density=v["rho"]),
        zelvix.Fluid(bulk_modulus=v["Kf"], density=v["rhof"], viscosity=v["visc"]),
        v["porosity"],
        zelvix.Pores(aspect_ratios=v["aspect"], fractions=v["fractions"]),
        permeability=v["perm"],
        frequency=v["frequency"],
        connected=v["connected"],
        aligned=v["aligned"],
        angle=v["angle"],
        **options,
    )


def lazy(v, **chunks):
    """v with the named inputs as dask arrays of the given chunks."""
    return {**v, **{name: da.from_array(np.asarray(v[name]), chunks=c) for name, c in chunks.items()}}


def fields(result):
    return [name for name in zelvix.FIELDS if getattr(result, name) is not None]


def assert_same(computed, expected):
    """computed: a Result of NumPy values (or DataArrays); expected: the in-memory Result."""
    assert fields(computed) == fields(expected)
    for name in fields(expected):
        np.testing.assert_array_equal(np.asarray(getattr(computed, name)), getattr(expected, name), err_msg=name)


def computed(result, **compute_options):
    names = fields(result)
    values = dask.compute(*(getattr(result, name) for name in names), **compute_options)
    return zelvix.Result(**dict(zip(names, values)))


def two_d(v):
    """A (N, 5) case: the rocks down a column, five frequencies across, one shared description."""
    columns = {name: (value[:, None] if np.ndim(value) == 1 else value) for name, value in v.items()}
    return columns | {
        "frequency": np.logspace(0, 4, 5),
        "connected": 1.0,
        "aligned": 0.3,
        "angle": 30.0,
        "aspect": v["aspect"][0],
        "fractions": v["fractions"][0],
    }


def scalar(v):
    """One sample, every input a number; one description."""
    numbers = {name: np.asarray(value).reshape(-1)[0] for name, value in v.items()}
    return numbers | {"aspect": v["aspect"][0], "fractions": v["fractions"][0]}


LAYOUTS = {
    # inputs chunked differently, per-sample pores with their family axis split too, NumPy mixed in
    "mixed chunks": (lambda v: v, {"K": 50, "porosity": 77, "aspect": (40, 2), "fractions": 64}),
    # every input chunked alike: the result keeps the chunks, down to a last block of one sample
    "one-sample block": (
        lambda v: v,
        dict.fromkeys(("K", "mu", "Kf", "perm", "porosity", "frequency", "connected", "aligned", "angle"), 100)
        | {"aspect": (100, 3), "fractions": (100, 3)},
    ),
    # a dask column against NumPy frequencies, a shared dask description
    "broadcast": (two_d, {"porosity": (64, 1), "aspect": 3, "fractions": 2}),
    # no sample axes at all
    "scalars": (scalar, {"porosity": (), "aspect": 3}),
}


@pytest.mark.parametrize("layout", LAYOUTS)
def test_lazy_inputs_give_the_in_memory_numbers(rocks, layout):
    make, chunks = LAYOUTS[layout]
    values = make(rocks)
    expected = run(values)
    result = run(lazy(values, **chunks))
    for name in zelvix.FIELDS:
        assert isinstance(getattr(result, name), da.Array), name
        assert getattr(result, name).shape == np.shape(getattr(expected, name)), name
    if layout == "one-sample block":
        assert result.vp.chunks == ((100, 100, 100, 1),)
        assert result.stiffness.chunks == ((100, 100, 100, 1), (6,), (6,))
    assert_same(computed(result), expected)


def test_outputs_select_fields_and_the_engine_runs_once_per_block(rocks, monkeypatch):
    from zelvix import _engine

    expected = run(rocks, outputs=("vp", "vsv", "stiffness"))
    calls = []
    run_engine = _engine.run
    monkeypatch.setattr(_engine, "run", lambda *args: calls.append(args) or run_engine(*args))
    result = run(lazy(rocks, porosity=100), outputs=("vsv", "stiffness", "vp"))
    assert fields(result) == ["vp", "vsv", "stiffness"]
    assert_same(computed(result, scheduler="sync"), expected)
    assert len(calls) == result.vp.numblocks[0] == 4


def put(v, name, index, value):
    v = {**v, name: np.array(v[name], dtype=float)}
    v[name][index] = value
    return v


CHECKS = {
    "1-D input": (lambda v: put(v, "porosity", 137, 1.5), {"porosity": 50}),
    "not finite": (lambda v: put(v, "K", 200, np.nan), {"K": 64}),
    "per-sample pores": (lambda v: put(v, "aspect", (123, 2), 0.0), {"aspect": (50, 2)}),
    "fraction sums": (lambda v: put(v, "fractions", (222, 1), 0.9), {"fractions": (100, 3)}),
    "2-D input": (
        lambda v: put(two_d(v) | {"connected": np.ones((N, 5))}, "connected", (250, 3), -0.5),
        {"connected": (40, 2)},
    ),
    # NumPy inputs beside dask ones are checked with them, at compute time
    "NumPy input": (lambda v: put(v, "porosity", 7, -0.1), {"K": 50}),
    "shared description": (lambda v: put(two_d(v), "fractions", 1, 0.5), {"porosity": (64, 1)}),
}


@pytest.mark.parametrize("case", CHECKS)
def test_checks_name_the_element_of_the_whole_input(rocks, case):
    make, chunks = CHECKS[case]
    values = make(rocks)
    with pytest.raises(ValueError) as in_memory:
        run(values)
    result = run(lazy(values, **chunks))  # dask inputs are checked block by block, when computed
    with pytest.raises(ValueError, match=f"^{re.escape(str(in_memory.value))}$"):
        computed(result)


def test_unchecked_lazy_inputs_give_the_unchecked_numbers(rocks):
    values = put(put(rocks, "frequency", 5, -1.0), "porosity", 150, 1.2)
    with pytest.warns(zelvix.ZelvixWarning):
        expected = run(values, check=False)
    result = run(lazy(values, frequency=100, porosity=100), check=False)
    with pytest.warns(zelvix.ZelvixWarning) as caught:
        assert_same(computed(result), expected)
    assert "1 sample(s) of the block [0:100] gave results that are not finite, first at sample 5" in [
        str(w.message) for w in caught
    ]


CAPPED_AT_137 = (
    "1 sample(s) of the block [100:150] have a pore family whose concentration times the porosity "
    "exceeds its aspect ratio, capped at half the aspect ratio, first at sample 137: the model is "
    "outside its dilute range there"
)


def capped_at_137(rocks):
    """Scenario 4 with one sample so porous that its thinnest cracks reach the cap."""
    return {
        **put(rocks, "porosity", 137, 0.9),
        "aspect": zelvix.scenario(4).aspect_ratios,
        "fractions": zelvix.scenario(4).fractions,
        "aligned": 0.0,
    }


def test_warnings_name_the_block_and_the_sample_of_the_whole_call(rocks):
    values = capped_at_137(rocks)
    with pytest.warns(zelvix.ZelvixWarning):
        expected = run(values)
    result = run(lazy(values, porosity=50))
    with pytest.warns(zelvix.ZelvixWarning) as caught:
        assert_same(computed(result), expected)
    assert CAPPED_AT_137 in [str(w.message) for w in caught]


def test_unit_warnings_name_the_block_and_numbers_warn_once(rocks):
    # A modulus in GPa at sample 137 is found in its block when computed; a density in g/cm³,
    # a number, once when the graph is made.
    values = {**put(rocks, "K", 137, 37.0), "rho": 2.65}
    with pytest.warns(zelvix.ZelvixWarning) as made:
        result = run(lazy(values, K=100), outputs="vp")
    assert [str(w.message) for w in made] == [
        "mineral.density = 2.65 is below 100 kg/m³: no mineral is that light; given in g/cm³? (multiply by 1000)"
    ]
    assert made[0].filename == __file__
    with pytest.warns(zelvix.ZelvixWarning) as caught:
        computed(result)
    messages = [str(w.message) for w in caught]
    assert (
        "1 sample(s) of the block [100:200] have mineral.bulk_modulus below 1e6 Pa, first at sample 137, where it is "
        "37.0: no mineral is that soft; given in GPa? (multiply by zelvix.units.GPa)"
    ) in messages
    assert not any("density" in m for m in messages)


@pytest.mark.parametrize(
    ("change", "error", "message"),
    [
        ({"porosity": da.ones(N + 1) * 0.2}, ValueError, r"porosity of shape \(302,\) does not broadcast"),
        ({"porosity": da.ones(N)[da.ones(N) > 0]}, ValueError, "porosity has unknown chunk sizes"),
        ({"porosity": dask.delayed(0.2)}, TypeError, "porosity must be a number, a NumPy or dask array"),
    ],
    ids=["shapes", "unknown chunks", "other dask object"],
)
def test_refused_lazy_inputs(rocks, change, error, message):
    with pytest.raises(error, match=message):
        run(rocks | change)


# ---------------------------------------------------------------------------------------------
# dask.distributed


def environment():
    """The environment of a worker process: this zelvix importable."""
    package_root = str(Path(zelvix.__file__).resolve().parents[1])
    paths = [package_root, *filter(None, os.environ.get("PYTHONPATH", "").split(os.pathsep))]
    return {**os.environ, "PYTHONPATH": os.pathsep.join(paths)}


@pytest.fixture(scope="module")
def local_client():
    """Two worker processes of one thread each, on the loopback address."""
    with (
        distributed.LocalCluster(
            n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1", dashboard_address=":0"
        ) as cluster,
        distributed.Client(cluster, set_as_default=False) as client,
    ):
        yield client


def scheduler_address(scheduler_file, timeout=30.0):
    """The address a scheduler writes to its file once it listens."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return json.loads(scheduler_file.read_text())["address"]
        except (FileNotFoundError, json.JSONDecodeError):
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


@pytest.fixture(scope="module")
def command_line_client(tmp_path_factory):
    """A scheduler and two workers started by the dask command, as on a real cluster."""
    folder = tmp_path_factory.mktemp("cluster")
    scheduler_file = folder / "scheduler.json"
    command = str(Path(sys.executable).with_name("dask"))
    processes = []
    with open(folder / "cluster.log", "w") as log:

        def start(*arguments):
            processes.append(
                subprocess.Popen(
                    [command, *arguments],
                    env=environment(),
                    stdout=log,
                    stderr=subprocess.STDOUT,
                    start_new_session=True,
                )
            )

        try:
            start(
                "scheduler",
                "--host",
                "127.0.0.1",
                "--port",
                "0",
                "--no-dashboard",
                "--scheduler-file",
                str(scheduler_file),
            )
            address = scheduler_address(scheduler_file)
            for _ in range(2):
                start(
                    "worker",
                    address,
                    "--host",
                    "127.0.0.1",
                    "--nthreads",
                    "1",
                    "--no-dashboard",
                    "--local-directory",
                    str(folder),
                )
            with distributed.Client(address, set_as_default=False) as client:
                client.wait_for_workers(2, timeout=30)
                yield client
        finally:
            for process in reversed(processes):  # workers first, then the scheduler
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()


@pytest.mark.parametrize("cluster", ["local_client", "command_line_client"])
@pytest.mark.parametrize("layout", ["mixed chunks", "broadcast"])
def test_clusters_give_the_in_memory_numbers(rocks, request, cluster, layout):
    client = request.getfixturevalue(cluster)
    make, chunks = LAYOUTS[layout]
    values = make(rocks)
    result = computed(run(lazy(values, **chunks)), scheduler=client)
    assert_same(result, run(values))
    assert len(client.scheduler_info()["workers"]) == 2


def compute_awaiting(array, client, caught, message):
    """array computed on the client, once `message` is among the caught warnings: workers send
    their warnings to the client as events, which may arrive after the result."""
    value = array.compute(scheduler=client)
    deadline = time.monotonic() + 30  # at once as a rule; the bound only spares a loaded machine
    while message not in [str(w.message) for w in caught] and time.monotonic() < deadline:
        time.sleep(0.05)
    return value


def test_cluster_errors_and_warnings_reach_the_client(rocks, local_client):
    values = capped_at_137(rocks)
    with pytest.warns(zelvix.ZelvixWarning):
        expected = run(values, outputs="vp").vp
    result = run(lazy(values, porosity=50), outputs="vp")
    with pytest.warns(zelvix.ZelvixWarning) as caught:
        vp = compute_awaiting(result.vp, local_client, caught, CAPPED_AT_137)
    assert CAPPED_AT_137 in [str(w.message) for w in caught]
    # Pickled on the way: the attributes arrive with the text.
    sent = next(w.message for w in caught if str(w.message) == CAPPED_AT_137)
    assert (sent.kind, sent.count, sent.first) == ("capped", 1, (137,))
    np.testing.assert_array_equal(vp, expected)

    bad = run(lazy(put(rocks, "porosity", 222, 1.0), porosity=64))
    with pytest.raises(ValueError, match=re.escape("porosity[222] = 1.0 must be in [0, 1)")):
        bad.density.compute(scheduler=local_client)


# ---------------------------------------------------------------------------------------------
# xarray


@pytest.fixture
def labelled(rocks):
    """A log of 301 depths at five frequencies: DataArrays, with per-depth pores."""
    depth = xr.DataArray(1000.0 + np.arange(N), dims="depth", attrs={"units": "m"})
    frequency = np.logspace(0, 4, 5)
    return {
        **rocks,
        "K": xr.DataArray(rocks["K"], dims="depth", coords={"depth": depth}),
        "mu": xr.DataArray(rocks["mu"], dims="depth"),
        "porosity": xr.DataArray(
            rocks["porosity"], dims="depth", coords={"depth": depth, "well": "A-1"}, attrs={"units": "1"}
        ),
        "frequency": xr.DataArray(frequency, dims="frequency", coords={"frequency": frequency}),
        "aspect": xr.DataArray(rocks["aspect"], dims=("depth", "family"), coords={"depth": depth}),
        "fractions": xr.DataArray(rocks["fractions"], dims=("depth", "pore")),  # its own family name
        "Kf": 2.6e9,
        "perm": 1e-13,
        "connected": 0.5,
        "aligned": 0.2,
        "angle": 30.0,
    }


def numpy_twin(values):
    """The NumPy inputs of the same call: depth down the rows, frequency across."""
    plain = {name: (v.values if isinstance(v, xr.DataArray) else v) for name, v in values.items()}
    return {
        **plain,
        **{name: plain[name][:, None] for name in ("K", "mu", "porosity")},
        "aspect": plain["aspect"][:, None, :],
        "fractions": plain["fractions"][:, None, :],
    }


@pytest.mark.parametrize("backend", ["numpy", "dask"])
def test_dataarray_inputs_keep_their_dimensions_and_coordinates(labelled, backend):
    values = labelled
    if backend == "dask":
        values = {**values, "porosity": values["porosity"].chunk(depth=64), "aspect": values["aspect"].chunk(depth=100)}
    result = run(values)
    for name in zelvix.FIELDS:
        field = getattr(result, name)
        assert isinstance(field, xr.DataArray) and field.name == name
        assert field.dims[:2] == ("depth", "frequency")
        assert (field.chunks is not None) == (backend == "dask")
    assert result.stiffness.dims[2:] == ("voigt_row", "voigt_column")
    np.testing.assert_array_equal(result.vp.depth, labelled["K"].depth)
    np.testing.assert_array_equal(result.vp.frequency, labelled["frequency"])
    assert result.vp.well == "A-1" and result.vp.attrs == {"units": "m/s"}
    assert result.vp.depth.attrs == {"units": "m"}
    assert_same(result, run(numpy_twin(labelled)))
    c33 = result.stiffness.sel(voigt_row=3, voigt_column=3)
    np.testing.assert_array_equal(c33, run(numpy_twin(labelled)).stiffness[..., 2, 2])


@pytest.mark.parametrize(
    ("change", "error", "message"),
    [
        ({"angle": np.zeros(N)}, ValueError, r"angle of shape \(301,\) has axes without names"),
        ({"fractions": np.tile([0.8, 0.15, 0.05], (N, 1))}, ValueError, "pores.fractions of shape"),
        ({"angle": xr.Dataset({"angle": ("depth", np.zeros(N))})}, TypeError, "angle must be a number, an array or"),
    ],
    ids=["plain array", "plain descriptions", "Dataset"],
)
def test_refused_labelled_inputs(labelled, change, error, message):
    with pytest.raises(error, match=message):
        run(labelled | change)


def test_to_xarray_gives_one_variable_per_computed_field(rocks):
    expected = run(rocks, outputs=("stiffness", "vp"))
    for result in (expected, run(lazy(rocks, porosity=100), outputs=("stiffness", "vp"))):
        dataset = result.to_xarray()
        assert list(dataset.data_vars) == ["vp", "stiffness"]
        assert dataset.vp.dims == ("sample_0",) and dataset.vp.attrs["units"] == "m/s"
        assert dataset.stiffness.dims == ("sample_0", "voigt_row", "voigt_column")
        assert (dataset.vp.chunks is not None) == isinstance(result.vp, da.Array)
        assert_same(zelvix.Result(**{k: v.values for k, v in dataset.data_vars.items()}), expected)

    grid = two_d(rocks)
    dataset = run(grid, outputs="density").to_xarray(dims=["depth", "frequency"])
    assert dataset.density.dims == ("depth", "frequency")
    scalar_set = run(scalar(rocks)).to_xarray()
    assert scalar_set.vp.dims == () and scalar_set.stiffness.dims == ("voigt_row", "voigt_column")
    with pytest.raises(ValueError, match=r"dims names 1 dimension\(s\) but the result has 2 sample axes"):
        run(grid).to_xarray(dims="depth")


def test_to_xarray_of_a_labelled_result_keeps_its_dimensions(labelled):
    result = run(labelled, outputs=("vp", "stiffness"))
    dataset = result.to_xarray()
    assert dataset.vp.dims == ("depth", "frequency") and dataset.depth.attrs == {"units": "m"}
    xr.testing.assert_identical(dataset.stiffness, result.stiffness)
    assert result.to_xarray(dims=("depth", "frequency")).identical(dataset)
    with pytest.raises(ValueError, match=r"the result's dimensions are \('depth', 'frequency'\)"):
        result.to_xarray(dims=("sample_0", "sample_1"))


def test_numpy_is_the_only_dependency_of_the_in_memory_model():
    code = (
        "import sys, zelvix\n"
        "zelvix.model(zelvix.Mineral(37e9, 44e9, 2650.0), zelvix.Fluid(2.6e9, 1030.0, 1e-3), 0.2,\n"
        "             zelvix.scenario(2), permeability=1e-13, frequency=[1.0, 2.0])\n"
        "print(sorted(m for m in sys.modules if m.split('.')[0] in ('dask', 'xarray', 'pandas', 'distributed')))\n"
    )
    out = subprocess.run([sys.executable, "-c", code], env=environment(), capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "[]"


def test_to_xarray_keeps_the_inputs_attributes_and_merges_back(labelled):
    # Attributes the inputs give without conflict go with every result and the Dataset, as
    # xarray's drop_conflicts combines them; those of one variable (units, long_name) do not.
    survey = {"survey": "North block", "processing": "inversion 3"}
    porosity = labelled["porosity"].assign_attrs(survey, long_name="porosity")
    bulk = labelled["K"].assign_attrs(survey, units="Pa", processing="well tie")
    result = run(labelled | {"porosity": porosity, "K": bulk}, outputs=("vp", "density"))
    dataset = result.to_xarray()
    assert dataset.attrs == {"survey": "North block"}
    assert dataset.vp.attrs == {"survey": "North block", "units": "m/s"}
    assert result.density.attrs == dataset.density.attrs
    merged = xr.Dataset({"porosity": porosity}).merge(dataset)
    assert list(merged.data_vars) == ["porosity", "vp", "density"]
    assert merged.porosity.attrs["long_name"] == "porosity" and merged.depth.attrs == {"units": "m"}
