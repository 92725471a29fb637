"""The Python package against the C library: the same bits, NumPy's broadcasting, clear
errors, and known answers worked out by hand from the geometry."""
import ctypes
import math
import os
import pathlib
import threading

import numpy as np
import pytest

import quelvarwind as qw
from nmea_lines import sentence

TABLE = pathlib.Path(__file__).resolve().parent.parent / "numeric" / "numeric.tsv"

# The first ten of the published test cases of the standard research-vessel true-wind
# algorithm (heading, course, speed over ground, wind angle off the bow, wind speed) and
# the answers (angle, direction, speed); None for a calm's missing direction.
ROOT50 = math.sqrt(50.0)
ATAN43 = math.degrees(math.atan2(4.0, -3.0))
RESEARCH = [
    ((0, 0, 0, 90, 5), (90, 90, 5)),
    ((90, 0, 0, 90, 5), (90, 180, 5)),
    ((0, 0, 5, 0, 5), (None, None, 0)),
    ((0, 0, 5, 0, 0), (180, 180, 5)),
    ((180, 180, 5, 180, 5), (180, 0, 10)),
    ((90, 90, 5, 90, 5), (135, 225, ROOT50)),
    ((45, 90, 5, 135, 5), (180, 225, ROOT50)),
    ((225, 225, 5, 270, 5), (-135, 90, ROOT50)),
    ((270, 270, 3, 90, 4), (ATAN43, 270 + ATAN43 - 360, 5)),
    ((0, 0, 0, 0, 0), (None, None, 0)),
]


def bits(x):
    return np.asarray(x, dtype=np.float64).view(np.uint64)


def same_bits(a, b):
    """Equal bit for bit, any NaN matching any NaN."""
    a, b = np.asarray(a, dtype=np.float64), np.asarray(b, dtype=np.float64)
    return bool(np.all((np.isnan(a) & np.isnan(b)) | (bits(a) == bits(b))))


def gap(a, b):
    d = abs(a - b) % 360.0
    return min(d, 360.0 - d)


@pytest.mark.parametrize("inputs,want", RESEARCH)
def test_research_vessel_cases(inputs, want):
    w = qw.ground_wind(*inputs)
    assert isinstance(w.speed, float) and isinstance(w.direction, float)
    assert w.speed == pytest.approx(want[2], abs=1e-12)
    if want[0] is None:
        assert math.isnan(w.angle) and math.isnan(w.direction)
    else:
        assert gap(w.angle, want[0]) < 1e-12
        assert gap(w.direction, want[1]) < 1e-12


def test_exactly_astern_and_the_inverse():
    w = qw.true_wind(0, 5, 180, 5)
    assert (w.angle, w.direction, w.speed) == (180.0, 180.0, 10.0)
    a = qw.apparent_wind(0, 5, w.direction, w.speed)
    assert (a.angle, a.direction, a.speed) == (180.0, 180.0, 5.0)


def test_arrays_broadcast_as_numpy_does():
    heading = np.array([[0.0], [90.0], [180.0]])   # (3, 1)
    speed = [2.0, 4.0, 6.0, 8.0]                   # (4,)
    w = qw.true_wind(heading, speed, 30, 12)
    assert w.speed.shape == w.angle.shape == w.direction.shape == (3, 4)
    assert w.speed.dtype == np.float64
    for i in range(3):
        for j in range(4):
            one = qw.true_wind(float(heading[i, 0]), speed[j], 30.0, 12.0)
            assert same_bits(w.angle[i, j], one.angle)
            assert same_bits(w.direction[i, j], one.direction)
            assert same_bits(w.speed[i, j], one.speed)


@pytest.mark.parametrize("shape", [(0,), (1,), (5,), (2, 3), (2, 0, 4)])
def test_shapes_pass_through(shape):
    w = qw.ground_wind(np.full(shape, 10.0), 15.0, 6.0, 40.0, 11.0)
    assert w.angle.shape == shape and w.speed.shape == shape


def test_a_one_element_array_stays_an_array():
    w = qw.true_wind([90], 6, -45, 12)
    assert isinstance(w.speed, np.ndarray) and w.speed.shape == (1,)


def test_integers_and_pandas_like_columns():
    class Column:  # what a pandas Series offers NumPy
        def __init__(self, values):
            self.values = np.asarray(values)

        def __array__(self, dtype=None):
            return self.values if dtype is None else self.values.astype(dtype)

    w = qw.true_wind(Column([90, 10]), Column([6, 10]), Column([-45, -20]), [12, 12])
    want = qw.true_wind(np.array([90.0, 10.0]), [6.0, 10.0], [-45.0, -20.0], 12.0)
    assert same_bits(w.speed, want.speed) and same_bits(w.direction, want.direction)


def test_pandas_columns():
    pd = pytest.importorskip("pandas")
    log = pd.DataFrame({"heading": [90.0, 10.0], "stw": [6, 10], "awa": [-45.0, -20.0],
                        "aws": [12.0, float("nan")]})
    w = qw.true_wind(log.heading, log.stw, log.awa, log.aws)
    want = qw.true_wind(90.0, 6.0, -45.0, 12.0)
    assert same_bits(w.direction[0], want.direction) and same_bits(w.speed[0], want.speed)
    assert math.isnan(w.speed[1])  # a sensor that dropped out stays unknown
    assert isinstance(w.speed, pd.Series) and list(w.speed.index) == [0, 1]


def test_pandas_series_beside_scalars_and_arrays_align_as_pandas_arithmetic():
    pd = pytest.importorskip("pandas")
    log = pd.DataFrame({"hdg": [90.0, 10.0], "stw": [6.0, 10.0]}, index=[10, 11])
    # A fixed apparent wind, as scalars: the pandas Debian ships refuses a ufunc of several
    # outputs on Series mixed with anything else.
    w = qw.true_wind(log.hdg, log.stw, -45, 12)
    want = qw.true_wind(np.array([90.0, 10.0]), [6.0, 10.0], -45.0, 12.0)
    assert isinstance(w.speed, pd.Series) and list(w.speed.index) == [10, 11]
    assert same_bits(w.speed.to_numpy(), want.speed) and same_bits(w.direction.to_numpy(), want.direction)
    # An array by position; Series on different indexes joined as pandas joins them.
    by_position = qw.true_wind(log.hdg, 6.0, np.array([-45.0, 0.0]), 12.0)
    assert list(by_position.speed.index) == [10, 11] and by_position.speed[11] == 6.0
    heading = pd.Series([90.0, 10.0], index=[0, 1])
    speed = pd.Series([6.0, 6.0], index=[1, 2])
    joined = qw.true_wind(heading, speed, 180.0, 12.0)
    assert list(joined.speed.index) == [0, 1, 2]
    assert math.isnan(joined.speed[0]) and joined.speed[1] == 18.0 and math.isnan(joined.direction[2])
    assert joined.direction[1] == (10.0 + 180.0) % 360


def test_calm_and_nan():
    w = qw.true_wind([0, math.nan, 0], [5, 1, math.nan], [0, 10, 10], [5, 3, 3])
    assert w.speed[0] == 0 and math.isnan(w.direction[0]) and math.isnan(w.angle[0])
    # An unknown heading leaves the direction unknown, not the speed or the angle off the bow.
    assert math.isnan(w.direction[1]) and not math.isnan(w.speed[1] + w.angle[1])
    assert np.isnan([w.angle[2], w.direction[2], w.speed[2]]).all()


@pytest.mark.parametrize("bad,error", [
    *[pytest.param(v, TypeError, marks=pytest.mark.skipif(
        np.dtype(np.longdouble).itemsize <= 8, reason="long double is double here"))
      for v in (np.array([90.0], dtype=np.longdouble), np.longdouble(90))],
    ("90", TypeError), (["90", "10"], TypeError), (None, TypeError), ([1.0, None], TypeError),
    (1 + 2j, TypeError), (True, TypeError), (object(), TypeError),
])
def test_values_that_are_not_numbers(bad, error):
    with pytest.raises(error, match="heading must be numbers"):
        qw.true_wind(bad, 6, 45, 12)


def test_shapes_that_do_not_broadcast():
    with pytest.raises(ValueError, match=r"do not broadcast.*heading \(3,\).*boat_speed \(2,\)"):
        qw.true_wind([1, 2, 3], [1, 2], 0, 5)


def test_results_are_the_c_librarys_table_bit_for_bit():
    rows = [line.split("\t") for line in TABLE.read_text().splitlines()
            if line and not line.startswith("#")]
    function = {"true": qw.true_wind, "ground": qw.ground_wind, "apparent": qw.apparent_wind}
    for name in function:
        picked = [r for r in rows if r[0] == name]
        values = np.array([[int(f, 16) for f in r[1:]] for r in picked],
                          dtype=np.uint64).view(np.float64)
        inputs = values.shape[1] - 3
        w = function[name](*values[:, :inputs].T)
        assert same_bits(w.angle, values[:, inputs]), name
        assert same_bits(w.direction, values[:, inputs + 1]), name
        assert same_bits(w.speed, values[:, inputs + 2]), name
    # A damper's third result after two samples; the mean of six readings.
    for r in (r for r in rows if r[0] == "damp"):
        v = np.array([int(f, 16) for f in r[1:]], dtype=np.uint64).view(np.float64)
        samples = v[2:14].reshape(3, 4)
        w = qw.damp(samples[:, 0], qw.Wind(*samples[:, 1:].T), v[0], v[1])
        assert same_bits([w.angle[-1], w.direction[-1], w.speed[-1]], v[14:]), r
    for r in (r for r in rows if r[0] == "mean"):
        v = np.array([int(f, 16) for f in r[1:]], dtype=np.uint64).view(np.float64)
        m = qw.mean_wind(v[:6], v[6:12])
        assert same_bits(list(m), v[12:]), r
    # The corrected rows are the C API's own (the package has no array form of the chain),
    # the solve rows the pipeline's.
    assert len([r for r in rows if r[0] not in ("corrected", "solve")]) == 3642


class Wind(ctypes.Structure):
    _fields_ = [("angle", ctypes.c_double), ("direction", ctypes.c_double),
                ("speed", ctypes.c_double)]


@pytest.fixture(scope="module")
def clib():
    path = os.environ.get("QUELVARWIND_LIBRARY")
    if not path:
        pytest.skip("QUELVARWIND_LIBRARY names no built C library")
    lib = ctypes.CDLL(path)
    pointer = np.ctypeslib.ndpointer(dtype=np.float64, flags="C_CONTIGUOUS")
    lib.qw_true_wind_n.argtypes = [ctypes.c_size_t] + [pointer] * 4 + [ctypes.c_void_p]
    lib.qw_ground_wind_n.argtypes = [ctypes.c_size_t] + [pointer] * 5 + [ctypes.c_void_p]
    lib.qw_true_wind.restype = Wind
    lib.qw_true_wind.argtypes = [ctypes.c_double] * 4
    lib.qw_version.restype = ctypes.c_char_p
    return lib


def random_readings(n, count):
    rng = np.random.default_rng(20261222)
    directions = rng.uniform(-720, 1080, size=(count, n))
    speeds = rng.uniform(0, 60, size=(count, n))
    speeds[:, ::17] = 0.0  # calms and boats at rest
    return directions, speeds


def test_agreement_with_the_c_library_over_a_large_random_array(clib):
    n = 1_000_000
    d, s = random_readings(n, 3)
    for solve, c_function, args in [
        (qw.true_wind, clib.qw_true_wind_n, (d[0], s[0], d[1], s[1])),
        (qw.ground_wind, clib.qw_ground_wind_n, (d[0], d[2], s[0], d[1], s[1])),
    ]:
        out = np.empty((n, 3), dtype=np.float64)
        c_function(n, *args, out.ctypes.data)
        w = solve(*args)
        assert same_bits(w.angle, out[:, 0])
        assert same_bits(w.direction, out[:, 1])
        assert same_bits(w.speed, out[:, 2])
    # And the scalar C function on some of them.
    for i in range(0, n, 50_000):
        c = clib.qw_true_wind(d[0, i], s[0, i], d[1, i], s[1, i])
        p = qw.true_wind(d[0, i], s[0, i], d[1, i], s[1, i])
        assert same_bits([p.angle, p.direction, p.speed], [c.angle, c.direction, c.speed])
    assert clib.qw_version().decode() == qw.__version__


def test_threads_get_the_same_answers():
    d, s = random_readings(100_000, 2)
    want = qw.true_wind(d[0], s[0], d[1], s[1])
    got = [None] * 4

    def work(k):
        got[k] = qw.true_wind(d[0], s[0], d[1], s[1])

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for g in got:
        assert same_bits(g.speed, want.speed) and same_bits(g.direction, want.direction)


def test_conventions_are_stated_and_typed():
    for f in (qw.true_wind, qw.ground_wind, qw.apparent_wind):
        assert "FROM" in f.__doc__
    assert "negative to port" in qw.__doc__
    assert (pathlib.Path(qw.__file__).parent / "py.typed").exists()
    assert qw.Wind._fields == ("angle", "direction", "speed")


def test_damp_is_the_same_at_any_rate():
    # A wind freshening 0.5 kn a second from 6 kn: the filter of the joined-up readings is
    # x(t) - r tau (1 - e^(-t / tau)) at every sample, whatever the rate.
    for rate in (0.2, 1.0, 10.0):
        t = np.arange(0, 30 * rate + 1) / rate
        speed = 6.0 + 0.5 * t
        w = qw.damp(t, qw.Wind(np.zeros_like(t), np.full_like(t, 270.0), speed), 2.0, max_gap=10)
        np.testing.assert_allclose(w.speed, speed - 0.5 * 2.0 * (1 - np.exp(-t / 2.0)), atol=1e-9)
        np.testing.assert_allclose(w.direction, 270.0, atol=1e-9)


def test_damp_goes_the_short_way_round_and_takes_pandas_times():
    pd = pytest.importorskip("pandas")
    times = pd.date_range("2026-06-01T12:00:00", periods=40, freq="500ms")
    direction = np.where(np.arange(40) % 2 == 0, 350.0, 10.0)
    w = qw.damp(times, qw.Wind(direction - 30.0, direction, np.full(40, 8.0)), 5.0)
    gap = np.minimum(w.direction % 360, 360 - w.direction % 360)
    assert np.all(gap <= 10.0 + 1e-9)
    assert abs(gap[-1]) < 1.0


def test_mean_wind_against_plain_numpy():
    rng = np.random.default_rng(7)
    d = rng.uniform(300, 420, 500) % 360
    s = rng.uniform(0, 20, 500)
    d[::50] = np.nan
    m = qw.mean_wind(d, s)
    ok = ~np.isnan(d)
    r = np.radians(d[ok])
    x, y = (s[ok] * np.cos(r)).mean(), (s[ok] * np.sin(r)).mean()
    e = np.sqrt(1 - np.cos(r).mean() ** 2 - np.sin(r).mean() ** 2)
    sd = np.degrees(np.arcsin(e)) * (1 + (2 / np.sqrt(3) - 1) * e ** 3)
    assert m.count == ok.sum()
    assert m.direction == pytest.approx(np.degrees(np.arctan2(y, x)) % 360, abs=1e-9)
    assert m.speed == pytest.approx(s[ok].mean(), rel=1e-12)
    assert m.vector_speed == pytest.approx(np.hypot(x, y), rel=1e-12)
    assert m.direction_sd == pytest.approx(sd, rel=1e-9)
    empty = qw.mean_wind([], [])
    assert empty.count == 0 and math.isnan(empty.direction)


def test_mean_wind_in_a_pandas_resample():
    pd = pytest.importorskip("pandas")
    index = pd.date_range("2026-06-01T12:00:00", periods=120, freq="1s")
    frame = pd.DataFrame({"dir": np.where(np.arange(120) < 60, 90.0, 180.0), "speed": 10.0},
                         index=index)
    means = frame.resample("1min").apply(lambda g: qw.mean_wind(g.dir, g.speed).direction)
    assert list(means.iloc[:, 0] if means.ndim == 2 else means) == [90.0, 180.0]


def _table(name, inputs=4):
    rows = [line.split("\t") for line in TABLE.read_text().splitlines()
            if line.startswith(name + "\t")]
    values = np.array([[int(f, 16) for f in r[1:]] for r in rows],
                      dtype=np.uint64).view(np.float64)
    return values[:, :inputs].T.copy(), values[:, inputs:].T.copy()


def _plain(x):
    """What a result holds, as a float64 ndarray (NaN where masked or NA)."""
    if hasattr(x, "compute"):
        x = x.compute()
    if isinstance(x, np.ma.MaskedArray):
        return np.ma.filled(x.astype(np.float64), np.nan)
    if hasattr(x, "to_numpy"):
        return np.asarray(x.to_numpy(dtype=np.float64, na_value=np.nan)
                          if hasattr(x, "array") else x.to_numpy(), dtype=np.float64)
    return np.asarray(x, dtype=np.float64)


def _kinds():
    """Input kinds: how to wrap the table's heading column, and what must come back."""
    pd = pytest.importorskip("pandas")
    kinds = {
        "ndarray": (lambda h: h, np.ndarray),
        "list": (lambda h: list(h), np.ndarray),
        "pandas Series": (lambda h: pd.Series(h, index=np.arange(len(h)) * 10), pd.Series),
        "masked array": (lambda h: np.ma.array(h, mask=np.arange(len(h)) % 7 == 0), np.ma.MaskedArray),
    }
    try:
        import xarray as xr
        kinds["xarray DataArray"] = (lambda h: xr.DataArray(h, dims=["t"], coords={"t": np.arange(len(h))}),
                                     xr.DataArray)
    except ImportError:
        pass
    try:
        import dask.array as da
        kinds["dask array"] = (lambda h: da.from_array(h, chunks=97), da.Array)
    except ImportError:
        pass
    return kinds


def test_every_input_kind_gives_the_c_librarys_bits():
    inputs, want = _table("true")
    for name, (wrap, kind) in _kinds().items():
        w = qw.true_wind(wrap(inputs[0]), *inputs[1:])
        for got, expected in zip(w, want):
            assert isinstance(got, kind), name
            got = _plain(got)
            if name == "masked array":
                keep = np.arange(len(expected)) % 7 != 0
                assert np.isnan(got[~keep]).all(), name
                got, expected = got[keep], expected[keep]
            assert same_bits(got, expected), name


def test_index_coordinates_and_laziness_are_kept():
    pd = pytest.importorskip("pandas")
    s = pd.Series([90.0, 10.0], index=["a", "b"])
    assert list(qw.true_wind(s, 6, -45, 12).speed.index) == ["a", "b"]
    nullable = pd.Series([90.0, None, 10.0], dtype="Float64")
    w = qw.true_wind(nullable, 6, -45, 12)
    assert w.direction.dtype == "Float64" and w.direction.isna().tolist() == [False, True, False]
    try:
        import dask.array as da
    except ImportError:
        pytest.skip("python3-dask is not installed")
    lazy = qw.ground_wind(da.from_array(np.full(10, 20.0), chunks=3), 25.0, 6.0, 40.0, 11.0)
    assert hasattr(lazy.speed, "dask")  # nothing computed yet
    assert same_bits(lazy.speed.compute(), qw.ground_wind(np.full(10, 20.0), 25.0, 6.0, 40.0, 11.0).speed)


@pytest.mark.parametrize("name, function, inputs", [
    ("true", qw.true_wind, 4), ("ground", qw.ground_wind, 5), ("apparent", qw.apparent_wind, 4)])
def test_out_may_be_an_input(name, function, inputs):
    # Written in place over an input, as out= allows: each result over each input in turn,
    # on the table's rows (which the vectors hand back to the scalar function now and then:
    # a turn and more, calms, NaN), gives the table's bits.
    columns, want = _table(name, inputs)
    for over in range(inputs):
        for result in range(3):
            given = [c.copy() for c in columns]
            out = [np.full(columns.shape[1], -1.0) for _ in range(3)]
            out[result] = given[over]
            function(*given, out=tuple(out))
            assert same_bits(out[result], want[result]), (over, result)


def test_out_where_casting_and_shapes():
    inputs, want = _table("true")
    out = tuple(np.full(inputs.shape[1], -1.0) for _ in range(3))
    w = qw.true_wind(*inputs, out=out)
    assert all(a is b for a, b in zip(w, out))
    assert all(same_bits(o, e) for o, e in zip(out, want))
    mask = np.arange(inputs.shape[1]) % 2 == 0
    kept = tuple(np.full(inputs.shape[1], -1.0) for _ in range(3))
    qw.true_wind(*inputs, out=kept, where=mask)
    assert same_bits(kept[2][mask], want[2][mask]) and (kept[2][~mask] == -1.0).all()
    # Integers and float32 are cast to double, as NumPy casts them.
    ints = qw.true_wind(np.array([90, 10]), np.array([6, 10], dtype=np.int16), -45, 12)
    assert same_bits(ints.speed, qw.true_wind([90.0, 10.0], [6.0, 10.0], -45.0, 12.0).speed)
    f32 = np.array([90.5, 10.25], dtype=np.float32)
    assert same_bits(qw.true_wind(f32, 6, -45, 12).speed,
                     qw.true_wind(f32.astype(np.float64), 6, -45, 12).speed)
    assert isinstance(qw.true_wind(np.array(90.0), 6, -45, 12).speed, float)  # 0-d
    assert qw.true_wind(np.array([]), 6, -45, 12).speed.shape == (0,)
    numbers = np.array([90.0, 10], dtype=object)  # Python objects that are numbers
    assert same_bits(qw.true_wind(numbers, 6, -45, 12).speed, qw.true_wind([90.0, 10.0], 6, -45, 12).speed)
    for bad in (np.array(["90"]), np.array([1.0, "x"], dtype=object), np.array([True])):
        with pytest.raises(TypeError):
            qw.true_wind(bad, 6, -45, 12)


def test_nan_in_gives_nan_out_without_warnings():
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        w = qw.true_wind([math.nan, 0.0], [1.0, math.inf], [0.0, 0.0], [1.0, 1.0])
    assert math.isnan(w.direction[0])


FIXTURES = pathlib.Path(__file__).resolve().parents[1] / "windspeed" / "fixtures"



@pytest.mark.parametrize("log,ground", [("sailing.nmea", False), ("research.nmea", False),
                                        ("research.nmea", True), ("messy.nmea", False),
                                        ("stamped.nmea", False), ("stamped.nmea", True),
                                        ("tagged.nmea", False)])
@pytest.mark.parametrize("damping", [0.0, 3.0])
def test_read_nmea_gives_the_commands_numbers(windspeed, log, ground, damping):
    import subprocess
    pytest.importorskip("pandas")
    args = [windspeed, "--nmea", str(FIXTURES / log), "--talker", "WS", "--damping", str(damping)]
    out = subprocess.run(args + (["--ground"] if ground else []), capture_output=True, text=True,
                         check=True).stdout
    # Our MWD: true direction (1 decimal) and knots (as many decimals as printed).
    written = [line[line.index("$WSMWD,"):].split("*")[0].split(",")
               for line in out.splitlines() if "$WSMWD," in line]
    frame = qw.read_nmea(FIXTURES / log, damping=damping)
    direction, speed = ("ground_dir", "ground_speed") if ground else ("true_dir", "true_speed")
    rows = frame[frame[speed].notna()]
    assert len(frame) > 0 and len(rows) == len(written)
    for (_, row), fields in zip(rows.iterrows(), written):
        places = len(fields[5].partition(".")[2])
        assert fields[5] == f"{row[speed]:.{places}f}"
        want = "" if math.isnan(row[direction]) else f"{row[direction] % 360:.1f}".replace("360.0", "0.0")
        assert fields[1] == want


def test_read_nmea_times_and_notes():
    pd = pytest.importorskip("pandas")
    stamped = qw.read_nmea(FIXTURES / "stamped.nmea")
    assert isinstance(stamped.index, pd.DatetimeIndex)
    assert str(stamped.index[0]) == "2014-08-01 23:59:58.783000+00:00"
    # Neither wind for two of them: what each lacked.
    assert stamped.attrs["notes"] == [
        "2 of 5 apparent-wind readings unanswered: 2 stale speed through the water, "
        "2 stale heading, 2 stale course over ground, 2 stale speed over ground"]
    with open(FIXTURES / "sailing.nmea", "rb") as f:  # a file object; a log without times
        sailing = qw.read_nmea(f)
    assert isinstance(sailing.index, pd.RangeIndex) and len(sailing) == 3
    assert list(sailing.columns[:3]) == ["line", "heading", "magnetic_heading"]


# The readings every face answers alike, as the command does (its edges cases): negative
# speeds through the water, over the ground and of the wind, heels beyond 70 degrees either
# way where the calibration needs the heel, and a time whose zone offset no zone has
# (+20:00, beside +14:00, which is one).
def test_edge_readings_are_answered_as_the_command_answers_them():
    import csv
    pd = pytest.importorskip("pandas")
    frame = qw.read_csv(FIXTURES / "edges.csv", time="time", heading="heading", speed="stw",
                        course="cog", sog="sog", wind_angle="awa", wind_speed="aws", heel="heel",
                        calibration=FIXTURES / "edges.toml")
    with open(FIXTURES / "edges.expected.csv", newline="") as f:
        expected = list(csv.DictReader(f))
    assert len(frame) == len(expected) == 8
    results = ("true_angle", "true_dir", "true_speed", "ground_dir", "ground_speed",
               "apparent_angle", "apparent_speed")
    for (_, row), want in zip(frame.iterrows(), expected):
        for name in results:
            places = 2 if name.endswith("speed") else 1
            got = "" if math.isnan(row[name]) else f"{row[name]:.{places}f}"
            assert got == want[name], (want["time"], name)
    assert frame.index.isna().sum() == 1  # +20:00: no time
    assert 'column time is not a time: "2026-06-01T12:00:06+20:00"' in frame.attrs["notes"][0]
    # The same readings as an NMEA log with a logger's stamps: each reading's winds, by its
    # stamp, are the sentences the command writes (MWV T over the water, MWD over the ground).
    nmea = qw.read_nmea(FIXTURES / "edges.nmea", calibration=FIXTURES / "edges.toml")
    written = {"MWV": set(), "MWD": set()}
    for line in (FIXTURES / "edges.expected.nmea").read_text().splitlines():
        stamp, text = line.split(" ")
        fields = text.split("*")[0].split(",")
        if fields[0] == "$IIMWV":
            written["MWV"].add((pd.Timestamp(stamp), fields[3]))
        elif fields[0] == "$IIMWD":
            written["MWD"].add((pd.Timestamp(stamp), fields[5]))
    for kind, name in (("MWV", "true_speed"), ("MWD", "ground_speed")):
        got = {(t, f"{v:.1f}") for t, v in nmea[name].dropna().items()}
        assert got == written[kind], kind
    assert len(nmea) == 7  # the reading stamped +20:00 has no time, and is not read
    assert nmea.attrs["notes"][0].startswith("5 lines with a stamp that is not a time")


# Logs as boats write them, each of which the pandas reader this replaced got wrong: a
# numbered time-of-day column (its first row taken as a header), a quoted field whose second
# line starts with "#" (rows lost), trailing delimiters and an empty or bad field (an error
# naming the wrong line).
MESSY = {
    "numbered.csv": ("12:00:00,90,5,45,10\r\n12:00:01,90,5,45,10\r\n23:59:59,91,5,-45,10\r\n",
                     dict(time=1, heading=2, speed=3, wind_angle=4, wind_speed=5)),
    "quoted.csv": ('hdg,bsp,awa,aws,note\n90,5,45,10,"tacked\n# not a comment"\n'
                   '91,5,45,10,x\n# a comment\n92,5,45,10,\n',
                   dict(heading="hdg", speed="bsp", wind_angle="awa", wind_speed="aws")),
    "trailing.csv": ("log of 1 June\nHDG;BSP;AWA;AWS;COG;SOG;\n90;5;45;10;95;5,5;\n90;;45;10;95;;;\n"
                     "90;5;abc;10;95;5\n90;5;45;1e999;95;5;\n",
                     dict(heading="hdg", speed="bsp", wind_angle="AWA", wind_speed="aws",
                          course="cog", sog="sog", decimal_comma=True, delimiter="semicolon")),
}


def _logs():
    for log, options in [
            ("export.tsv", dict(heading="HDG", speed="BSP", wind_angle="AWA", wind_speed="AWS")),
            ("instrument.tsv", dict(heading="HDG", speed="BSP", wind_angle="AWA", wind_speed="AWS")),
            ("research.csv", dict(heading="heading_gyro", course="course_og", sog="speed_og_kn",
                                  wind_angle="wind_rel_dir", wind_speed="wind_speed_ms",
                                  wind_unit="m/s")),
            ("underway.csv", dict(time="time", heading="heading", course="cog", sog="sog_kn",
                                  wind_angle="wind_rel", wind_speed="wind_ms", wind_unit="m/s",
                                  damping=10))]:
        yield pytest.param(None, log, options, id=log)
    for log, (text, options) in MESSY.items():
        yield pytest.param(text, log, options, id=log)


@pytest.mark.parametrize("text,log,options", list(_logs()))
def test_read_csv_gives_the_column_modes_rows_numbers_and_words(windspeed, tmp_path, text, log,
                                                                 options):
    import csv
    import io
    import subprocess
    pytest.importorskip("pandas")
    if text is None:
        path = FIXTURES / log
    else:
        path = tmp_path / log
        path.write_bytes(text.encode())
    args = [windspeed, "--csv", str(path)]
    for key, value in options.items():
        args += ["--" + key.replace("_", "-")] + ([] if value is True else [str(value)])
    run = subprocess.run(args, capture_output=True, check=False)
    frame = qw.read_csv(path, **options)
    # The command's rows, read back by Python's own CSV reader: comments and the header (or
    # preamble) left out, quoted line breaks kept inside their fields.
    sep = {"semicolon": ";"}.get(options.get("delimiter"), "\t" if log.endswith(".tsv") else ",")
    printed = [r for r in csv.reader(io.StringIO(run.stdout.decode(), newline=""), delimiter=sep)
               if r and not r[0].startswith("#")]
    header = "time" not in options or not str(options["time"]).isdigit()
    if header:
        printed = printed[1:]
    results = [c for c in ("true_angle", "true_dir", "true_speed", "ground_dir", "ground_speed")
               if c in frame.columns]
    assert results and len(frame) == len(printed)
    for i, name in enumerate(results):
        places = 2 if name.endswith("speed") else 1
        shown = [row[len(row) - len(results) + i] for row in printed]
        for got, field in zip(frame[name], shown):
            want = "" if math.isnan(got) else f"{got:.{places}f}"
            if name.endswith("dir") and want == "360.0":
                want = "0.0"
            if options.get("decimal_comma"):
                want = want.replace(".", ",")
            assert want == field, (name, got, field)
    # What the command says, word for word and in order.
    assert frame.attrs["notes"] == run.stderr.decode().splitlines()
    assert len(frame.attrs["line"]) == len(frame)


def test_read_csv_columns_index_and_errors(tmp_path):
    pd = pytest.importorskip("pandas")
    path = tmp_path / "messy.csv"
    path.write_bytes(MESSY["quoted.csv"][0].encode())
    frame = qw.read_csv(path, **MESSY["quoted.csv"][1])
    # Every column of the log: numbers as floats, text as text, quoted line breaks kept.
    assert list(frame.columns) == ["hdg", "bsp", "awa", "aws", "note", "true_angle", "true_dir",
                                   "true_speed"]
    assert frame["hdg"].dtype == np.float64 and list(frame["hdg"]) == [90, 91, 92]
    assert list(frame["note"]) == ["tacked\n# not a comment", "x", ""]
    assert list(frame.attrs["line"]) == [2, 4, 6]
    # A file object reads as the path does; times of day index the rows, midnight rolled over.
    numbered, options = MESSY["numbered.csv"]
    with open(tmp_path / "n.csv", "wb") as f:
        f.write(numbered.replace("12:00:01", "23:59:59").replace("23:59:59,91", "00:00:02,91").encode())
    with open(tmp_path / "n.csv", "rb") as f:
        rows = qw.read_csv(f, **options)
    assert isinstance(rows.index, pd.TimedeltaIndex)
    assert [t.total_seconds() for t in rows.index] == [43200, 86399, 86402]
    assert list(rows.columns[:2]) == [1, 2]
    dated = tmp_path / "dated.csv"
    dated.write_text("t,h,s,a,w\n2026-06-01T12:00:00Z,0,5,180,5\n2026-06-01T12:00:01.5Z,0,5,180,5\n")
    stamped = qw.read_csv(dated, time="t", heading="h", speed="s", wind_angle="a", wind_speed="w")
    assert str(stamped.index[1]) == "2026-06-01 12:00:01.500000+00:00"
    assert list(stamped["true_speed"]) == [10, 10]
    for bad, words in [(dict(heading="nope", speed="s", wind_angle="a", wind_speed="w"),
                        "dated.csv: no line names all the columns \"nope\""),
                       (dict(heading="h", speed="s", wind_angle="a", wind_speed="w", damping=-1),
                        "damping must be a number from 0"),
                       (dict(heading="h", speed="s", wind_angle="a", wind_speed="w", delimiter="|"),
                        "delimiter must be tab, comma, semicolon or space")]:
        with pytest.raises(ValueError, match=words):
            qw.read_csv(dated, **bad)


def test_read_nmea_variation_gives_a_magnetic_logs_true_direction(windspeed, tmp_path):
    import subprocess
    pytest.importorskip("pandas")
    log = tmp_path / "magnetic.nmea"
    log.write_text("".join(sentence(b) for b in ["HCHDM,93.0,M", "VWVHW,,T,93.0,M,5.0,N,,K",
                                               "WIMWV,180.0,R,5.0,N,A"] * 2))
    out = subprocess.run([windspeed, "--nmea", str(log), "--talker", "WS", "--variation", "3W"],
                         capture_output=True, text=True, check=True).stdout
    directions = [line.split(",")[1] for line in out.splitlines() if line.startswith("$WSMWD,")]
    assert directions == ["270.0", "270.0"]
    frame = qw.read_nmea(log, variation=-3)
    assert [f"{d:.1f}" for d in frame["true_dir"]] == directions
    assert frame["true_speed"].tolist() == [10.0, 10.0]
    # Without it the speed stands and the direction does not.
    bare = qw.read_nmea(log)
    assert bare["true_dir"].isna().all() and bare["true_speed"].tolist() == [10.0, 10.0]
    with pytest.raises(ValueError, match="variation must be a number from -180 to 180"):
        qw.read_nmea(log, variation=200)


def test_plot_finds_a_read_csv_frames_inputs_and_unit(tmp_path):
    pytest.importorskip("matplotlib")
    log = tmp_path / "boat.csv"
    log.write_text("HDG,BSP,AWA,AWS\n" + "".join(f"{h},2.5,{a},5\n" for h, a in
                                                 [(0, 40), (10, 45), (350, -40), (0, 135)]))
    frame = qw.read_csv(log, heading="hdg", speed="BSP", wind_angle="awa", wind_speed="aws",
                        unit="m/s")
    assert frame.attrs["inputs"] == {"heading": "HDG", "speed": "BSP", "wind_angle": "AWA",
                                    "wind_speed": "AWS"}
    figure = qw.plot(frame)
    texts = [t.get_text() for ax in figure.axes for t in ax.texts]
    labels = [ax.get_ylabel() for ax in figure.axes] + [ax.get_title() for ax in figure.axes]
    # The angles and the boat speed are drawn, in the log's unit; no panel is left empty.
    assert not any(t.startswith("no ") for t in texts), texts
    assert "true wind speed (m/s)" in labels
    assert any("(m/s)" in t and "boat speed" in t for t in labels), labels


def test_read_nmea_has_one_timeline(tmp_path):
    pd = pytest.importorskip("pandas")
    rmc = lambda t: sentence(f"GPRMC,1000{t:02d}.00,A,5000.00,N,00100.00,W,6.5,95.0,010626,,,A")
    gga = lambda t: sentence(f"GPGGA,1000{t:02d}.00,5000.00,N,00100.00,W,1,08,1.0,10.0,M,,M,,")
    reading = sentence("VWVHW,90.0,T,,M,6.0,N,,K") + sentence("WIMWV,315.0,R,12.0,N,A")
    # A reading before the first time, three with times of day only (GGA), then RMC's date.
    log = tmp_path / "late.nmea"
    log.write_text(reading + "".join(gga(t) + reading for t in range(3)) +
                   "".join(rmc(t) + reading for t in range(3, 5)))
    frame = qw.read_nmea(log)
    assert isinstance(frame.index, pd.DatetimeIndex) and str(frame.index.tz) == "UTC"
    assert frame.index.notna().all() and frame.index.is_monotonic_increasing
    assert [str(t) for t in frame.index[[0, 1, 5]]] == [
        "2026-06-01 10:00:00+00:00", "2026-06-01 10:00:00+00:00", "2026-06-01 10:00:04+00:00"]


def test_read_nmea_without_a_log_wheel(windspeed, tmp_path):
    import subprocess
    pytest.importorskip("pandas")
    log = tmp_path / "nolog.nmea"
    log.write_text("".join(sentence(f"GPRMC,1000{t:02d}.00,A,5000.00,N,00100.00,W,5.0,90.0,010626,,,A")
                           + sentence("HEHDT,90.0,T") + sentence("WIMWV,180.0,R,5.0,N,A")
                           for t in range(3)))
    assert qw.read_nmea(log)["true_speed"].isna().all()
    frame = qw.read_nmea(log, water_speed="sog")
    assert frame["true_speed"].tolist() == [10.0] * 3 and frame["true_dir"].tolist() == [270.0] * 3
    run = subprocess.run([windspeed, "--nmea", str(log), "--water-speed", "sog"],
                         capture_output=True, text=True, check=True)
    said = [line.split(": ", 1)[1] for line in run.stderr.splitlines()]
    assert frame.attrs["notes"] == [n.replace("--water-speed", "water_speed") for n in said]
    assert any("course and speed over ground" in n for n in frame.attrs["notes"])
    with pytest.raises(ValueError, match="water_speed must be 'log' or 'sog'"):
        qw.read_nmea(log, water_speed="gps")
