"""Calibration from the boat's own log: the vane's angle offset from the symmetry of the
apparent wind across tacks and gybes, the boat speed factor and the compass offset from
the GPS, each with a standard deviation from the data. See quelvarwind.calibrate."""
import math
from dataclasses import dataclass, field
from typing import List, Optional

import numpy as np

# Seconds: the stretch before and after a manoeuvre taken as its steady sailing, and what
# is left out around the turn itself.
WINDOW = 30.0
TURN = 10.0
STEADY_HEADING_SD = 8.0  # degrees: a stretch wandering more is not steady
BOOTSTRAP = 400
LEAST = 4      # manoeuvres, below which nothing is estimated
ENOUGH = 30    # below which the result is said to rest on few
MEAN = 10.0    # seconds: the GPS fit is made on means over stretches this long


@dataclass
class Estimate:
    value: float
    sd: float
    rests_on: str  # "14 manoeuvres", "212 minutes of GPS"


@dataclass
class Calibration:
    """What calibrate found: each estimate with its standard deviation and what it rests
    on (None where the log cannot give it, with the reason in ``notes``), the manoeuvres
    used and left out, and what the end says."""
    angle_offset: Optional[Estimate]
    boat_speed_factor: Optional[Estimate]
    compass_offset: Optional[Estimate]
    current: Optional[tuple]  # (knots, the direction it sets towards), from the GPS fit
    manoeuvres: object        # a pandas DataFrame, one row each
    left_out: dict
    notes: List[str] = field(default_factory=list)
    # The true direction's jump through the manoeuvres not used to fit the angle offset
    # (every other one), without the corrections and with them: its median size, and its
    # steady part (the mean of the jumps signed by the side the wind was on before, which
    # the gusts' jumps average out of) with that mean's standard error, in degrees.
    jump: Optional[tuple] = None
    steady_jump: Optional[tuple] = None
    held_out: int = 0

    def sections(self) -> dict:
        """What was found as the sections of a calibration file (for ``calibration=``)."""
        return _sections(self.angle_offset and self.angle_offset.value,
                         self.compass_offset and self.compass_offset.value,
                         self.boat_speed_factor and self.boat_speed_factor.value)

    def toml(self, source: str = "the log") -> str:
        """The calibration file of the correction chain, each value with its deviation and
        what it rests on."""
        used = len(self.manoeuvres)
        out = [f"# Found from {source}: {used} manoeuvres used"
               + (f", {sum(self.left_out.values())} left out" if self.left_out else "") + "."]

        def line(key, e, unit, decimals):
            return (f"{key} = {e.value:.{decimals}f}   # +- {e.sd:.{decimals}f}{unit} "
                    f"(one standard deviation), from {e.rests_on}")
        if self.angle_offset is not None:
            out += ["[wind]", line("angle_offset", self.angle_offset, " degrees", 1)]
        if self.compass_offset is not None:
            out += ["[heading]", line("offset", self.compass_offset, " degrees", 1)]
        if self.jump is not None:
            (raw, se_raw), (fixed, se_fixed) = self.steady_jump
            out[1:1] = [
                f"# The true direction's jump through a manoeuvre, on the {self.held_out} not "
                "used to fit the angle offset,",
                f"# as the instruments read and corrected: median {self.jump[0]:.1f} and "
                f"{self.jump[1]:.1f} degrees; its steady part",
                f"# (signed by the side the wind was on before) {raw:+.1f} +- {se_raw:.1f} and "
                f"{fixed:+.1f} +- {se_fixed:.1f} degrees."]
        if self.boat_speed_factor is not None:
            out += ["[boat_speed]", line("factor", self.boat_speed_factor, "", 3)]
        return "\n".join(out) + "\n"


def _sections(angle_offset, compass_offset, factor) -> dict:
    out = {}
    if angle_offset is not None:
        out["wind"] = {"angle_offset": float(angle_offset)}
    if compass_offset is not None:
        out["heading"] = {"offset": float(compass_offset)}
    if factor is not None:
        out["boat_speed"] = {"factor": float(factor)}
    return out


def _through(frame, found, sections):
    """The true wind over the water through each manoeuvre, with the corrections in
    ``sections`` (none if empty): the mean direction and speed before and after, each a
    list of (before, after)."""
    import quelvarwind as qw
    args = (frame["heading"], frame["stw"], frame["awa"], frame["aws"])
    w = qw.true_wind(*args, calibration=sections) if sections else qw.true_wind(*args)
    d = np.asarray(w.direction, dtype=np.float64)
    v = np.asarray(w.speed, dtype=np.float64)
    directions = [(_circular_mean(d[m["before"]]) % 360.0, _circular_mean(d[m["after"]]) % 360.0)
                  for m in found]
    speeds = [(float(np.nanmean(v[m["before"]])), float(np.nanmean(v[m["after"]])))
              for m in found]
    return directions, speeds


def _jumps(directions, found):
    """Each manoeuvre's jump in direction, signed by the side the wind was on before (its
    apparent angle's sign): the median size, and the mean with its standard error."""
    signed = _off_bow(np.array([a - b for b, a in directions])) * \
        np.sign([m["awa_before"] for m in found])
    error = float(np.std(signed, ddof=1) / math.sqrt(len(signed))) if len(signed) > 1 else math.nan
    return float(np.median(np.abs(signed))), (float(np.mean(signed)), error)


def _circular_mean(degrees):
    r = np.radians(degrees)
    return math.degrees(math.atan2(np.mean(np.sin(r)), np.mean(np.cos(r))))


def _circular_sd(degrees):
    r = np.radians(degrees)
    length = math.hypot(np.mean(np.sin(r)), np.mean(np.cos(r)))
    return math.degrees(math.sqrt(max(0.0, -2.0 * math.log(max(length, 1e-12)))))


def _off_bow(degrees):
    return (np.asarray(degrees, dtype=np.float64) + 180.0) % 360.0 - 180.0


def _twa(frame):
    """The true wind's angle off the bow, over the water, as the instruments give it."""
    import quelvarwind as qw
    w = qw.true_wind(frame["heading"], frame["stw"], frame["awa"], frame["aws"])
    return np.asarray(w.angle, dtype=np.float64)


def _find(frame, seconds):
    """The manoeuvres of a log with their steady stretches before and after: a list of
    dicts, and the counts of those left out by why."""
    from .pictures import maneuvers
    twa = _twa(frame)
    found, left = [], {}
    heading = frame["heading"].to_numpy(dtype=np.float64)
    awa = _off_bow(frame["awa"].to_numpy(dtype=np.float64))
    for at, kind in maneuvers(seconds, twa, steady=TURN + WINDOW):
        before = (seconds >= at - TURN - WINDOW) & (seconds < at - TURN)
        after = (seconds > at + TURN) & (seconds <= at + TURN + WINDOW)
        if before.sum() < WINDOW / 2 or after.sum() < WINDOW / 2:
            left["too little log around it"] = left.get("too little log around it", 0) + 1
            continue
        if max(_circular_sd(heading[before]), _circular_sd(heading[after])) > STEADY_HEADING_SD:
            left["not steady before and after"] = left.get("not steady before and after", 0) + 1
            continue
        sides = np.sign(twa[before]), np.sign(twa[after])
        if not (np.all(sides[0] == sides[0][0]) and np.all(sides[1] == -sides[0][0])):
            left["the wind on both sides of the bow"] = left.get(
                "the wind on both sides of the bow", 0) + 1
            continue
        found.append({"time": at, "kind": kind, "before": before, "after": after,
                      "awa_before": _circular_mean(awa[before]),
                      "awa_after": _circular_mean(awa[after])})
    return found, left


def _offset_of(m):
    """The vane's offset one manoeuvre shows: the apparent angles either side of the bow (or
    the stern) of a helmsman who sails the same true angle on both are symmetric about it."""
    b, a = m["awa_before"], m["awa_after"]
    if m["kind"] == "gybe":
        b, a = b % 360.0, a % 360.0
        return (b + a) / 2.0 - 180.0
    return (b + a) / 2.0


def _gps_fit(frame, rows, side, seconds):
    """The boat's velocity over the ground as its log and compass give it, plus a current:
    sog u(cog) = stw (a u(h) + b u'(h)) + c, with (a, b) of its own for each side the wind
    is on (the leeway turns the track to leeward, the other way on the other tack), least
    squares in both pairs and the current's two parts. Each side's |(a, b)| is the factor
    and atan2(b, a) the compass offset plus that side's leeway: their means are the factor
    and the compass offset, the leeway cancelling."""
    h = np.radians(frame["heading"].to_numpy(dtype=np.float64)[rows])
    s = frame["stw"].to_numpy(dtype=np.float64)[rows]
    cog = np.radians(frame["cog"].to_numpy(dtype=np.float64)[rows])
    sog = frame["sog"].to_numpy(dtype=np.float64)[rows]
    starboard = side[rows] > 0
    # The log's velocity along the heading and the GPS's over the ground, in means over
    # stretches of a side: the instruments' own noise, which would otherwise shrink the
    # factor as errors in a regressor do, averages away, the boat's motion does not.
    group = np.floor(seconds[rows] / MEAN).astype(np.int64) * 2 + starboard
    keys, which = np.unique(group, return_inverse=True)
    def mean(values):
        return np.bincount(which, weights=values, minlength=len(keys)) / np.bincount(which)
    se, sn = mean(s * np.sin(h)), mean(s * np.cos(h))
    ve, vn = mean(sog * np.sin(cog)), mean(sog * np.cos(cog))
    on_starboard = (keys % 2) == 1
    design = np.zeros((2 * len(keys), 6))
    for k, on in ((0, on_starboard), (2, ~on_starboard)):
        design[0::2, k][on], design[0::2, k + 1][on] = se[on], sn[on]
        design[1::2, k][on], design[1::2, k + 1][on] = sn[on], -se[on]
    design[0::2, 4], design[1::2, 5] = 1.0, 1.0
    target = np.empty(2 * len(keys))
    target[0::2], target[1::2] = ve, vn
    (a1, b1, a2, b2, ce, cn), *_ = np.linalg.lstsq(design, target, rcond=None)
    factors = math.hypot(a1, b1), math.hypot(a2, b2)
    offset = (math.degrees(math.atan2(b1, a1)) + math.degrees(math.atan2(b2, a2))) / 2.0
    # The two tacks' factors should agree; how far they do not is a measure of what the
    # model leaves out (a current that is not steady, a lag), beside the scatter.
    return (factors[0] + factors[1]) / 2.0, offset, (ce, cn), abs(factors[0] - factors[1]) / 2.0


def _named(frame):
    """A ``read_csv`` frame's input columns under the names ``read_nmea`` gives them, the
    wind's speed in the boat's unit; any other frame as it is."""
    inputs = frame.attrs.get("inputs", {})
    names = {"heading": "heading", "speed": "stw", "wind_angle": "awa", "wind_speed": "aws",
             "course": "cog", "sog": "sog"}
    if not inputs or "heading" in frame.columns and "awa" in frame.columns:
        return frame
    from . import _UNITS
    out = {}
    for key, name in names.items():
        if key in inputs:
            out[name] = _numbers(frame[inputs[key]])
    if "aws" in out:
        out["aws"] = out["aws"] * (_UNITS[frame.attrs.get("unit", "kn")]
                                   / _UNITS[frame.attrs.get("boat_unit", "kn")])
    import pandas as pd
    return pd.DataFrame(out, index=frame.index)


def _numbers(column):
    """A column as floats, text that is not a number as NaN."""
    import pandas as pd
    return pd.to_numeric(column, errors="coerce").astype(np.float64)


def calibrate(frame, seed: int = 0) -> Calibration:
    """See quelvarwind.calibrate."""
    import pandas as pd
    frame = _named(frame)
    needed = ["heading", "stw", "awa", "aws"]
    missing = [c for c in needed if c not in frame]
    if missing:
        raise ValueError(f"quelvarwind.calibrate: the log has no {', '.join(missing)}")
    index = frame.index
    if not isinstance(index, pd.DatetimeIndex):
        raise ValueError("quelvarwind.calibrate: the log has no times (a DatetimeIndex)")
    seconds = (index.asi8 - index.asi8[0]) / 1e9
    found, left = _find(frame, seconds)
    notes = []
    usable = len(found)
    if usable < LEAST:
        why = "; ".join(f"{n} {w}" for w, n in left.items()) or "none left out"
        raise ValueError(f"quelvarwind.calibrate: {usable} usable manoeuvres (tacks and gybes "
                         f"steady for {WINDOW + TURN:.0f} s either side), {LEAST} at least are "
                         f"needed ({why})")
    if usable < ENOUGH:
        notes.append(f"only {usable} manoeuvres: the angle offset rests on few; "
                     f"{ENOUGH} or more give a firmer one")
    rng = np.random.default_rng(seed)
    offsets = np.array([_offset_of(m) for m in found])
    boot = [np.mean(rng.choice(offsets, size=len(offsets))) for _ in range(BOOTSTRAP)]
    angle = Estimate(float(np.mean(offsets)), float(np.std(boot)), f"{usable} manoeuvres")

    speed = compass = current = None
    if "cog" in frame and "sog" in frame:
        cols = frame[["heading", "stw", "cog", "sog"]].to_numpy(dtype=np.float64)
        side = np.sign(_twa(frame))
        rows = np.flatnonzero(~np.isnan(cols).any(axis=1) & (cols[:, 1] > 0.5) & (side != 0))
        minutes = len(rows) / 60.0
        factor, offset, (ce, cn), disagreement = _gps_fit(frame, rows, side, seconds)
        # The deviations: a jackknife over the legs (each stretch on one tack or gybe
        # between manoeuvres), left out one at a time. A leg is where what the fit leaves
        # out (a shift, a lull, a helmsman's habit on that tack) stays the same, so legs,
        # not seconds or fixed stretches of log, are what the estimates vary over.
        legs = np.concatenate([[0], np.cumsum(np.diff(side[rows]) != 0)])
        count = int(legs[-1]) + 1
        fits = np.array([_gps_fit(frame, rows[legs != k], side, seconds)[:2]
                         for k in range(count)])
        jackknife = np.sqrt((count - 1) / count * ((fits - fits.mean(axis=0)) ** 2).sum(axis=0))
        rests = f"{minutes:.0f} minutes of GPS over {count} legs"
        speed = Estimate(factor, float(math.hypot(jackknife[0], disagreement)), rests)
        compass = Estimate(offset, float(jackknife[1]), rests)
        current = (math.hypot(ce, cn), math.degrees(math.atan2(ce, cn)) % 360.0)
        # A current that changes over the log does not cancel: compare its halves.
        half = len(rows) // 2
        if half > 600:
            first, second = _gps_fit(frame, rows[:half], side, seconds)[2], _gps_fit(frame, rows[half:], side, seconds)[2]
            drift = math.hypot(first[0] - second[0], first[1] - second[1])
            if drift > 0.3:
                notes.append(f"the current changed by {drift:.1f} kn over the log: the "
                             "boat speed factor and the compass offset from the GPS may be off")
    else:
        notes.append("no course and speed over ground: the boat speed factor and the compass "
                     "offset cannot be found (the compass offset cannot be found from the wind "
                     "alone)")
    # Each manoeuvre as the instruments read it and corrected; the jump's summary on every
    # other manoeuvre, with the angle offset fitted on the rest (the GPS's estimates rest on
    # the whole log, and move the direction the same way before and after).
    raw = _through(frame, found, {})
    fitted = _through(frame, found, _sections(angle.value, compass and compass.value,
                                              speed and speed.value))
    held = _through(frame, found[1::2], _sections(float(np.mean(offsets[0::2])),
                                                  compass and compass.value,
                                                  speed and speed.value))
    before, after = _jumps(raw[0][1::2], found[1::2]), _jumps(held[0], found[1::2])
    table = pd.DataFrame({
        "time": [index[0] + pd.Timedelta(seconds=m["time"]) for m in found],
        "kind": [m["kind"] for m in found],
        "awa_before": [m["awa_before"] for m in found],
        "awa_after": [m["awa_after"] for m in found],
        "angle_offset": offsets,
        "direction_before": [b for b, _ in raw[0]],
        "direction_after": [a for _, a in raw[0]],
        "speed_before": [b for b, _ in raw[1]],
        "speed_after": [a for _, a in raw[1]],
        "corrected_direction_before": [b for b, _ in fitted[0]],
        "corrected_direction_after": [a for _, a in fitted[0]],
        "corrected_speed_before": [b for b, _ in fitted[1]],
        "corrected_speed_after": [a for _, a in fitted[1]],
        "held_out": [k % 2 == 1 for k in range(len(found))],
    })
    return Calibration(angle, speed, compass, current, table, left, notes,
                       (before[0], after[0]), (before[1], after[1]), len(found[1::2]))
