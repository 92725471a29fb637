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
BLOCK = 300.0  # seconds: the GPS estimates' bootstrap resamples stretches of log, not readings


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
        if self.boat_speed_factor is not None:
            out += ["[boat_speed]", line("factor", self.boat_speed_factor, "", 3)]
        return "\n".join(out) + "\n"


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


def calibrate(frame, seed: int = 0) -> Calibration:
    """See quelvarwind.calibrate."""
    import pandas as pd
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
        blocks = np.floor(seconds[rows] / BLOCK).astype(np.int64)
        unique = np.unique(blocks)
        fits = []
        for _ in range(BOOTSTRAP // 4):
            chosen = rng.choice(unique, size=len(unique))
            pick = np.concatenate([rows[blocks == k] for k in chosen])
            fits.append(_gps_fit(frame, pick, side, seconds)[:2])
        fits = np.array(fits)
        rests = f"{minutes:.0f} minutes of GPS"
        speed = Estimate(factor, float(math.hypot(np.std(fits[:, 0]), disagreement)), rests)
        compass = Estimate(offset, float(np.std(fits[:, 1])), rests)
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
    table = pd.DataFrame({
        "time": [index[0] + pd.Timedelta(seconds=m["time"]) for m in found],
        "kind": [m["kind"] for m in found],
        "awa_before": [m["awa_before"] for m in found],
        "awa_after": [m["awa_after"] for m in found],
        "angle_offset": offsets,
    })
    return Calibration(angle, speed, compass, current, table, left, notes)
