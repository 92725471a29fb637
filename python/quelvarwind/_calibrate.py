"""Calibration from the boat's own log: the vane's angle offset from the symmetry of the
apparent wind across tacks and gybes, the boat speed factor and the compass offset from
the GPS, each with a standard deviation from the data; the estimator is the library's
(the command's --calibrate). See quelvarwind.calibrate."""
from dataclasses import dataclass, field
from typing import List, Optional

import numpy as np

from . import _UNITS, _core

# Seconds: the stretch before and after a manoeuvre taken as its steady sailing, and what
# is left out around the turn itself, as the library takes them.
WINDOW = _core.calibration_window
TURN = _core.calibration_turn


@dataclass
class Estimate:
    value: float
    sd: float
    rests_on: str  # "14 manoeuvres", "90 minutes of GPS over 22 legs"


@dataclass
class Calibration:
    """What calibrate found: each estimate with its standard deviation and what it rests
    on (None where the log cannot give it, with the reason in ``notes``), the manoeuvres
    used and left out, and what the end says."""
    angle_offset: Optional[Estimate]
    boat_speed_factor: Optional[Estimate]
    compass_offset: Optional[Estimate]
    leeway_k: Optional[Estimate]  # with heel in the log: leeway = k heel / STW^2
    # The factor that takes the steady jump on tacks away: a cross-check of the GPS's.
    boat_speed_factor_from_wind: Optional[Estimate]
    # The upwash that takes the steady jump away, {speed: Estimate} of the degrees taken off
    # the apparent angle: the tacks' at their angle (upwash_angle), from 4 tacks or more.
    upwash: dict
    upwash_angle: float
    current: Optional[tuple]  # (speed, the direction it sets towards), from the GPS fit
    manoeuvres: object        # a pandas DataFrame, one row each
    left_out: dict
    notes: List[str] = field(default_factory=list)
    # The true direction's jump through the manoeuvres not used to fit the angle offset
    # (every other one), as read and corrected: its median size, and its steady part (the
    # mean of the jumps signed by the side the wind was on before, which the gusts' jumps
    # average out of) with that mean's standard error, in degrees.
    jump: Optional[tuple] = None
    steady_jump: Optional[tuple] = None
    held_out: int = 0
    # The gybes' part of the same table, {speed: Estimate}, from 4 gybes or more; and the
    # table's columns as written (the tacks' and the gybes' apparent angles).
    upwash_downwind: dict = field(default_factory=dict)
    upwash_angles: List[float] = field(default_factory=list)
    # The cups' speed factor (the wind's speed_factor), where the upwind legs' true wind speed
    # against the downwind legs' tells it closely enough to apply.
    cups_factor: Optional[Estimate] = None
    _found: object = field(default=None, repr=False, compare=False)

    def sections(self) -> dict:
        """What was found as the sections of a calibration file (for ``calibration=``)."""
        out = {}
        if self.angle_offset is not None:
            out["wind"] = {"angle_offset": self.angle_offset.value}
            if self.cups_factor is not None:
                out["wind"]["speed_factor"] = self.cups_factor.value
        if self.compass_offset is not None:
            out["heading"] = {"offset": self.compass_offset.value}
        if self.boat_speed_factor is not None:
            out["boat_speed"] = {"factor": self.boat_speed_factor.value}
        if self.leeway_k is not None:
            out["leeway"] = {"k": self.leeway_k.value, "min_speed": _core.leeway_least_speed}
        if self.upwash or self.upwash_downwind:
            # The tacks' column is the table's first, the gybes' its last (the other, where
            # a kind is missing, is none at the beam).
            speeds = sorted(set(self.upwash) | set(self.upwash_downwind))
            table = []
            for speed in speeds:
                row = [0.0] * len(self.upwash_angles)
                if speed in self.upwash:
                    row[0] = self.upwash[speed].value
                if speed in self.upwash_downwind:
                    row[-1] = self.upwash_downwind[speed].value
                table.append(row)
            out["upwash"] = {"speeds": speeds, "angles": list(self.upwash_angles), "table": table}
        return out

    def toml(self, source: str = "the log") -> str:
        """The calibration file of the correction chain, each value with its deviation and
        what it rests on, as ``windspeed --calibrate`` writes it."""
        return self._found.toml(source)


def _named(frame):
    """A ``read_csv`` frame's input columns under the names ``read_nmea`` gives them, the
    boat's speeds in the wind's unit; any other frame as it is."""
    inputs = frame.attrs.get("inputs", {})
    names = {"heading": "heading", "speed": "stw", "wind_angle": "awa", "wind_speed": "aws",
             "course": "cog", "sog": "sog", "heel": "heel"}
    if not inputs:
        return frame
    out = {}
    for key, name in names.items():
        if key in inputs:
            out[name] = _numbers(frame[inputs[key]])
    if "awa" not in out and "wind_dir" in inputs and "heading" in out:
        out["awa"] = _numbers(frame[inputs["wind_dir"]]) - out["heading"]
    # The boat's speeds in the wind's unit, as read_csv gives its results.
    for name in ("stw", "sog"):
        if name in out:
            out[name] = out[name] * (_UNITS[frame.attrs.get("boat_unit", "kn")]
                                     / _UNITS[frame.attrs.get("unit", "kn")])
    import pandas as pd
    named = pd.DataFrame(out, index=frame.index)
    named.attrs["unit"] = frame.attrs.get("unit", "kn")
    return named


def _numbers(column):
    """A column as floats, text that is not a number as NaN."""
    import pandas as pd
    return pd.to_numeric(column, errors="coerce").astype(np.float64)


def calibrate(frame, seed: int = 0) -> Calibration:
    """See quelvarwind.calibrate."""
    import pandas as pd
    frame = _named(frame)
    # With no true heading anywhere, the magnetic compass's: a tack's jump needs no
    # variation (the directions found are then magnetic), as the command takes them.
    magnetic, said = False, []
    if "magnetic_heading" in frame and ("heading" not in frame or frame["heading"].isna().all()) \
            and frame["magnetic_heading"].notna().any():
        frame = frame.assign(heading=frame["magnetic_heading"])
        magnetic = True
    elif "magnetic_heading" in frame and "heading" in frame:
        only = int((frame["heading"].isna() & frame["magnetic_heading"].notna()).sum())
        if only:
            said.append(f"{only} reading{'' if only == 1 else 's'} with a magnetic heading only, "
                        "beside true ones elsewhere, left out (give variation= to use them)")
    needed = ["heading", "stw", "awa", "aws"]
    missing = [c for c in needed if c not in frame]
    if missing:
        raise ValueError(f"quelvarwind.calibrate: the log has no {', '.join(missing)}")
    index = frame.index
    dated = isinstance(index, pd.DatetimeIndex)
    if not dated and not isinstance(index, pd.TimedeltaIndex):
        raise ValueError("quelvarwind.calibrate: the log has no times (a DatetimeIndex, or a "
                         "TimedeltaIndex of times of day)")
    seconds = np.asarray(index.asi8, dtype=np.float64) / 1e9
    seconds[np.asarray(index.isna())] = np.nan
    nothing = np.full(len(frame), np.nan)

    def column(name):
        return frame[name].to_numpy(dtype=np.float64) if name in frame else nothing
    try:
        got = _core.calibrate(seconds, *(column(c) for c in
                                         ("heading", "stw", "awa", "aws", "cog", "sog",
                                          "heel")), seed,
                              dated, _UNITS[frame.attrs.get("unit", "kn")] / _UNITS["kn"],
                              magnetic)
    except ValueError as error:
        raise ValueError(f"quelvarwind.calibrate: {error}"
                         + "".join(f" ({note})" for note in said)) from None

    def estimate(e):
        return None if e is None else Estimate(*e)
    rows = got["manoeuvres"]
    table = pd.DataFrame({key: [r[key] for r in rows] for key in rows[0]})
    if dated:
        table["time"] = pd.to_datetime(table["time"], unit="s", utc=True)
        if index.tz is None:
            table["time"] = table["time"].dt.tz_localize(None)
    else:
        table["time"] = pd.to_timedelta(table["time"], unit="s")
    return Calibration(estimate(got["angle_offset"]), estimate(got["boat_speed_factor"]),
                       estimate(got["compass_offset"]), estimate(got["leeway_k"]),
                       estimate(got["boat_speed_factor_from_wind"]),
                       {speed: Estimate(e[0], e[1], f"{e[2]} tacks")
                        for speed, e in got["upwash"] if e is not None},
                       got["upwash_angle"],
                       None if got["current"] is None else tuple(got["current"]), table,
                       dict(got["left_out"]), said + list(got["notes"]), tuple(got["jump"]),
                       tuple(tuple(pair) for pair in got["steady_jump"]), got["held_out"],
                       {speed: Estimate(e[0], e[1], f"{e[2]} gybes")
                        for speed, e in got["upwash_gybes"] if e is not None},
                       list(got["upwash_angles"]), estimate(got["cups_factor"]), got["found"])
