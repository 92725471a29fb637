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
           "__version__"]

__version__: str = _core.version()

Value = Union[float, npt.NDArray[np.float64]]


class Wind(NamedTuple):
    """A wind: ``angle`` off the bow in degrees (-180, 180], negative to port;
    ``direction`` it blows FROM, degrees true in [0, 360); ``speed`` in the unit given."""

    angle: Value
    direction: Value
    speed: Value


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
    raise TypeError(f"quelvarwind.{function}: {name} must be numbers, "
                    f"not {_describe(value, array)}")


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
        raise TypeError(f"quelvarwind.{function}: {name} must be numbers, not an array of {dtype}")
    if isinstance(value, (bool, np.bool_)) or value is None or isinstance(value, (str, bytes)):
        raise TypeError(f"quelvarwind.{function}: {name} must be numbers, "
                        f"not {type(value).__name__}")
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
    array = np.asarray(time)
    if array.dtype.kind == "M":
        nanoseconds = array.astype("datetime64[ns]").astype(np.int64).astype(np.float64)
        seconds = nanoseconds / 1e9
        seconds[np.isnat(array)] = np.nan
        return seconds
    return _as_floats(function, "time", array)


def damp(time: npt.ArrayLike, wind: Tuple[npt.ArrayLike, npt.ArrayLike, npt.ArrayLike],
         time_constant: float, max_gap: float = float("inf")) -> Wind:
    """Damps a series of winds as a sailing instrument does, in time order.

    ``time`` gives each sample's time in seconds (or datetime64 / pandas times); ``wind`` is
    a ``Wind`` (or its three arrays: angle, direction, speed). Exponential damping with time
    constant ``time_constant`` seconds: a new sample weighs 1 - exp(-dt / time_constant), so
    the result does not depend on the sample rate; the speed is damped as a number, the
    angle and direction each as a unit vector (350 and 10 give 0, never 180). The first
    sample, one more than ``max_gap`` seconds after the last, or one whose time is not after
    the last starts afresh. A calm (NaN angle and direction) damps the speed and keeps the
    directions held. The numbers are the C library's ``qw_damp``, bit for bit.
    """
    t = _seconds("damp", time).reshape(-1)
    parts = [_as_floats("damp", n, v).reshape(-1) for n, v in
             zip(("angle", "direction", "speed"), wind)]
    if any(p.shape != t.shape for p in parts):
        raise ValueError("quelvarwind.damp: time and the wind's three arrays must have one length")
    angle, direction, speed = _core.damp(t, *parts, float(time_constant), float(max_gap))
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
