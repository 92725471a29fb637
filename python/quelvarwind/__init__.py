"""True wind, wind over the ground and apparent wind from a moving boat.

Conventions, for every function:

- Directions are degrees clockwise from true north. A heading or a course is where the boat
  goes TO; a wind's direction is where the wind blows FROM.
- An angle off the bow is measured clockwise from the heading: 90 is the starboard beam,
  -90 (or 270) the port beam. Any range is accepted (-30 is 330, 725 is 5). Results give
  angles in (-180, 180], negative to port, and directions in [0, 360).
- Speeds are in whatever unit they are given in, the same for all the speeds of one call;
  results are in that unit. A negative boat speed is a boat going astern.
- A calm (a wind speed of exactly 0) has no direction: its angle and direction are NaN.
  NaN in gives NaN out.

``true_wind``, ``ground_wind`` and ``apparent_wind`` are NumPy ufuncs (four or five inputs,
three outputs) and return a ``Wind(angle, direction, speed)``: floats when every argument is
a scalar, else arrays of the broadcast shape, of the kind given. NumPy's machinery does the
rest: broadcasting without copies, ``out=`` (a tuple of three arrays), ``where=``, integers
and float32 cast to double, and ``__array_ufunc__``, so pandas Series come back as Series
with their index (nullable columns with NA as NA), xarray DataArrays with their
coordinates, masked arrays with their masks; dask arrays come back as lazy dask arrays.
Text, None and booleans raise ``TypeError``. The numbers are the QuelvarWind C library's,
bit for bit.
"""
import json
import numbers
import os
import re
import sys
from typing import NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _core

__all__ = ["Wind", "Mean", "true_wind", "ground_wind", "apparent_wind", "damp", "mean_wind",
           "read_nmea", "read_csv", "plot", "plot_calibration", "calibrate", "wind_sigma",
           "read_table", "to_netcdf", "to_zarr", "__version__"]

__version__: str = _core.version()

Value = Union[float, npt.NDArray[np.float64]]


class Wind(NamedTuple):
    """A wind: ``angle`` off the bow in degrees (-180, 180], negative to port;
    ``direction`` it blows FROM, degrees true in [0, 360); ``speed`` in the unit given."""

    angle: Value
    direction: Value
    speed: Value


def _refused(function: str, name: str, what: str) -> TypeError:
    return TypeError(f"quelvarwind.{function}: {name} must be numbers, not {what}")


def _as_floats(function: str, name: str, value: npt.ArrayLike) -> npt.NDArray[np.float64]:
    array = np.asarray(value)
    kind = array.dtype.kind
    if kind in "iuf":
        return array.astype(np.float64, copy=False)
    if kind == "O":  # Python objects: numbers such as Decimal convert; None, text and bools do not
        if not any(v is None or isinstance(v, (str, bytes, bool, np.bool_)) for v in array.flat):
            try:
                return array.astype(np.float64)
            except (TypeError, ValueError):
                pass
    raise _refused(function, name, _describe(value, array))


def _describe(value: object, array: np.ndarray) -> str:
    if array.ndim == 0:
        return type(value).__name__
    return f"an array of {array.dtype}"


def _is_dask(value: object) -> bool:
    return type(value).__module__.split(".")[0] == "dask" and hasattr(value, "dask")


def _checked(function: str, name: str, value: object) -> object:
    """The argument as the ufunc takes it: arrays and array-likes of numbers as they are
    (pandas, xarray, masked and dask arrays keep their kind), Python objects converted; a
    TypeError for what is not a number (text, None, booleans)."""
    dtype = getattr(value, "dtype", None)
    if dtype is not None and getattr(dtype, "kind", "O") == "f" and \
            getattr(dtype, "itemsize", 8) > 8:
        raise _refused(function, name, f"{dtype} (long double: the library works in double "
                                       "precision; .astype(float) rounds it)")
    if dtype is not None and not isinstance(value, np.generic):
        kind = getattr(dtype, "kind", "O")
        if kind in "iuf":
            return value
        if kind == "O" and not _is_dask(value):
            return _as_floats(function, name, value)
        raise _refused(function, name, f"an array of {dtype}")
    if isinstance(value, (bool, np.bool_)) or value is None or isinstance(value, (str, bytes)):
        raise _refused(function, name, type(value).__name__)
    if isinstance(value, (int, float, np.integer, np.floating)):
        return value
    return _as_floats(function, name, value)


def _with_series(args: list) -> list:
    """Series beside scalars or arrays, as pandas arithmetic takes them: the others made into
    Series on the Series' index (the union of their indexes where they differ), so that
    pandas aligns them all. pandas 1.5 refuses a ufunc of several outputs on Series mixed
    with anything else."""
    pd = sys.modules.get("pandas")
    if pd is None:
        return args
    series = [a for a in args if isinstance(a, pd.Series)]
    if not series or len(series) == len(args):
        return args
    index = series[0].index
    for s in series[1:]:
        if not s.index.equals(index):
            index = index.union(s.index)
    made = []
    for a in args:
        if isinstance(a, pd.Series) or _is_dask(a):
            made.append(a)
        elif np.ndim(a) == 0:
            made.append(pd.Series(np.full(len(index), a, dtype=np.float64), index=index))
        elif np.ndim(a) == 1 and len(a) == len(series[0]):  # by position, on its Series' index
            made.append(pd.Series(np.asarray(a), index=series[0].index))
        else:
            made.append(a)
    return made


def _solve(function: str, names: Sequence[str], values: Tuple[npt.ArrayLike, ...],
           out: Optional[Tuple[np.ndarray, np.ndarray, np.ndarray]] = None,
           where: npt.ArrayLike = True) -> Wind:
    ufunc = getattr(_core, function + "_ufunc")
    args = [_checked(function, n, v) for n, v in zip(names, values)]
    if any(_is_dask(a) for a in args):
        # Dask does not dispatch a ufunc of several outputs it does not know: hand it over
        # as a generalised ufunc, lazily, block by block.
        import dask.array as da
        signature = ",".join(["()"] * len(args)) + "->(),(),()"
        result = da.apply_gufunc(ufunc, signature, *args, output_dtypes=(float, float, float),
                                 allow_rechunk=True)
        return Wind(*result)
    if all(type(a) in (np.ndarray, list, int, float, np.float64) or np.isscalar(a) for a in args):
        shapes = [np.shape(a) for a in args]
        try:
            np.broadcast_shapes(*shapes)
        except ValueError:
            text = ", ".join(f"{n} {s}" for n, s in zip(names, shapes))
            raise ValueError(f"quelvarwind.{function}: the arguments do not broadcast "
                             f"together: {text}") from None
    kwargs = {}
    if out is None and where is True:
        args = _with_series(args)
    if out is not None:
        kwargs["out"] = out
    if where is not True:
        kwargs["where"] = where
    angle, direction, speed = ufunc(*args, **kwargs)
    if isinstance(angle, np.float64):
        return Wind(float(angle), float(direction), float(speed))
    return Wind(angle, direction, speed)


def _corrected(function: str, calibration, heel, variation, heading, boat, course, sog,
               angle, speed, ground: bool) -> Wind:
    """The winds through the correction chain: arrays broadcast together, one reading at a
    time through the C library's qw_solve_corrected."""
    args = [heading, variation, boat, course, sog, angle, speed,
            np.nan if heel is None else heel]
    names = ("heading", "variation", "boat_speed", "course", "speed_over_ground",
             "apparent_angle", "apparent_speed", "heel")
    arrays = np.broadcast_arrays(*[_as_floats(function, n, a) for n, a in zip(names, args)])
    shape = arrays[0].shape
    text = _calibration(function, calibration)
    got = _core.corrected_wind(text, *[np.ascontiguousarray(a).reshape(-1) for a in arrays])
    picked = got[3:] if ground else got[:3]
    if shape == ():
        return Wind(*(float(p[0]) for p in picked))
    return Wind(*(p.reshape(shape) for p in picked))


def true_wind(heading: npt.ArrayLike, boat_speed: npt.ArrayLike,
              apparent_angle: npt.ArrayLike, apparent_speed: npt.ArrayLike, *,
              out: Optional[Tuple[np.ndarray, np.ndarray, np.ndarray]] = None,
              where: npt.ArrayLike = True, calibration=None, heel=None) -> Wind:
    """The true wind over the water.

    The boat moves along ``heading`` (degrees true, where it goes TO) at ``boat_speed``
    through the water; the apparent wind comes FROM ``apparent_angle`` degrees off the bow
    (clockwise, negative or above 180 to port) at ``apparent_speed``. Returns the true
    wind's angle off the bow, the direction it blows FROM (degrees true) and its speed.

    ``calibration`` (a calibration file's path or a dict of its sections) puts the readings
    through the correction chain first, with ``heel`` (degrees, positive with the starboard
    rail down) where it has a heel step; speeds then in knots (its leeway and upwash are).
    Arrays come back as arrays, without ``out=`` or ``where=``.
    """
    if calibration is not None:
        return _corrected("true_wind", calibration, heel, 0.0, heading, boat_speed, heading,
                          boat_speed, apparent_angle, apparent_speed, ground=False)
    return _solve("true_wind", ("heading", "boat_speed", "apparent_angle", "apparent_speed"),
                  (heading, boat_speed, apparent_angle, apparent_speed), out, where)


def ground_wind(heading: npt.ArrayLike, course: npt.ArrayLike,
                speed_over_ground: npt.ArrayLike, apparent_angle: npt.ArrayLike,
                apparent_speed: npt.ArrayLike, *,
                out: Optional[Tuple[np.ndarray, np.ndarray, np.ndarray]] = None,
                where: npt.ArrayLike = True, calibration=None, heel=None) -> Wind:
    """The wind over the ground, as meteorologists and research ships record it.

    The boat moves along ``course`` (degrees true, where it goes TO) at
    ``speed_over_ground``; the anemometer is on ``heading`` and gives the apparent wind
    FROM ``apparent_angle`` degrees off the bow at ``apparent_speed``. The angle returned is
    the ground wind's direction off the heading. With course equal to heading and speed
    over ground equal to speed through the water this is ``true_wind``, bit for bit.
    ``calibration`` and ``heel`` as for ``true_wind``.
    """
    if calibration is not None:
        return _corrected("ground_wind", calibration, heel, 0.0, heading, np.nan, course,
                          speed_over_ground, apparent_angle, apparent_speed, ground=True)
    return _solve("ground_wind",
                  ("heading", "course", "speed_over_ground", "apparent_angle",
                   "apparent_speed"),
                  (heading, course, speed_over_ground, apparent_angle, apparent_speed), out, where)


def apparent_wind(heading: npt.ArrayLike, boat_speed: npt.ArrayLike,
                  true_direction: npt.ArrayLike, true_speed: npt.ArrayLike, *,
                  out: Optional[Tuple[np.ndarray, np.ndarray, np.ndarray]] = None,
                  where: npt.ArrayLike = True) -> Wind:
    """The apparent wind a boat measures: the inverse of ``true_wind``.

    The boat moves along ``heading`` at ``boat_speed`` through a true wind blowing FROM
    ``true_direction`` (degrees true) at ``true_speed``. Returns the apparent wind's angle
    off the bow, the direction it comes FROM (degrees true) and its speed.
    """
    return _solve("apparent_wind", ("heading", "boat_speed", "true_direction", "true_speed"),
                  (heading, boat_speed, true_direction, true_speed), out, where)


class Mean(NamedTuple):
    """The mean of a window of winds: ``direction`` of the vector mean (FROM, weighted by
    speed, [0, 360)), ``speed`` the scalar mean speed, ``vector_speed`` the vector mean's
    speed, ``direction_sd`` Yamartino's standard deviation of the direction in degrees (0
    for a single reading), and ``count`` the readings that counted: those with both a
    direction and a speed, and the calms (speed 0), which add nothing to the vector but
    count, so three calms and one reading of 8 have a mean speed of 2."""

    direction: float
    speed: float
    vector_speed: float
    direction_sd: float
    count: int


def _seconds(function: str, time: npt.ArrayLike) -> npt.NDArray[np.float64]:
    """Times as float seconds since 1970 in UTC: numbers as they are; datetime64 and pandas
    times without a zone as UTC, those with one (a zone's column, an index, datetime objects
    of any offsets) each at its own offset; pandas times of day (timedeltas) from midnight;
    NaT as NaN."""
    pd = sys.modules.get("pandas")
    if pd is not None and isinstance(time, (pd.Index, pd.Series)) and time.dtype.kind in "mM":
        if time.dtype.kind == "m":  # times of day, from midnight
            index = pd.TimedeltaIndex(time)
        else:
            index = pd.DatetimeIndex(time)
            if index.tz is not None:
                index = index.tz_convert("UTC").tz_localize(None)
        seconds = index.asi8.astype(np.float64) / 1e9
        seconds[np.asarray(index.isna())] = np.nan
        return seconds
    array = np.asarray(time)
    if array.dtype.kind == "O" and array.size and all(hasattr(v, "utcoffset") for v in array.flat):
        # datetime objects (a zoned column's to_numpy(), times of mixed offsets)
        import pandas as pd
        return _seconds(function, pd.DatetimeIndex(pd.to_datetime(array.reshape(-1), utc=True)))
    if array.dtype.kind == "M":
        nanoseconds = array.astype("datetime64[ns]").astype(np.int64).astype(np.float64)
        seconds = nanoseconds / 1e9
        seconds[np.isnat(array)] = np.nan
        return seconds
    return _as_floats(function, "time", array)


def _setting(function: str, keyword: str, value, setting: Optional[str] = None) -> float:
    """A number of seconds (or degrees) in the range of the library's setting, else the
    package's ValueError: never a negative, NaN or infinite time constant."""
    low, high = _core.setting_ranges[setting or keyword]
    try:
        number = float(value)
    except (TypeError, ValueError):
        number = float("nan")
    if not low <= number <= high:
        raise ValueError(f"quelvarwind.{function}: {keyword} must be a number from {low:g} to "
                         f"{high:g}, not {value!r}")
    return number


def damp(time: npt.ArrayLike, wind: Tuple[npt.ArrayLike, npt.ArrayLike, npt.ArrayLike],
         time_constant: float, max_gap: Optional[float] = _core.default_max_age) -> Wind:
    """Damps a series of winds as a sailing instrument does, in time order.

    ``time`` gives each sample's time in seconds, or as times: datetime64 (in UTC), pandas
    times or ``datetime`` objects, those with a zone each at its own offset (so damping runs
    on across a change of daylight saving time), those without one taken as UTC;
    ``wind`` is a ``Wind`` (or its three arrays: angle, direction, speed). The exponential
    filter with time constant ``time_constant`` seconds of the samples joined by straight
    lines, so a steadily turning or freshening wind damps the same at any rate; the speed is
    damped as a number, the angle and direction each as a unit vector (350 and 10 give 0,
    never 180). The first sample, one more than ``max_gap`` seconds (by default the
    library's, as the command's ``--damping-gap``) after the last, or one earlier than the
    last starts afresh;
    samples at one time are spread by the rate measured so far. A direction that is NaN is
    NaN out; a calm (speed 0) damps the speed and keeps the directions held. Pandas Series
    come back as Series with their index. The numbers are the C library's ``qw_damp``, bit
    for bit.
    """
    tau = _setting("damp", "time_constant", time_constant, "damping")
    gap = _core.default_max_age if max_gap is None else _setting("damp", "max_gap", max_gap,
                                                                 "damping_gap")
    t = _seconds("damp", time).reshape(-1)
    parts = [_as_floats("damp", n, v).reshape(-1) for n, v in
             zip(("angle", "direction", "speed"), wind)]
    if any(p.shape != t.shape for p in parts):
        raise ValueError("quelvarwind.damp: time and the wind's three arrays must have one length")
    angle, direction, speed = _core.damp(t, *parts, tau, gap)
    index = next((getattr(v, "index", None) for v in (*wind, time)
                  if type(v).__name__ == "Series"), None)
    if index is not None:
        import pandas as pd
        return Wind(pd.Series(angle, index=index), pd.Series(direction, index=index),
                    pd.Series(speed, index=index))
    return Wind(angle, direction, speed)


def mean_wind(direction: npt.ArrayLike, speed: npt.ArrayLike) -> Mean:
    """The mean of a window of winds, as research protocols report it (see ``Mean``): over
    the readings whose direction and speed are both numbers, and the calms (speed 0, NaN
    direction, as ``true_wind`` gives them); none gives count 0 and NaN.
    Usable in pandas: ``frame.resample("1min").apply(lambda g: mean_wind(g.dir, g.speed))``.
    The numbers are the C library's ``qw_mean_wind``, bit for bit.
    """
    d = _as_floats("mean_wind", "direction", direction).reshape(-1)
    s = _as_floats("mean_wind", "speed", speed).reshape(-1)
    if d.shape != s.shape:
        raise ValueError("quelvarwind.mean_wind: direction and speed must have one length")
    return Mean(*_core.mean_wind(d, s))


def _binary_chunks(path_or_file, size: int = 1 << 20):
    """The bytes of a path or of a file object (binary or text), a piece at a time."""
    def pieces(f):
        while chunk := f.read(size):
            yield chunk.encode("utf-8") if isinstance(chunk, str) else bytes(chunk)

    if hasattr(path_or_file, "read"):
        yield from pieces(path_or_file)
        return
    with open(path_or_file, "rb") as f:
        yield from pieces(f)


def _calibration(function: str, calibration) -> str:
    """A calibration (a path to its TOML file, or a dict of its sections) as TOML text,
    checked by the library's reader; a ValueError naming the file and line, or for a dict
    the section and key (its TOML is the package's, so its lines would mean nothing)."""
    if calibration is None:
        return ""
    if isinstance(calibration, dict):
        text, keys = _calibration_toml(function, calibration)
    elif isinstance(calibration, (str, os.PathLike)):
        if not os.path.isfile(calibration):  # a directory, a device or a pipe: not a calibration
            raise ValueError(f"quelvarwind.{function}: {os.fspath(calibration)}: not a regular "
                             "file")
        with open(calibration, "rb") as f:
            text, keys = f.read().decode("utf-8"), None
    else:
        raise TypeError(f"quelvarwind.{function}: calibration must be a calibration file's "
                        f"path or a dict of its sections, not {type(calibration).__name__}")
    try:
        _core.check_calibration(text)
    except ValueError as error:
        if keys is None:
            raise ValueError(f"quelvarwind.{function}: {os.fspath(calibration)}:{error}") from None
        line, what = re.fullmatch(r"(\d+): (.*)", str(error), re.S).groups()
        key = keys.get(int(line), "")
        if key and not what.startswith(key + ":"):
            what = f"{key}: {what}"
        raise ValueError(f"quelvarwind.{function}: calibration: {what}") from None
    return text


def _calibration_toml(function: str, calibration: dict):
    """A dict of a calibration's sections as TOML text, and the key each line holds
    ("section.key"), for what the reader says of a line."""
    def value(v):
        if isinstance(v, (bool, np.bool_)):
            return "true" if v else "false"
        if isinstance(v, (list, tuple, np.ndarray)):
            return "[" + ", ".join(value(x) for x in v) + "]"
        if isinstance(v, numbers.Integral):
            return str(int(v))
        if isinstance(v, numbers.Real):
            return repr(float(v))
        raise ValueError(f"quelvarwind.{function}: calibration: {v!r} is not a number, "
                         "an array or true/false")
    text, keys = [], {}
    for section, entries in calibration.items():
        if not isinstance(entries, dict):
            raise ValueError(f"quelvarwind.{function}: calibration: [{section}] must be a "
                             "dict of its keys")
        text.append(f"[{json.dumps(str(section))}]")
        keys[len(text)] = str(section)
        for k, v in entries.items():
            text.append(f"{json.dumps(str(k))} = {value(v)}")
            keys[len(text)] = f"{section}.{k}"
    return "\n".join(text) + "\n", keys


def _with_calibration(function, calibration, make):
    """make(text) with the calibration's text; what it refuses as the package's error."""
    text = _calibration(function, calibration)
    try:
        return make(text)
    except ValueError as error:
        raise ValueError(f"quelvarwind.{function}: {error}") from None


def _text(function: str, keyword: str, value, optional: bool = True) -> str:
    """A keyword that is text, as the library takes it; a TypeError for anything else."""
    if value is None and optional:
        return ""
    if not isinstance(value, str):
        raise TypeError(f"quelvarwind.{function}: {keyword} must be text, not "
                        f"{type(value).__name__}")
    return value


def _variation(function: str, value) -> float:
    """Degrees east: a number, or text as the command's --variation takes it ("1.3E",
    "1.3W", "-1.3"); NaN for None."""
    if value is None:
        return np.nan
    if isinstance(value, str):
        degrees = _core.read_variation(value)
        if degrees is None:
            raise ValueError(f"quelvarwind.{function}: variation must be "
                             f"{_core.variation_words}, not {value!r}")
        return degrees
    return _setting(function, "variation", value)


def read_nmea(path_or_file, damping: float = _core.setting_defaults["damping"], max_age: float = _core.default_max_age,
              variation: Optional[float] = None, water_speed: str = "log", calibration=None,
              unit: str = "kn", anemometer: Optional[str] = None,
              damping_gap: Optional[float] = None, clock_jump: Optional[float] = None,
              quality: bool = False):
    """An NMEA 0183 log (plain, NMEA 4 tag blocks, ISO 8601 stamps) as a pandas DataFrame,
    one row per apparent-wind reading, read with the library's own stream engine: the same
    readings, clocks and answers as ``windspeed --nmea``.

    ``path_or_file`` is a path or a file object, or a list of them: several logs with
    per-line stamps (each instrument in its own file, as research ships log them) merged by
    their stamps into one stream, as ``windspeed --nmea A B C`` merges them, with a ``log``
    column naming each reading's log (its ``line`` is of that log). Sonic anemometers'
    ASCII lines are read beside MWV; a ``sensor`` column names each reading's anemometer
    where the log has them, and ``anemometer`` answers only the one named.

    The index is the reading's time: a ``DatetimeIndex`` (UTC) where the log has dated
    times or per-line stamps (times of day read before its first date put on that date),
    a ``TimedeltaIndex`` from its first midnight where it has only times of day, else the
    readings' order. A reading before the log's first time has that time, as what was
    held then is taken to be as old as it (as the command reads it); one too many lines
    before it to be held has none (NaT), as the notes say. Columns: ``line`` (of the
    log), the inputs that were fresh (``heading`` true, ``magnetic_heading``, ``stw`` the speed through the
    water, ``cog``, ``sog``, ``awa``, ``aws``; NaN where stale or absent), and the true
    wind over the water (``true_angle``, ``true_dir``, ``true_speed``) and over the ground
    (``ground_dir``, ``ground_speed``), damped with ``damping`` seconds as the command
    damps them; ``lat`` and ``lon`` (decimal degrees) where the log has positions.
    An input older than ``max_age`` seconds is stale (by the log's times); ``damping_gap``
    (the gap between readings after which damping starts afresh) and ``clock_jump`` (the
    log's time jumping ahead by more forgets what is held) follow it unless given, as the
    command's ``--max-age``, ``--damping-gap`` and ``--clock-jump``.
    ``variation`` (degrees east, east positive; or text as the command takes it, "1.3E",
    "1.3W") is used with a magnetic heading where the log gives none, as the command's
    ``--variation``. ``water_speed="sog"``, for
    a boat without a log wheel, takes the course and speed over ground as the boat's motion
    through the water (as the command's ``--water-speed sog``; the notes say so).
    ``calibration`` (the path of a calibration file, or a dict of its sections and keys, as
    ``{"wind": {"angle_offset": 2.5}}``) applies the correction chain as the command's
    ``--calibration`` does, heel from XDR; the notes say what was applied. Speeds in
    ``unit`` (kn, m/s, km/h or mph; ``frame.attrs["unit"]``), angles in degrees. What the
    command would say at the end (readings unanswered, and why) is in
    ``frame.attrs["notes"]``.

    ``quality=True`` adds each reading's quality flags and sigmas, the same as the command's
    ``--quality --reading-flags`` writes them (limits and sensor sigmas from the
    calibration's ``[quality]``, ``[sensor.NAME]`` and ``[uncertainty]``): ``flag`` (the
    research-vessel letter, Z good; empty where not tested), ``qc`` (1 pass, 3 suspect, 4
    fail; 9 a reading without a wind, 2 one without a time: neither is tested), ``failed``
    (the tests failed, joined by ``+``), and ``true_dir_sigma``, ``true_speed_sigma``,
    ``ground_dir_sigma``, ``ground_speed_sigma`` (degrees, and speeds in ``unit``).
    """
    import pandas as pd
    if water_speed not in ("log", "sog"):
        raise ValueError(f"quelvarwind.read_nmea: water_speed must be 'log' or 'sog', not "
                         f"{water_speed!r}")
    size = _unit("read_nmea", "unit", unit)
    anemometer = _text("read_nmea", "anemometer", anemometer)
    merged = isinstance(path_or_file, (list, tuple))
    logs = list(path_or_file) if merged else [path_or_file]
    if merged and not logs:
        raise ValueError("quelvarwind.read_nmea: an empty list of logs")
    for log in logs:
        _check_log("read_nmea", log)
    names = [_name(log) for log in logs]
    _each_once("read_nmea", logs, names)
    # A gap or jump not given is NaN: the library's rule makes it follow max_age.
    settings = (_setting("read_nmea", "max_age", max_age),
                np.nan if clock_jump is None else _setting("read_nmea", "clock_jump", clock_jump),
                np.nan if damping_gap is None else _setting("read_nmea", "damping_gap",
                                                            damping_gap),
                _setting("read_nmea", "damping", damping), _variation("read_nmea", variation),
                water_speed == "sog")
    table = _with_calibration(
        "read_nmea", calibration,
        lambda text: _core.NmeaTable(*settings, text, names if merged else [], anemometer,
                                     size, bool(quality)))
    if merged:
        files = [log if hasattr(log, "read") else open(log, "rb") for log in logs]
        try:
            while (wanted := table.wanted()) >= 0:
                chunk = files[wanted].read(1 << 16)
                if chunk:
                    table.feed_log(wanted, chunk.encode("utf-8") if isinstance(chunk, str)
                                   else bytes(chunk))
                else:
                    table.end_log(wanted)
        finally:
            for log, f in zip(logs, files):
                if f is not log:
                    f.close()
    else:
        for chunk in _binary_chunks(path_or_file):
            table.feed(chunk)
    try:
        columns = table.finish()
    except ValueError as error:
        raise ValueError(f"quelvarwind.read_nmea: {error}") from None
    notes = columns.pop("notes")
    utc = columns.pop("time_is_utc")
    time = columns.pop("time")
    calibrated, height = columns.pop("calibrated"), columns.pop("height")
    log, sensor, sensors = columns.pop("log"), columns.pop("sensor"), columns.pop("sensors")
    for name in ("apparent_angle", "apparent_speed"):
        if not calibrated:
            del columns[name]
    for name in ("true_speed_10m", "ground_speed_10m"):
        if not height:
            del columns[name]
    if np.isnan(columns["lat"]).all():
        del columns["lat"], columns["lon"]
    if np.isnan(columns["heel"]).all():
        del columns["heel"]
    flags = {name: columns.pop(name) for name in ("flag", "failed", "qc") if name in columns}
    frame = pd.DataFrame(columns)
    frame["line"] = frame["line"].astype("int64")
    if flags:
        frame["flag"] = pd.Series(flags["flag"], dtype="string")
        frame["qc"] = flags["qc"].astype("int64")
        frame["failed"] = pd.Series(flags["failed"], dtype="string")
    if merged:
        frame.insert(0, "log", pd.Categorical.from_codes(log.astype(np.int64), categories=names))
    if len(sensors) > 1:
        frame.insert(0, "sensor", pd.Series(np.asarray(sensors, dtype=object)[sensor.astype(np.int64)],
                                            dtype="string").replace("", pd.NA))
    _time_index(frame, time, utc)
    frame.attrs["unit"] = unit
    frame.attrs["notes"] = list(notes)
    return frame


def _time_index(frame, time, utc: bool) -> None:
    """The frame's index from times in seconds, unless there are none: a ``DatetimeIndex``
    (UTC) for dated times, a ``TimedeltaIndex`` for times of day. To the microsecond, as logs
    write them: no float noise in the nanoseconds; a row without a time has NaT."""
    import pandas as pd
    if not len(time) or np.isnan(time).all():
        return
    known = ~np.isnan(time)
    ns = np.full(len(time), np.iinfo(np.int64).min, dtype=np.int64)
    ns[known] = np.round(time[known] * 1e6).astype(np.int64) * 1000
    if utc:
        frame.index = pd.DatetimeIndex(ns.view("datetime64[ns]"), name="time").tz_localize("UTC")
    else:
        frame.index = pd.TimedeltaIndex(ns.view("timedelta64[ns]"), name="time")


def _check_log(function: str, path_or_file) -> None:
    """A path or a file object; a TypeError for anything else (open() would take a number
    for a file descriptor of the process)."""
    if not (hasattr(path_or_file, "read") or isinstance(path_or_file, (str, bytes, os.PathLike))):
        raise TypeError(f"quelvarwind.{function}: a log is a path or a file object, not "
                        f"{type(path_or_file).__name__}")


def _each_once(function: str, logs: list, names: list) -> None:
    """A ValueError for a log named twice (by one path, by another path to it, or as one
    file object twice), as the command refuses it: merged with itself, or counted twice
    over, every reading would be another's over again."""
    for i, later in enumerate(logs):
        for k, earlier in enumerate(logs[:i]):
            if hasattr(later, "read") or hasattr(earlier, "read"):
                same = later is earlier
            else:
                try:
                    same = os.fspath(later) == os.fspath(earlier) or os.path.samefile(later, earlier)
                except OSError:  # a file that cannot be looked at is said when it is opened
                    same = False
            if same:
                raise ValueError(f"quelvarwind.{function}: {names[i]}: the same file as "
                                 f"{names[k]}, named before it: each log is read once")


def _name(path_or_file) -> str:
    """What messages call a log: its path as given, or a file object's name."""
    if hasattr(path_or_file, "read"):
        name = getattr(path_or_file, "name", None)
        return name if isinstance(name, str) else "-"
    return str(path_or_file)


_UNITS = dict(_core.speed_units)  # name: metres per second in one, the library's table


def _unit(function: str, keyword: str, name) -> float:
    """Metres per second in a unit named as the library names them."""
    size = _UNITS.get(_text(function, keyword, name, optional=False).lower())
    if size is not None:
        return size
    raise ValueError(f"quelvarwind.{function}: unknown {keyword} {name!r} "
                     f"({', '.join(_UNITS)})")


_DELIMITERS = {"tab": "\t", "comma": ",", "semicolon": ";", "space": " "}


def read_csv(path_or_file, *, heading=None, speed=None, course=None, sog=None,
             wind_angle=None, wind_dir=None, wind_speed=None, unit: str = "kn",
             wind_unit: Optional[str] = None, delimiter: Optional[str] = None,
             decimal_comma: bool = False, time=None,
             damping: float = _core.setting_defaults["damping"],
             damping_gap: Optional[float] = _core.default_max_age, heel=None, pitch=None, calibration=None,
             time_format: Optional[str] = None, time_zone: Optional[str] = None):
    """A log of any layout as a pandas DataFrame, read by the library's own column reader:
    the rows, fields and results of ``windspeed --csv`` in column mode, and what it says.

    The keywords are the command's column options: each column a header name (exact, else
    in any case) or a number from 1; ``unit`` and ``wind_unit`` (kn, m/s, km/h, mph; results
    in the wind's); ``delimiter`` (tab, comma, semicolon, space, or the character; else
    found from the header line); ``decimal_comma``; ``time``, ``damping`` and
    ``damping_gap`` (seconds; the library's default max age unless given); ``time`` may be two columns, a
    date's and its time of day's (``("Date", "Time")`` or ``"Date,Time"``), ``time_format``
    their form in strftime's fields (``"%m/%d/%Y %I:%M:%S.%f %p"``) and ``time_zone`` the
    zone of times written without one (``"+02:00"``, or a name of the zone database such as
    ``"Europe/Paris"``, for dated times), as the command's options; ``heel``, ``pitch`` and
    ``calibration`` (a path or a dict, as ``read_nmea`` takes it) for the correction chain.
    ``path_or_file`` is a path or a file object (binary or text).

    Every column of the log, by its header name (by its number from 1 for a log without a
    header): floats where every field that is not empty is a number, else text. Added as
    floats: ``true_angle``, ``true_dir``, ``true_speed`` (with ``speed``) and
    ``ground_dir``, ``ground_speed`` (with ``course``), NaN where the command leaves them
    empty. With ``time``, the index is the rows' times (a ``DatetimeIndex`` in UTC for
    dated times or Unix seconds, a ``TimedeltaIndex`` for times of day). A preamble before
    the header, comments and blank lines are skipped; quoted fields may hold line breaks;
    trailing delimiters are not columns. ``frame.attrs["notes"]`` holds what the command
    would say, word for word (``NAME:LINE: what`` for a line, ``NAME: what`` at the end);
    ``frame.attrs["line"]`` each row's line in the log.
    """
    import pandas as pd
    function = "read_csv"
    _check_log(function, path_or_file)
    clock = None
    if isinstance(time, (tuple, list)) or (isinstance(time, str) and "," in time):
        parts = list(time) if not isinstance(time, str) else time.split(",", 1)
        if len(parts) != 2:
            raise ValueError(f"quelvarwind.{function}: time must be a column, or two (the "
                             f"date's and the time of day's), not {time!r}")
        time, clock = parts
    given = {"heading": heading, "speed": speed, "course": course, "sog": sog,
             "wind_angle": wind_angle, "wind_dir": wind_dir, "wind_speed": wind_speed,
             "time": time, "clock": clock, "heel": heel, "pitch": pitch}
    columns = {k: str(v) for k, v in given.items() if v is not None}
    for key, value in columns.items():
        if not value or value == "0" or (value.isdigit() and int(value) == 0):
            raise ValueError(f"quelvarwind.{function}: {key} must name a column or number it "
                             f"from 1, not {value!r}")
    if wind_angle is not None and wind_dir is not None:
        raise ValueError(f"quelvarwind.{function}: give wind_angle or wind_dir, not both")
    if wind_dir is not None and heading is None:
        raise ValueError(f"quelvarwind.{function}: wind_dir needs heading")
    if delimiter is None:
        sep = "\0"
    else:
        sep = _DELIMITERS.get(delimiter, delimiter)
        if sep not in ("\t", ",", ";", " "):
            raise ValueError(f"quelvarwind.{function}: delimiter must be tab, comma, semicolon "
                             f"or space, not {delimiter!r}")
        if sep == "," and decimal_comma:
            raise ValueError(f"quelvarwind.{function}: a decimal comma needs a delimiter other "
                             "than the comma")
    tau = _setting(function, "damping", damping)
    gap = _core.default_max_age if damping_gap is None else _setting(function, "damping_gap",
                                                                     damping_gap)
    time_format = _text(function, "time_format", time_format)
    time_zone = _text(function, "time_zone", time_zone)
    zone_file = b""
    if time_zone and not _core.is_time_offset(time_zone):
        zone_file = _zone_file(function, time_zone)
    boat_unit = _unit(function, "unit", unit)
    wind_size = _unit(function, "wind_unit", wind_unit or unit)
    table = _with_calibration(
        function, calibration,
        lambda text: _core.ColumnTable(columns, boat_unit, wind_size, wind_unit is not None, sep,
                                       bool(decimal_comma), tau, gap, text, time_format,
                                       time_zone, zone_file))
    if not hasattr(path_or_file, "read"):
        try:
            table.expect(os.path.getsize(path_or_file))
        except OSError:
            pass  # said when it is opened
    for chunk in _binary_chunks(path_or_file):
        table.feed(chunk)
    name = _name(path_or_file)
    try:
        got = table.finish("time", "damping")
    except ValueError as error:
        raise ValueError(f"quelvarwind.{function}: {name}: {error}") from None
    names = got["names"]
    if names is None:
        labels = list(range(1, len(got["fields"]) + 1))
    else:
        labels = _labels(names, len(got["fields"]))
    data = dict(zip(labels, got["fields"]))
    height = ["true_speed_10m"] if got["height"] else []
    results = ([("true_angle", got["true_angle"]), ("true_dir", got["true_dir"]),
                ("true_speed", got["true_speed"])] + [(h, got[h]) for h in height]
               if got["water"] else []) + \
        ([("ground_dir", got["ground_dir"]), ("ground_speed", got["ground_speed"])] +
         ([("ground_speed_10m", got["ground_speed_10m"])] if got["height"] else [])
         if got["ground"] else []) + \
        ([("apparent_angle", got["apparent_angle"]), ("apparent_speed", got["apparent_speed"])]
         if got["calibrated"] else [])
    rows = len(got["line"])
    frame = pd.DataFrame(data, index=pd.RangeIndex(rows)) if data else pd.DataFrame(index=pd.RangeIndex(rows))
    for label, values in results:
        frame[label] = values
    if time is not None:
        _time_index(frame, got["time"], got["dated"])
    frame.attrs["line"] = got["line"].astype(np.int64)
    # What plot() and calibrate() need of the inputs: their columns, and the unit of the
    # speeds.
    found = {k: _index(v, names) for k, v in columns.items()
             if k in ("heading", "speed", "wind_angle", "wind_dir", "wind_speed", "course", "sog",
                      "heel")}
    frame.attrs["inputs"] = {k: labels[i] for k, i in found.items()
                             if i is not None and i < len(labels)}
    frame.attrs["unit"] = wind_unit or unit
    frame.attrs["boat_unit"] = unit
    frame.attrs["notes"] = [f"{name}:{line}: {what}" for line, what in got["problems"]] + \
        [f"{name}: {note}" for note in got["notes"]]
    return frame


def _zone_file(function: str, name: str) -> bytes:
    """A zone's file from the system's zone database (Python's zoneinfo path)."""
    import zoneinfo
    if not _core.is_zone_name(name):
        raise ValueError(f"quelvarwind.{function}: time_zone must be an offset (+02:00) or a "
                         f"zone's name (Europe/Paris), not {name!r}")
    for folder in zoneinfo.TZPATH:
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                return f.read()
    raise ValueError(f"quelvarwind.{function}: time_zone: no zone {name!r} in the zone database "
                     f"({', '.join(zoneinfo.TZPATH) or 'none'})")


def calibrate(frame_or_paths, seed: int = 0, **read_options):
    """The boat's calibration found from its own log: a ``Calibration`` with the vane's
    angle offset (from the symmetry of the apparent wind across the tacks and gybes), and,
    where the log has course and speed over ground, the boat speed factor and the compass
    offset (from the GPS: the velocity over the ground fitted as the log's speed along the
    compass heading, a leeway for each tack and a steady current), each an ``Estimate``
    (value, sd, what it rests on); the manoeuvres used (``manoeuvres``, a DataFrame) and
    those left out by why (``left_out``); ``notes`` (few manoeuvres, a current that changed,
    no GPS). ``.toml()`` is the calibration file, each value with its deviation.

    ``frame_or_paths``: a frame as ``read_nmea`` gives it (``heading``, ``stw``, ``awa``,
    ``aws``, ``cog``, ``sog``, a ``DatetimeIndex`` or a ``TimedeltaIndex`` of times of day)
    or as ``read_csv`` gives it (its input columns), or a log's path or a list of them,
    each read with ``read_nmea`` on its own, as the command reads them (``read_options``
    are its keywords). Fewer than 4 usable
    manoeuvres: a ValueError saying how many and why the others were left out. ``seed``
    fixes the bootstrap's draws. The estimator is the library's, as ``windspeed
    --calibrate`` uses it: the same log gives the same file.
    """
    from ._calibrate import calibrate as found_in
    frame = frame_or_paths
    if isinstance(frame, (list, tuple)):
        frame = _logs_apart(list(frame), read_options)
    elif not hasattr(frame, "columns"):
        frame = read_nmea(frame_or_paths, **read_options)
    return found_in(frame, seed=seed)


def _logs_apart(logs: list, read_options: dict):
    """Logs to calibrate from, each read on its own as ``windspeed --calibrate`` reads them
    (separate sails: one log's heading is never taken for another's readings, as it would
    be where they were merged by their times), on one timeline: a log of times of day a
    whole day after the one before, so that their stretches do not mix."""
    import pandas as pd
    if not logs:
        raise ValueError("quelvarwind.calibrate: an empty list of logs")
    for log in logs:
        _check_log("calibrate", log)
    _each_once("calibrate", logs, [_name(log) for log in logs])
    frames = [read_nmea(log, **read_options) for log in logs]
    timed = [f.index.notna().any() if isinstance(f.index, (pd.DatetimeIndex, pd.TimedeltaIndex))
             else False for f in frames]
    dated = {isinstance(f.index, pd.DatetimeIndex) for f, t in zip(frames, timed) if t}
    if len(dated) > 1:
        raise ValueError("quelvarwind.calibrate: the logs mix dated times with times of day: "
                         "they cannot be put on one timeline")
    days = 0
    for i, frame in enumerate(frames):
        if not timed[i]:  # its readings have no time (left out, as a frame's untimed rows)
            nat = [pd.NaT] * len(frame)
            index = pd.DatetimeIndex(nat, tz="UTC") if True in dated else pd.TimedeltaIndex(nat)
            frames[i] = frame.set_axis(index.rename("time"))
        elif isinstance(frame.index, pd.TimedeltaIndex):
            frames[i] = frame.set_axis(frame.index + pd.Timedelta(days=days))
            days += 1
    frame = pd.concat(frames)
    frame.attrs["unit"] = frames[0].attrs["unit"]
    return frame


def _index(column: str, names) -> Optional[int]:
    """Where a column option's column is: its number, else its header name (exact, else in
    any case), as the reader finds it."""
    if column.isdigit():
        return int(column) - 1
    names = names or []
    for i, name in enumerate(names):
        if name == column:
            return i
    for i, name in enumerate(names):
        if name.lower() == column.lower():
            return i
    return None


def _labels(names, width: int):
    """Column labels from a header's names, as pandas makes them: an empty name is
    "Unnamed: N" (from 0), a name met before gets ".1", ".2"; columns beyond the header
    are numbered from 1."""
    labels, seen = [], {}
    for i in range(width):
        label = names[i] if i < len(names) else str(i + 1)
        if not label:
            label = f"Unnamed: {i}"
        base = label
        while label in seen:
            seen[base] += 1
            label = f"{base}.{seen[base]}"
        seen.setdefault(label, 0)
        labels.append(label)
    return labels


def plot(frame, **options):
    """A matplotlib ``Figure`` of a log that ``read_nmea`` or ``read_csv`` read: the true
    wind over time (raw faint, damped bold), the wind angles off the bow, a wind rose and
    boat speed against true wind angle. See ``quelvarwind.pictures.plot`` for the options."""
    from .pictures import plot as draw
    return draw(frame, **options)


def plot_calibration(frame, found=None, **options):
    """A matplotlib ``Figure`` of what ``calibrate`` found: the true direction through each
    manoeuvre, as read and corrected. See ``quelvarwind.pictures.plot_calibration``."""
    from .pictures import plot_calibration as draw
    return draw(frame, found, **options)


# ---- The true wind's uncertainty (the C library's qw_wind_sigma_n) -----------------------
_SIGMA_INPUTS = ("heading", "apparent_angle", "apparent_speed", "course", "boat_speed")
DIRECTION_SD_UNDETERMINED: float = _core.direction_sd_undetermined


def wind_sigma(heading: npt.ArrayLike, apparent_angle: npt.ArrayLike,
               apparent_speed: npt.ArrayLike, boat_speed: npt.ArrayLike,
               course: Optional[npt.ArrayLike] = None, *, heading_sd: float = 0.5,
               apparent_angle_sd: float = 2.0, apparent_speed_sd: float = 0.1,
               apparent_speed_fraction: float = 0.02, course_sd: float = 1.0,
               boat_speed_sd: float = 0.1, boat_speed_fraction: float = 0.0,
               correlations: Sequence[Tuple[str, str, float]] = ()):
    """The standard deviations of the true wind's FROM direction (degrees) and speed, from
    the sensors' own, to first order through the covariance of their errors: with
    ``course`` the wind over the ground (``boat_speed`` over ground), without it the wind
    over the water (``boat_speed`` through it). Arrays broadcast; angles in degrees; the
    absolute speed sigmas in the speeds' unit (the defaults are m/s: a gyro of 0.5 degrees,
    a sonic anemometer of 2 degrees and 0.1 m/s + 2 %, a course of 1 degree and a speed of
    0.1 m/s). ``correlations``: (input, input, r) with inputs among heading,
    apparent_angle, apparent_speed, course, boat_speed. Where the true wind is within its
    own sigma of a calm, the direction's is ``DIRECTION_SD_UNDETERMINED`` (180/sqrt(3)).
    NaN in gives NaN out. Returns (direction_sd, speed_sd)."""
    names = ["heading", "apparent_angle", "apparent_speed", "boat_speed"] + \
        (["course"] if course is not None else [])
    values = [heading, apparent_angle, apparent_speed, boat_speed] + \
        ([course] if course is not None else [])
    arrays = np.broadcast_arrays(*[_as_floats("wind_sigma", n, v) for n, v in zip(names, values)])
    shape = arrays[0].shape
    flat = [np.ascontiguousarray(a, dtype=np.float64).ravel() for a in arrays]
    matrix = np.eye(5)
    for first, second, r in correlations:
        if first not in _SIGMA_INPUTS or second not in _SIGMA_INPUTS or first == second:
            raise ValueError(f"wind_sigma: correlations name two of {', '.join(_SIGMA_INPUTS)}, "
                             f"not {first!r} and {second!r}")
        if not -1.0 < float(r) < 1.0:
            raise ValueError(f"wind_sigma: a correlation is between -1 and 1, not {r!r}")
        i, j = _SIGMA_INPUTS.index(first), _SIGMA_INPUTS.index(second)
        matrix[i, j] = matrix[j, i] = float(r)
    sigmas = [heading_sd, apparent_angle_sd, apparent_speed_sd, apparent_speed_fraction,
              course_sd, boat_speed_sd, boat_speed_fraction] + list(matrix.ravel())
    direction, speed = _core.wind_sigma(flat[0], flat[1], flat[2],
                                        flat[4] if course is not None else None, flat[3],
                                        [float(x) for x in sigmas])
    return direction.reshape(shape), speed.reshape(shape)


from .netcdf import read_table, to_netcdf, to_zarr  # noqa: E402  (the minute table, CF-netCDF, Zarr)
