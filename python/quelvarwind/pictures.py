"""Pictures of a log: how the wind went, at a glance.

``plot(frame)`` draws, on one page, what ``read_nmea`` or ``read_csv`` give: the true wind's
direction and speed over time (raw faint, damped bold; over the ground too where the log has
it), the apparent and true wind angle off the bow, a wind rose of the true direction by speed
bands, and, for a sailing log with a speed through the water, boat speed against true wind
angle (the points a polar diagram is made from). A panel without data says so.
"""
from typing import Optional

import numpy as np

from . import _UNITS as UNITS
from . import Wind, _seconds as _as_seconds, damp

# The speed bands of the wind rose, knots (the Beaufort scale's, roughly).
SPEED_BANDS = (0.0, 4.0, 7.0, 11.0, 17.0, 22.0, 28.0, np.inf)
SECTORS = 16


def _edge(speed: float) -> str:
    """A band's edge as a legend shows it: whole, or to a tenth (4 kn is 2.1 m/s)."""
    return f"{speed:.0f}" if speed == round(speed) else f"{speed:.1f}"


def _seconds(index) -> Optional[np.ndarray]:
    """The frame's times as seconds, where its index is a time."""
    import pandas as pd
    if isinstance(index, (pd.DatetimeIndex, pd.TimedeltaIndex)):
        return _as_seconds("plot", index)  # NaT, a reading before the log's first time: NaN
    return None


def _damped(seconds, angle, direction, speed, time_constant):
    ok = ~np.isnan(speed)
    out = [np.full(len(speed), np.nan) for _ in range(3)]
    if time_constant > 0 and ok.any():
        t = seconds if seconds is not None else np.arange(len(speed), dtype=np.float64)
        ok &= ~np.isnan(t)
        d = damp(t[ok], Wind(angle[ok], direction[ok], speed[ok]), time_constant,
                 5.0 * time_constant)
        for o, v in zip(out, d):
            o[ok] = v
    return out


def _when(seconds: float) -> str:
    import datetime
    t = datetime.datetime.fromtimestamp(round(seconds), datetime.timezone.utc)
    return t.strftime("%Y-%m-%d %H:%M:%S")


def _clock(seconds: float) -> str:
    s = int(round(seconds))
    return f"{s // 3600 % 24:02d}:{s // 60 % 60:02d}:{s % 60:02d}"


def _column(frame, name):
    """A column as floats (text that is not a number as NaN), or None when there is none."""
    import pandas as pd
    if name not in frame.columns:
        return None
    return pd.to_numeric(frame[name], errors="coerce").to_numpy(dtype=np.float64)


def _empty(ax, what, x=0.5):
    ax.text(x, 0.5, what, transform=ax.transAxes, ha="center", va="center",
            fontsize=11, color="0.35", backgroundcolor="white")


def plot(frame, *, damping: float = 10.0, title: Optional[str] = None,
         name: Optional[str] = None, apparent_angle=None, boat_speed=None,
         unit: Optional[str] = None):
    """A matplotlib ``Figure`` of a log read by ``read_nmea`` or ``read_csv``.

    ``damping`` is the time constant (seconds) of the bold lines; ``title`` replaces the
    title made of ``name`` (the log's) and the time span. For a ``read_csv`` frame, give the
    apparent wind angle and the boat speed through the water as ``apparent_angle`` and
    ``boat_speed`` (arrays, or the names of its columns) for the panels that use them;
    ``read_nmea`` frames have them as ``awa`` and ``stw``, and a ``read_csv`` frame knows
    its own columns (``frame.attrs["inputs"]``). ``unit`` is the unit of the frame's speeds:
    by default the one ``read_csv`` read them in (the wind's), else kn as ``read_nmea``
    gives them.
    """
    import matplotlib
    from matplotlib.figure import Figure

    import pandas as pd
    if unit is None:
        unit = frame.attrs.get("unit", "kn")
    if unit not in UNITS:
        raise ValueError(f"unknown unit {unit!r} (kn, m/s, km/h, mph)")
    n = len(frame)
    seconds = _seconds(frame.index)
    dated = isinstance(frame.index, pd.DatetimeIndex)
    # Over time: a real time axis where the log has dates, hours of the day where it has
    # times of day only, else the readings in order. Readings before the log's first time
    # have no place on it.
    if seconds is not None:
        keep = frame.index.notna()
        x = frame.index[keep].tz_convert(None) if dated and frame.index.tz is not None \
            else frame.index[keep] if dated else seconds[keep] / 3600.0
    else:
        keep = np.ones(n, dtype=bool)
        x = np.arange(n)

    def given(value, default):
        if value is None:
            return _column(frame, default)
        if isinstance(value, str):
            return _column(frame, value)
        return np.asarray(value, dtype=np.float64)

    # A read_csv frame says which of its columns were the inputs, and their unit.
    inputs = frame.attrs.get("inputs", {})
    if apparent_angle is None and "wind_angle" in inputs:
        apparent_angle = inputs["wind_angle"]
    elif apparent_angle is None and "wind_dir" in inputs and "heading" in inputs:
        apparent_angle = (_column(frame, inputs["wind_dir"]) - _column(frame, inputs["heading"]))
    if boat_speed is None and "speed" in inputs:
        # In the boat's unit in the log: drawn in the wind's, as the results are.
        boat_speed = _column(frame, inputs["speed"]) * (UNITS[frame.attrs.get("boat_unit", unit)]
                                                        / UNITS[unit])
    awa = given(apparent_angle, "awa")
    stw = given(boat_speed, "stw")
    true_angle = _column(frame, "true_angle")
    true_dir = _column(frame, "true_dir")
    true_speed = _column(frame, "true_speed")
    ground_dir = _column(frame, "ground_dir")
    ground_speed = _column(frame, "ground_speed")

    # Legends where they hide least (the search is slow on very long logs).
    where = "best" if n <= 20000 else "upper right"
    fig = Figure(figsize=(13, 9.5), layout="constrained")
    grid = fig.add_gridspec(3, 2, height_ratios=[1, 1, 1.25])
    ax_dir = fig.add_subplot(grid[0, :])
    ax_speed = fig.add_subplot(grid[1, 0], sharex=ax_dir)
    ax_angle = fig.add_subplot(grid[1, 1], sharex=ax_dir)
    ax_rose = fig.add_subplot(grid[2, 0], projection="polar")
    ax_polar = fig.add_subplot(grid[2, 1], projection="polar")

    # The true wind over time: direction and speed; raw faint, damped bold.
    winds = [("over the water", true_angle, true_dir, true_speed, "tab:blue"),
             ("over the ground", None, ground_dir, ground_speed, "tab:orange")]
    any_speed = any_direction = False
    for label, angle, direction, speed, colour in winds:
        if speed is None or np.isnan(speed).all():
            continue
        a = angle if angle is not None else np.full(n, np.nan)
        d = direction if direction is not None else np.full(n, np.nan)
        _, d_dir, d_speed = _damped(seconds, a, d, speed, damping)
        ax_speed.plot(x, speed[keep], "-", lw=0.7, alpha=0.3, color=colour, label=f"{label}, raw")
        if damping > 0:
            ax_speed.plot(x, d_speed[keep], "-", lw=2, color=colour,
                          label=f"{label}, damped {damping:g} s")
        any_speed = True
        if np.isnan(d).all():
            continue
        any_direction = True
        ax_dir.plot(x, d[keep], ".", ms=2, alpha=0.25, color=colour,
                    label=f"true wind {label}, raw")
        if damping > 0:
            ax_dir.plot(x, d_dir[keep], ".", ms=3, color=colour,
                        label=f"true wind {label}, damped {damping:g} s")
    ax_dir.set_ylabel("true wind FROM (degrees)")
    ax_dir.set_ylim(0, 360)
    ax_dir.set_yticks(range(0, 361, 45))
    ax_speed.set_ylabel(f"true wind speed ({unit})")
    if any_direction:
        ax_dir.legend(loc=where, fontsize=8, markerscale=3, ncol=2)
    else:
        _empty(ax_dir, "no true wind directions in this log (no heading)" if any_speed
               else "no true wind in this log")
    if any_speed:
        ax_speed.legend(loc=where, fontsize=8)
    else:
        _empty(ax_speed, "no true wind in this log")

    # The angles off the bow.
    ax_angle.set_ylabel("off the bow (degrees, + starboard)")
    ax_angle.set_ylim(-180, 180)
    ax_angle.set_yticks(range(-180, 181, 45))
    have_angle = False
    if awa is not None and not np.isnan(awa).all():
        off_bow = (awa + 180.0) % 360.0 - 180.0
        ax_angle.plot(x, off_bow[keep], ".", ms=2, color="tab:green", label="apparent")
        have_angle = True
    if true_angle is not None and not np.isnan(true_angle).all():
        ax_angle.plot(x, true_angle[keep], ".", ms=2, color="tab:blue", label="true")
        have_angle = True
    if have_angle:
        ax_angle.legend(loc=where, fontsize=8, markerscale=3)
    else:
        _empty(ax_angle, "no wind angles in this log")
    axis = ("time (UTC)" if dated else "time of day (hours, UTC)" if seconds is not None
            else "reading")
    for ax in (ax_dir, ax_speed, ax_angle):
        ax.set_xlabel(axis)

    # The wind rose: how often the true wind came from each sector, by speed band.
    ax_rose.set_theta_zero_location("N")
    ax_rose.set_theta_direction(-1)
    ax_rose.set_title(f"true wind FROM, % of readings by speed ({unit})", fontsize=10)
    bands = [b * UNITS["kn"] / UNITS[unit] for b in SPEED_BANDS]
    rose_dir, rose_speed = (true_dir, true_speed) if true_dir is not None else (ground_dir, ground_speed)
    ok = None if rose_dir is None else ~np.isnan(rose_dir) & ~np.isnan(rose_speed)
    if ok is not None and ok.any():
        width = 2 * np.pi / SECTORS
        sector = np.floor(((rose_dir[ok] + 180.0 / SECTORS) % 360.0) / (360.0 / SECTORS)).astype(int)
        bottom = np.zeros(SECTORS)
        palette = matplotlib.colormaps["viridis"]
        colours = [palette(i / (len(SPEED_BANDS) - 2)) for i in range(len(SPEED_BANDS) - 1)]
        for i, (low, high) in enumerate(zip(bands[:-1], bands[1:])):
            band = (rose_speed[ok] >= low) & (rose_speed[ok] < high)
            counts = np.bincount(sector[band], minlength=SECTORS) * 100.0 / ok.sum()
            if counts.any():
                label = f"{_edge(low)}-{_edge(high)}" if np.isfinite(high) else f"{_edge(low)}+"
                ax_rose.bar(np.arange(SECTORS) * width, counts, width=width * 0.95, bottom=bottom,
                            color=colours[i], label=label, edgecolor="white", linewidth=0.5)
            bottom += counts
        ax_rose.legend(loc="upper left", bbox_to_anchor=(1.05, 1.0), fontsize=8, title=unit)
    else:
        _empty(ax_rose, "no true wind directions in this log")
        ax_rose.set_yticklabels([])

    # Boat speed against true wind angle: the points of a polar diagram.
    ax_polar.set_theta_zero_location("N")
    ax_polar.set_theta_direction(-1)
    ax_polar.set_thetamin(0)
    ax_polar.set_thetamax(180)
    ax_polar.set_title(f"boat speed through the water ({unit}) by true wind angle", fontsize=10)
    ok = None if stw is None or true_angle is None else ~np.isnan(stw) & ~np.isnan(true_angle)
    if ok is not None and ok.any():
        ax_polar.plot(np.radians(np.abs(true_angle[ok])), stw[ok], ".", ms=3, color="tab:purple",
                      alpha=0.6, label="readings")
        ax_polar.legend(loc="lower left", fontsize=8)
    else:
        _empty(ax_polar, "no speed through the water in this log", x=0.62)
        ax_polar.set_yticklabels([])

    if title is None:
        title = name or "wind log"
        if seconds is not None and keep.any():
            first, last = np.nanmin(seconds), np.nanmax(seconds)
            if dated:
                title += f", {_when(first)} to {_when(last)} UTC"
            else:
                title += f", {_clock(first)} to {_clock(last)} UTC"
        title += f" ({n} readings)"
    fig.suptitle(title, fontsize=13)
    return fig
