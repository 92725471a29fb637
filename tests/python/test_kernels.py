"""Every array kernel of the package's own build that this processor runs (the baseline
SSE2, AVX2, AVX-512 on x86-64; NEON on 64-bit ARM) gives the scalar function's bits,
through both of the ufuncs' paths: into three result columns, and into records when the
results are strided. The package is built apart from the C library's tests (pip drives its
own CMake build), so its kernels are checked here, as it is installed."""
import pathlib

import numpy as np
import pytest

import quelvarwind as qw
from quelvarwind import _core

TABLE = pathlib.Path(__file__).resolve().parent.parent / "numeric" / "numeric.tsv"
FUNCTIONS = {"true": (qw.true_wind, 4), "ground": (qw.ground_wind, 5),
             "apparent": (qw.apparent_wind, 4)}


def same_bits(a, b):
    """Equal bit for bit, any NaN matching any NaN."""
    a, b = np.asarray(a, dtype=np.float64), np.asarray(b, dtype=np.float64)
    return bool(np.all((np.isnan(a) & np.isnan(b)) | (a.view(np.uint64) == b.view(np.uint64))))


def table(name):
    """The shared table's inputs and results (angle, direction, speed) for one function."""
    rows = [line.split("\t") for line in TABLE.read_text().splitlines()
            if line.startswith(name + "\t")]
    values = np.array([[int(f, 16) for f in r[1:]] for r in rows],
                      dtype=np.uint64).view(np.float64)
    inputs = FUNCTIONS[name][1]
    return [values[:, k].copy() for k in range(inputs)], values[:, inputs:].T


def awkward(n, inputs, seed):
    """Readings down every path of the kernels: angles of several turns, calms, boats at
    rest, speeds whose squares overflow or underflow, NaN and infinities among them, and
    lengths that are not a whole number of blocks."""
    rng = np.random.default_rng(seed)
    columns = []
    for k in range(inputs):
        angle = k in (0, inputs - 2) or (inputs == 5 and k == 1)
        v = rng.uniform(-1080, 1080, n) if angle else rng.uniform(0, 40, n)
        picks = rng.integers(0, 37, n)
        v[picks == 0] = 0.0
        v[picks == 1] = np.nan
        v[picks == 2] = np.inf
        v[picks == 3] = -np.inf
        v[picks == 4] = 1e160 * rng.uniform(1, 9)
        v[picks == 5] = 1e-170
        v[picks == 6] = -0.0
        columns.append(v)
    return columns


def scalar(function, inputs):
    """The scalar function's answers: inputs strided in memory take the ufunc's loop that
    calls the C library's scalar function once a reading."""
    spaced = [np.repeat(v, 2)[::2] for v in inputs]
    assert len(inputs[0]) == 1 or not spaced[0].flags.c_contiguous
    return function(*spaced)


@pytest.fixture(params=_core.kernels())
def kernel(request):
    before = _core.kernel()
    _core.use_kernel(request.param)
    yield request.param
    _core.use_kernel(before)


def test_the_widest_kernel_is_the_default_and_the_baseline_is_always_there():
    kernels = _core.kernels()
    assert kernels[0] in ("sse2", "neon", "simd128", "scalar")
    assert _core.kernel() == kernels[-1]
    with pytest.raises(ValueError, match="no kernel avx1024"):
        _core.use_kernel("avx1024")


@pytest.mark.parametrize("name", sorted(FUNCTIONS))
def test_each_kernel_gives_the_shared_tables_bits(kernel, name):
    function = FUNCTIONS[name][0]
    inputs, want = table(name)
    assert _core.kernel() == kernel
    columns = function(*inputs)
    for got, expected in zip(columns, want):
        assert same_bits(got, expected), (kernel, name)
    # Strided results: the kernel's records, then copied out.
    out = tuple(np.empty(2 * len(inputs[0]))[::2] for _ in range(3))
    function(*inputs, out=out)
    for got, expected in zip(out, want):
        assert same_bits(got, expected), (kernel, name)


@pytest.mark.parametrize("name", sorted(FUNCTIONS))
@pytest.mark.parametrize("n", [1, 7, 8, 33, 100_003])
def test_each_kernel_gives_the_scalar_functions_bits(kernel, name, n):
    function, count = FUNCTIONS[name]
    inputs = awkward(n, count, seed=n)
    want = scalar(function, inputs)
    got = function(*inputs)
    for g, w in zip(got, want):
        assert same_bits(g, w), (kernel, name, n)
    out = tuple(np.empty(3 * n)[1::3] for _ in range(3))
    function(*inputs, out=out)
    for g, w in zip(out, want):
        assert same_bits(g, w), (kernel, name, n)
