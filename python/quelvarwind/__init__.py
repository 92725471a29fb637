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
from typing import NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _core

__all__ = ["Wind", "Mean", "true_wind", "ground_wind", "apparent_wind", "damp", "mean_wind",
           "read_nmea", "read_csv", "plot", "__version__"]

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
    if out is not None:
        kwargs["out"] = out
    if where is not True:
        kwargs["where"] = where
    angle, direction, speed = ufunc(*args, **kwargs)
    if isinstance(angle, np.float64):
        return Wind(float(angle), float(direction), float(speed))
    return Wind(angle, direction, speed)


def true_wind(heading: npt.ArrayLike, boat_speed: npt.ArrayLike,
              apparent_angle: npt.ArrayLike, apparent_speed: npt.ArrayLike, *,
              out: Optional[Tuple[np.ndarray, np.ndarray, np.ndarray]] = None,
              where: npt.ArrayLike = True) -> Wind:
    """The true wind over the water.

    The boat moves along ``heading`` (degrees true, where it goes TO) at ``boat_speed``
    through the water; the apparent wind comes FROM ``apparent_angle`` degrees off the bow
    (clockwise, negative or above 180 to port) at ``apparent_speed``. Returns the true
    wind's angle off the bow, the direction it blows FROM (degrees true) and its speed.
    """
    return _solve("true_wind", ("heading", "boat_speed", "apparent_angle", "apparent_speed"),
                  (heading, boat_speed, apparent_angle, apparent_speed), out, where)


def ground_wind(heading: npt.ArrayLike, course: npt.ArrayLike,
                speed_over_ground: npt.ArrayLike, apparent_angle: npt.ArrayLike,
                apparent_speed: npt.ArrayLike, *,
                out: Optional[Tuple[np.ndarray, np.ndarray, np.ndarray]] = None,
                where: npt.ArrayLike = True) -> Wind:
    """The wind over the ground, as meteorologists and research ships record it.

    The boat moves along ``course`` (degrees true, where it goes TO) at
    ``speed_over_ground``; the anemometer is on ``heading`` and gives the apparent wind
    FROM ``apparent_angle`` degrees off the bow at ``apparent_speed``. The angle returned is
    the ground wind's direction off the heading. With course equal to heading and speed
    over ground equal to speed through the water this is ``true_wind``, bit for bit.
    """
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
    speed, ``direction_sd`` Yamartino's standard deviation of the direction in degrees, and
    ``count`` the readings that counted (both direction and speed numbers)."""

    direction: float
    speed: float
    vector_speed: float
    direction_sd: float
    count: int


def _seconds(function: str, time: npt.ArrayLike) -> npt.NDArray[np.float64]:
    """Times as float seconds: numbers as they are; datetime64 (a pandas DatetimeIndex or
    column too) as seconds since 1970, NaT as NaN."""
    if hasattr(time, "asi8") and hasattr(time, "isna"):  # a pandas index of times, with a zone too
        seconds = np.asarray(time.asi8, dtype=np.float64) / 1e9
        seconds[np.asarray(time.isna())] = np.nan
        return seconds
    if hasattr(time, "dt") and hasattr(time.dt, "tz"):  # a pandas column of times, in UTC
        if time.dt.tz is not None:
            time = time.dt.tz_convert("UTC").dt.tz_localize(None)
        return _seconds(function, time.to_numpy())
    array = np.asarray(time)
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
         time_constant: float, max_gap: Optional[float] = None) -> Wind:
    """Damps a series of winds as a sailing instrument does, in time order.

    ``time`` gives each sample's time in seconds (or datetime64 / pandas times, in UTC);
    ``wind`` is a ``Wind`` (or its three arrays: angle, direction, speed). The exponential
    filter with time constant ``time_constant`` seconds of the samples joined by straight
    lines, so a steadily turning or freshening wind damps the same at any rate; the speed is
    damped as a number, the angle and direction each as a unit vector (350 and 10 give 0,
    never 180). The first sample, one more than ``max_gap`` seconds (5 by default, as the
    command's ``--damping-gap``) after the last, or one earlier than the last starts afresh;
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
    the readings whose direction and speed are both numbers; none gives count 0 and NaN.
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


def read_nmea(path_or_file, damping: float = 0.0, max_age: float = 5.0):
    """An NMEA 0183 log (plain, NMEA 4 tag blocks, ISO 8601 stamps) as a pandas DataFrame,
    one row per apparent-wind reading, read with the library's own stream engine: the same
    readings, clocks and answers as ``windspeed --nmea``.

    The index is the reading's time: a ``DatetimeIndex`` (UTC) where the log has dated
    times or per-line stamps, a ``TimedeltaIndex`` from its first midnight where it has
    only times of day, else the readings' order. Columns: ``line`` (of the log), the inputs
    that were fresh (``heading`` true, ``magnetic_heading``, ``stw`` the speed through the
    water, ``cog``, ``sog``, ``awa``, ``aws``; NaN where stale or absent), and the true
    wind over the water (``true_angle``, ``true_dir``, ``true_speed``) and over the ground
    (``ground_dir``, ``ground_speed``), damped with ``damping`` seconds as the command
    damps them. Speeds in knots, angles in degrees. What the command would say at the end
    (readings unanswered, and why) is in ``frame.attrs["notes"]``.
    """
    import pandas as pd
    table = _core.NmeaTable(float(max_age), float(damping))
    for chunk in _binary_chunks(path_or_file):
        table.feed(chunk)
    columns = table.finish()
    notes = columns.pop("notes")
    utc = columns.pop("time_is_utc")
    time = columns.pop("time")
    frame = pd.DataFrame(columns)
    frame["line"] = frame["line"].astype("int64")
    if len(time) and not np.isnan(time).all():
        # To the microsecond, as the stamps are written: no float noise in the nanoseconds;
        # a reading before the log's first time has none (NaT).
        known = ~np.isnan(time)
        ns = np.full(len(time), np.iinfo(np.int64).min, dtype=np.int64)
        ns[known] = np.round(time[known] * 1e6).astype(np.int64) * 1000
        if utc:
            frame.index = pd.DatetimeIndex(ns.view("datetime64[ns]"), name="time").tz_localize("UTC")
        else:
            frame.index = pd.TimedeltaIndex(ns.view("timedelta64[ns]"), name="time")
    frame.attrs["notes"] = list(notes)
    return frame


_UNITS = dict(_core.speed_units)  # name: metres per second in one, the library's table


def _unit(name: str) -> float:
    size = _UNITS.get(name.lower())
    if size is not None:
        return size
    raise ValueError(f"quelvarwind.read_csv: unknown unit {name!r} (kn, m/s, km/h, mph)")


def _log_seconds(values):
    """A time column as seconds: ISO 8601 (UTC without a zone), Unix seconds, or times of
    day rolling over midnight; NaN where there is none."""
    import pandas as pd
    text = values.astype("string").str.strip()
    out = np.full(len(text), np.nan)
    numbers = pd.to_numeric(text, errors="coerce")
    if numbers.notna().any() and numbers.notna().sum() == text.notna().sum():
        return numbers.to_numpy(dtype=np.float64)
    clock = text.str.fullmatch(r"\d\d:\d\d:\d\d(\.\d+)?").fillna(False)
    if clock.any():
        seconds = pd.to_timedelta(text[clock]).dt.total_seconds().to_numpy()
        day = 0.0
        last = None
        for i, s in zip(np.flatnonzero(clock.to_numpy()), seconds):
            if last is not None and s < last - 43200:
                day += 86400
            elif last is not None and s > last + 43200:
                day -= 86400
            last = s
            out[i] = day + s
        return out
    stamps = pd.to_datetime(text, utc=True, errors="coerce")
    known = stamps.notna().to_numpy()
    out[known] = stamps[known].astype("int64").to_numpy() / 1e9
    return out


def read_csv(path, *, heading=None, speed=None, course=None, sog=None, wind_angle=None,
             wind_dir=None, wind_speed=None, unit: str = "kn", wind_unit: Optional[str] = None,
             delimiter: Optional[str] = None, decimal_comma: bool = False, time=None,
             damping: float = 0.0):
    """A log of any layout as a pandas DataFrame with the results of ``windspeed --csv`` in
    column mode added as float columns: ``true_angle``, ``true_dir``, ``true_speed`` (with
    ``heading``, ``speed`` and the wind) and ``ground_dir``, ``ground_speed`` (with
    ``course``, ``sog`` and the wind). The keywords are the command's column options: each
    column a header name (exact, else in any case) or a number from 1; ``unit`` and
    ``wind_unit`` (kn, m/s, km/h, mph; results in the wind's); ``delimiter`` (tab, comma,
    semicolon, space; else guessed from the header line); ``decimal_comma``; ``time`` and
    ``damping`` (seconds) to damp the results by the time column. A preamble before the
    header and comment lines are skipped; trailing delimiters are not columns.
    """
    import io
    import pandas as pd
    given = {"heading": heading, "speed": speed, "course": course, "sog": sog,
             "wind_angle": wind_angle, "wind_dir": wind_dir, "wind_speed": wind_speed,
             "time": time}
    wanted = {k: str(v) for k, v in given.items() if v is not None}
    numbered = {k: int(v) - 1 for k, v in wanted.items() if v.isdigit()}
    named = {k: v for k, v in wanted.items() if k not in numbered}
    seps = {"tab": "\t", "comma": ",", "semicolon": ";", "space": " "}
    sep = seps.get(delimiter, delimiter)
    with open(path, encoding="utf-8-sig", newline="") as f:
        lines = [line for line in f if not line.lstrip(" \t").startswith("#")]
    start = 0
    if named:
        for start, line in enumerate(lines):
            fields = [x.strip().strip('"') for x in
                      line.rstrip("\r\n").split(sep or _guess(line, decimal_comma))]
            if all(v in fields or v.lower() in (x.lower() for x in fields) for v in named.values()):
                break
        else:
            raise ValueError(f"quelvarwind.read_csv: no line names all the columns "
                             f"{', '.join(named.values())}")
    sep = sep or _guess(lines[start], decimal_comma)
    text = io.StringIO("".join(lines[start:]))
    first = lines[start].rstrip("\r\n").split(sep)
    header = 0 if named or any(
        not _is_number(first[i], decimal_comma) for i in numbered.values() if i < len(first)) else None
    frame = pd.read_csv(text, sep=r"\s+" if sep == " " else sep, header=header, index_col=False,
                        decimal="," if decimal_comma else ".", skip_blank_lines=True,
                        dtype={} if header is None else None)
    # A trailing delimiter is not a column: the empty, unnamed ones it made go.
    while len(frame.columns) and str(frame.columns[-1]).startswith("Unnamed: ") \
            and frame.iloc[:, -1].isna().all():
        frame = frame.iloc[:, :-1]
    columns = list(frame.columns)

    def column(key):
        if key in numbered:
            return frame.iloc[:, numbered[key]]
        name = named[key]
        if name in columns:
            return frame[name]
        return frame[next(c for c in columns if str(c).lower() == name.lower())]

    def values(key):
        return pd.to_numeric(column(key), errors="coerce").to_numpy(dtype=np.float64)

    boat, air = _unit(unit), _unit(wind_unit or unit)
    factor = 1.0 if boat == air else boat / air
    n = len(frame)
    w = values("wind_speed") if "wind_speed" in wanted else np.full(n, np.nan)
    h = values("heading") if "heading" in wanted else None
    seconds = _log_seconds(column("time")) if "time" in wanted else np.arange(n, dtype=np.float64)

    def damped(result):
        if damping <= 0:
            return result
        ok = ~np.isnan(result.speed) & ~np.isnan(seconds)
        out = [np.full(n, np.nan) for _ in range(3)]
        if ok.any():
            d = damp(seconds[ok], Wind(*(r[ok] for r in result)), damping, 5.0 * damping)
            for o, r in zip(out, d):
                o[ok] = r
        return Wind(*out)

    if "speed" in wanted:
        angle = values("wind_angle") if "wind_angle" in wanted else values("wind_dir") - h
        t = damped(true_wind(h, values("speed") * factor, angle, w))
        frame["true_angle"], frame["true_dir"], frame["true_speed"] = t.angle, t.direction, t.speed
    if "course" in wanted:
        c = values("course")
        hh = h if h is not None else c
        angle = values("wind_angle") if "wind_angle" in wanted else values("wind_dir") - hh
        g = damped(ground_wind(hh, c, values("sog") * factor, angle, w))
        frame["ground_dir"], frame["ground_speed"] = g.direction, g.speed
    return frame


def _guess(line: str, decimal_comma: bool) -> str:
    for candidate in ("\t", ",", ";"):
        if candidate == "," and decimal_comma:
            continue
        if candidate in line:
            return candidate
    return " " if " " in line.strip() else ","


def _is_number(text: str, decimal_comma: bool) -> bool:
    try:
        float(text.strip().replace(",", ".") if decimal_comma else text.strip())
        return True
    except ValueError:
        return False


def plot(frame, **options):
    """A matplotlib ``Figure`` of a log that ``read_nmea`` or ``read_csv`` read: the true
    wind over time (raw faint, damped bold), the wind angles off the bow, a wind rose and
    boat speed against true wind angle. See ``quelvarwind.pictures.plot`` for the options."""
    from .pictures import plot as draw
    return draw(frame, **options)
