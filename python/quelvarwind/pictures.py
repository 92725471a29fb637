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


# The true wind speed bands of the polar's best-speed lines, knots.
POLAR_BANDS = (0.0, 6.0, 10.0, 14.0, 20.0, np.inf)
ANGLE_BAND = 10.0  # degrees of true wind angle in each step of a best-speed line


def _gaps(seconds) -> np.ndarray:
    """Where the log has a gap: the positions (in the readings) after which the next is more
    than ten times the usual interval away, and at least 10 s."""
    if seconds is None or len(seconds) < 3:
        return np.array([], dtype=int)
    dt = np.diff(seconds)
    usual = np.nanmedian(dt[dt > 0]) if (dt > 0).any() else 1.0
    return np.flatnonzero(dt > max(10.0 * usual, 10.0)) + 1


def _broken(x, y, at):
    """x and y with a NaN point in each gap, so that a line does not bridge it."""
    if len(at) == 0:
        return x, y
    if np.issubdtype(np.asarray(x).dtype, np.datetime64):
        middle = x[at - 1] + (x[at] - x[at - 1]) / 2
    else:
        middle = (np.asarray(x, dtype=np.float64)[at - 1] + np.asarray(x, dtype=np.float64)[at]) / 2
    return np.insert(x, at, middle), np.insert(np.asarray(y, dtype=np.float64), at, np.nan)


def _mean_direction(d) -> float:
    ok = ~np.isnan(d)
    r = np.radians(d[ok])
    return float(np.degrees(np.arctan2(np.sin(r).mean(), np.cos(r).mean())) % 360.0) if ok.any() else 0.0


def _unwrapped(d, centre: float):
    """Directions within 180 degrees of the centre, so that 355 and 5 lie side by side."""
    return centre + (np.asarray(d, dtype=np.float64) - centre + 180.0) % 360.0 - 180.0


def _direction_axis(ax, values) -> None:
    """An axis of directions spanning the data (a little more, and at least 20 degrees),
    its ticks labelled as compass directions (0-360)."""
    from matplotlib.ticker import FuncFormatter, MaxNLocator
    values = values[~np.isnan(values)]
    if not len(values):
        return
    low, high = float(values.min()), float(values.max())
    middle, half = (low + high) / 2, max((high - low) / 2 * 1.1, 10.0)
    half = min(half, 180.0)
    ax.set_ylim(middle - half, middle + half)
    ax.yaxis.set_major_locator(MaxNLocator(nbins=8, steps=[1, 2, 2.5, 5, 10]))
    ax.yaxis.set_major_formatter(FuncFormatter(lambda v, _: f"{v % 360:.0f}"))


def _x_at(seconds: float, index, dated: bool):
    """A time in seconds where the time axis has it."""
    import pandas as pd
    if dated:
        return pd.Timestamp(seconds, unit="s").to_datetime64()
    return seconds / 3600.0


def _why_no_direction(any_speed, heading, magnetic, ground_dir) -> str:
    """Why a log gives no true direction, in its own terms."""
    if not any_speed:
        return "no true wind in this log"
    has = lambda v: v is not None and not np.isnan(v).all()  # noqa: E731
    if not has(heading) and has(magnetic):
        return "no true wind directions: no variation for the magnetic heading"
    return "no true wind directions in this log (no heading)"


def maneuvers(seconds, true_angle, steady: float = 10.0):
    """The tacks and gybes of a log: where the true wind angle (damped, degrees off the bow)
    crosses the bow (a tack) or the stern (a gybe) and stays on the new side for at least
    `steady` seconds after, having been on the old one as long before; a change of side
    across a gap in the log is not counted. A list of (time in
    seconds, "tack" or "gybe")."""
    from . import _core
    return _core.manoeuvres(np.asarray(seconds, dtype=np.float64),
                            np.asarray(true_angle, dtype=np.float64), float(steady))


def best_speeds(twa, stw, tws, low: float, high: float, least: int = 3):
    """The best boat speed in each band of true wind angle for the readings whose true wind
    speed is in [low, high): the 95th percentile of the band's speeds, where it has at least
    `least` readings. The bands' middle angles and those speeds."""
    ok = (tws >= low) & (tws < high) & ~np.isnan(stw)
    angles, best = [], []
    for start in np.arange(0.0, 180.0, ANGLE_BAND):
        band = ok & (twa >= start) & (twa < start + ANGLE_BAND)
        if band.sum() >= least:
            angles.append(start + ANGLE_BAND / 2)
            best.append(float(np.percentile(stw[band], 95)))
    return np.array(angles), np.array(best)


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
        raise ValueError(f"unknown unit {unit!r} ({', '.join(UNITS)})")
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

    heading = _column(frame, inputs.get("heading", "heading"))
    magnetic = _column(frame, "magnetic_heading")
    course = _column(frame, "cog") if "cog" in frame.columns else None

    # Legends where they hide least (the search is slow on very long logs).
    where = "best" if n <= 20000 else "upper right"
    fig = Figure(figsize=(13, 9.5), layout="constrained")
    grid = fig.add_gridspec(3, 2, height_ratios=[1, 1, 1.25])
    ax_dir = fig.add_subplot(grid[0, :])
    ax_speed = fig.add_subplot(grid[1, 0], sharex=ax_dir)
    ax_angle = fig.add_subplot(grid[1, 1], sharex=ax_dir)
    ax_rose = fig.add_subplot(grid[2, 0], projection="polar")
    ax_polar = fig.add_subplot(grid[2, 1], projection="polar")

    # Gaps in the log are gaps in every line: a line is broken where the readings are
    # further apart than ten times their usual interval (and at least 10 s).
    breaks = _gaps(seconds[keep] if seconds is not None else None)
    xk = np.asarray(x)

    def line(ax, y, *args, **kwargs):
        xs, ys = _broken(xk, y[keep], breaks)
        return ax.plot(xs, ys, *args, **kwargs)

    # The true wind over time: direction and speed; raw faint, damped bold. The direction
    # axis spans the data, unwrapped around their mean and labelled 0-360, so that a shift
    # of a few degrees on a tack shows.
    winds = [("over the water", true_angle, true_dir, true_speed, "tab:blue"),
             ("over the ground", None, ground_dir, ground_speed, "tab:orange")]
    any_speed = any_direction = False
    drawn = []  # the directions drawn, unwrapped, for the axis' span
    damped_angle = None
    for label, angle, direction, speed, colour in winds:
        if speed is None or np.isnan(speed).all():
            continue
        a = angle if angle is not None else np.full(n, np.nan)
        d = direction if direction is not None else np.full(n, np.nan)
        d_angle, d_dir, d_speed = _damped(seconds, a, d, speed, damping)
        if angle is not None:
            damped_angle = d_angle if damping > 0 else a
        line(ax_speed, speed, "-", lw=0.7, alpha=0.3, color=colour, label=f"{label}, raw")
        if damping > 0:
            line(ax_speed, d_speed, "-", lw=2, color=colour, label=f"{label}, damped {damping:g} s")
        any_speed = True
        if np.isnan(d).all():
            continue
        any_direction = True
        centre = _mean_direction(d)
        raw = _unwrapped(d, centre)
        ax_dir.plot(x, raw[keep], ".", ms=2, alpha=0.25, color=colour, label=f"true wind {label}, raw")
        drawn.append(raw[keep])
        if damping > 0:
            smooth = _unwrapped(d_dir, centre)
            line(ax_dir, smooth, "-", lw=2, color=colour,
                 label=f"true wind {label}, damped {damping:g} s")
    ax_dir.set_ylabel("true wind FROM (degrees)")
    ax_speed.set_ylabel(f"true wind speed ({unit})")
    if any_direction:
        _direction_axis(ax_dir, np.concatenate(drawn))
    # The heading (and course over ground) on their own axis beside the wind's, so that a
    # shift can be tied to what the boat did.
    ax_heading = None
    for label, values, style in (("heading", heading, "-"), ("course over ground", course, ":")):
        if values is None or np.isnan(values).all():
            continue
        if ax_heading is None:
            ax_heading = ax_dir.twinx()
            ax_heading.set_ylabel("heading (degrees)", color="0.4")
            centre_h = _mean_direction(values)
        line(ax_heading, _unwrapped(values, centre_h), style, lw=0.8, color="0.45", label=label)
    if ax_heading is not None:
        lines = [l for l in ax_heading.lines]
        _direction_axis(ax_heading, np.concatenate([l.get_ydata() for l in lines]))
    # Tacks and gybes: the true wind angle crossing the bow or the stern, steady either side.
    turns = [] if damped_angle is None or seconds is None else maneuvers(seconds, damped_angle)
    for kind, colour in (("tack", "tab:red"), ("gybe", "tab:purple")):
        first = True
        for t, k in turns:
            if k != kind:
                continue
            at = _x_at(t, frame.index, dated)
            for ax in (ax_dir, ax_speed, ax_angle):
                ax.axvline(at, color=colour, lw=0.8, ls="--", alpha=0.7,
                           label=kind + "s" if first and ax is ax_dir else None)
            first = False
    if any_direction or ax_heading is not None:
        handles, labels = ax_dir.get_legend_handles_labels()
        if ax_heading is not None:
            more = ax_heading.get_legend_handles_labels()
            handles, labels = handles + more[0], labels + more[1]
        ax_dir.legend(handles, labels, loc=where, fontsize=8, markerscale=3, ncol=3)
    if not any_direction:
        _empty(ax_dir, _why_no_direction(any_speed, heading, magnetic, ground_dir))
    if any_speed:
        ax_speed.legend(loc=where, fontsize=8)
    else:
        _empty(ax_speed, "no true wind in this log")

    # The angles off the bow as a sailor reads them: 0 to 180, starboard and port apart.
    ax_angle.set_ylabel("off the bow (degrees)")
    ax_angle.set_ylim(0, 180)
    ax_angle.set_yticks(range(0, 181, 30))
    have_angle = False
    for label, values, size, alpha in (("apparent", awa, 3, 0.4), ("true", true_angle, 3, 0.9)):
        if values is None or np.isnan(values).all():
            continue
        off_bow = (values + 180.0) % 360.0 - 180.0
        for side, colour, on in (("starboard", "tab:green", off_bow >= 0),
                                 ("port", "tab:red", off_bow < 0)):
            shown = np.where(on, np.abs(off_bow), np.nan)
            ax_angle.plot(x, shown[keep], "." if label == "true" else "x", ms=size, alpha=alpha,
                          color=colour, label=f"{label}, {side}")
        have_angle = True
    if have_angle:
        ax_angle.legend(loc=where, fontsize=8, markerscale=3, ncol=2)
    else:
        _empty(ax_angle, "no wind angles in this log")
    axis = ("time (UTC)" if dated else "time of day (hours, UTC)" if seconds is not None
            else "reading")
    for ax in (ax_dir, ax_speed, ax_angle):
        ax.set_xlabel(axis)
        if dated:  # hours and minutes, the date once
            import matplotlib.dates as mdates
            locator = mdates.AutoDateLocator()
            ax.xaxis.set_major_locator(locator)
            ax.xaxis.set_major_formatter(mdates.ConciseDateFormatter(locator))

    # The wind rose: how often the true wind came from each sector, by speed band; from the
    # wind over the ground where the log has no wind over the water (a research ship).
    ax_rose.set_theta_zero_location("N")
    ax_rose.set_theta_direction(-1)
    bands = [b * UNITS["kn"] / UNITS[unit] for b in SPEED_BANDS]
    over_water = true_dir is not None and not np.isnan(true_dir).all()
    rose_dir, rose_speed = (true_dir, true_speed) if over_water else (ground_dir, ground_speed)
    ax_rose.set_title(f"true wind {'' if over_water or ground_dir is None else 'over the ground '}"
                      f"FROM, % of readings by speed ({unit})", fontsize=10)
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
        _empty(ax_rose, _why_no_direction(any_speed, heading, magnetic, ground_dir))
        ax_rose.set_yticklabels([])

    # Boat speed against true wind angle: the points of a polar diagram, and the best speed
    # for each band of true wind angle in each band of true wind speed (the polar's lines).
    ax_polar.set_theta_zero_location("N")
    ax_polar.set_theta_direction(-1)
    ax_polar.set_thetamin(0)
    ax_polar.set_thetamax(180)
    ax_polar.set_title(f"boat speed through the water ({unit}) by true wind angle", fontsize=10)
    ok = None if stw is None or true_angle is None else ~np.isnan(stw) & ~np.isnan(true_angle)
    if ok is not None and ok.any():
        twa = np.abs((true_angle[ok] + 180.0) % 360.0 - 180.0)
        ax_polar.plot(np.radians(twa), stw[ok], ".", ms=3, color="0.6", alpha=0.5,
                      label="readings")
        polar_bands = [b * UNITS["kn"] / UNITS[unit] for b in POLAR_BANDS]
        palette = matplotlib.colormaps["plasma"]
        for i, (low, high) in enumerate(zip(polar_bands[:-1], polar_bands[1:])):
            angles, best = best_speeds(twa, stw[ok], true_speed[ok], low, high)
            if len(angles):
                label = (f"best, {_edge(low)}-{_edge(high)} {unit}" if np.isfinite(high)
                         else f"best, {_edge(low)}+ {unit}")
                ax_polar.plot(np.radians(angles), best, "-o", ms=3, lw=1.5,
                              color=palette(i / (len(POLAR_BANDS) - 1)), label=label)
        ax_polar.legend(loc="lower left", bbox_to_anchor=(-0.35, 0.0), fontsize=8,
                        title="true wind speed")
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


def plot_calibration(frame, found=None, *, name: Optional[str] = None,
                     title: Optional[str] = None):
    """A matplotlib ``Figure``: the true direction through each manoeuvre ``calibrate``
    used, one line each (10-second means, less the direction before the turn; red from
    starboard to port, blue the other way), as the instruments read it and with the
    corrections it found, side by side. ``found`` is what
    ``calibrate(frame)`` gave (found again if not given)."""
    import pandas as pd
    from matplotlib.figure import Figure

    from . import calibrate, true_wind
    from ._calibrate import TURN, WINDOW, _named
    frame = _named(frame)
    if found is None:
        found = calibrate(frame)
    seconds = _seconds(frame.index)
    # In knots, as the chain's leeway takes them (the directions do not depend on the unit).
    knots = UNITS[frame.attrs.get("unit", "kn")] / UNITS["kn"]
    args = (frame["heading"], frame["stw"] * knots, frame["awa"], frame["aws"] * knots)
    heel = frame["heel"].to_numpy(dtype=np.float64) if "heel" in frame else None
    sections = found.sections()
    directions = [np.asarray(true_wind(*args).direction, dtype=np.float64),
                  np.asarray(true_wind(*args, calibration=sections, heel=heel).direction,
                             dtype=np.float64)]
    span = TURN + WINDOW
    fig = Figure(figsize=(12, 5.2), layout="constrained")
    axes = fig.subplots(1, 2, sharey=True)
    # By the way the boat went through the wind: a jump the sensors make shows as the two
    # colours parting, the one way and the other; the gusts' jumps mix them.
    colours = {1.0: "tab:red", -1.0: "tab:blue"}  # the wind on starboard before, on port
    sides = {1.0: "starboard to port", -1.0: "port to starboard"}
    styles = {"tack": "-", "gybe": "--"}
    table = found.manoeuvres
    at = np.asarray(pd.Index(table["time"]).asi8, dtype=np.float64) / 1e9
    for ax, d, label, jump in zip(axes, directions,
                                  ("as the instruments read", "with the corrections found"),
                                  found.jump or (np.nan, np.nan)):
        shown = set()
        for t, kind, side in zip(at, table["kind"], np.sign(table["awa_before"])):
            near = (seconds >= t - span) & (seconds <= t + span)
            before = (seconds >= t - span) & (seconds < t - TURN)
            s, v = seconds[near] - t, d[near]
            ok = ~np.isnan(v)
            if not ok.any() or not (before & ~np.isnan(d)).any():
                continue
            # Less the mean before the turn, unwrapped about it, then 10-second means.
            centre = _mean_direction(d[before & ~np.isnan(d)])
            rel = pd.Series((v - centre + 180.0) % 360.0 - 180.0, index=s)
            smooth = rel.rolling(10, center=True, min_periods=5).mean()
            key = f"{kind}s, {sides[side]}"
            ax.plot(smooth.index, smooth.to_numpy(), color=colours[side], ls=styles[kind],
                    lw=1.1, alpha=0.75, label=None if key in shown else key)
            shown.add(key)
        ax.axvspan(-TURN, TURN, color="0.9", zorder=0, label="the turn (left out)")
        ax.axhline(0.0, color="0.5", lw=0.8)
        ax.set_xlim(-span, span)
        ax.set_xlabel("seconds from the manoeuvre")
        heading = label if np.isnan(jump) else f"{label}: median jump {jump:.1f}°"
        ax.set_title(heading, fontsize=11)
        ax.grid(alpha=0.3)
        ax.legend(loc="upper left", fontsize=9)
    axes[0].set_ylabel("true direction less its mean before the turn (degrees)")
    if title is None:
        title = (f"{name + ': ' if name else ''}the true direction through "
                 f"{len(table)} manoeuvres")
        if found.jump is not None:
            title += f" (medians on the {found.held_out} not used to fit the angle offset)"
    fig.suptitle(title)
    return fig
