"""A boat sailing in a gusty, slowly veering wind, for testing calibration from a log: its
own physics, apart from the package. A helmsman follows the wind with a lag and tacks (or
gybes) every few minutes; the instruments read at 1 Hz with known errors; a GPS gives the
motion over the ground, a current included.

    frame = simulate(seed=1, hours=1.0, angle_offset=2.0, speed_factor=1.05,
                     compass_offset=-1.5)

gives what read_nmea would give of such a boat's log: heading (as its compass reads it,
true), stw, awa, aws, cog, sog, indexed by UTC time.
"""
import math

import numpy as np
import pandas as pd

KNOT = 1852.0 / 3600.0


def _ou(rng, n, tau, sigma):
    """An Ornstein-Uhlenbeck series at 1 Hz: time scale tau seconds, deviation sigma."""
    x = np.zeros(n)
    a = math.exp(-1.0 / tau)
    b = sigma * math.sqrt(1.0 - a * a)
    for i in range(1, n):
        x[i] = a * x[i - 1] + b * rng.standard_normal()
    return x


def simulate(seed, hours=1.0, angle_offset=0.0, speed_factor=1.0, compass_offset=0.0,
             upwind=True, current=(0.6, 200.0), tack_every=(150, 330), leeway=(3.0, 1.0),
             leeway_k=None, upwash=0.0):
    """The log of one simulated sail. Errors as the correction chain names them: the vane
    reads the apparent angle plus `angle_offset`, the log reads the speed through the water
    divided by `speed_factor`, the compass reads the heading less `compass_offset`.
    `current` is (knots, the direction it sets towards); `leeway` the degrees the boat slips
    to leeward upwind and downwind, or with `leeway_k` the boat heels with the wind (a heel
    column is logged) and slips leeway_k * heel / speed^2 degrees to the side it heels to.
    `upwash` is the degrees the air bent round the sails widens the vane's apparent angle by
    upwind."""
    rng = np.random.default_rng(seed)
    n = int(hours * 3600)
    t = np.arange(n, dtype=np.float64)
    # The wind over the ground: veering slowly, gusts of about 8 degrees and 15 % at ~12 s.
    twd = 225.0 + 10.0 * np.sin(2 * math.pi * t / 5400.0 + rng.uniform(0, 6.3)) + \
        _ou(rng, n, 12.0, 8.0) + _ou(rng, n, 600.0, 4.0)
    tws = 12.0 * (1.0 + _ou(rng, n, 12.0, 0.15)) + _ou(rng, n, 900.0, 1.0)
    tws = np.maximum(tws, 4.0)
    # The wind the crew sails by is the wind over the water: the air's motion less the
    # current's.
    ce, cn = current[0] * math.sin(math.radians(current[1])), current[0] * math.cos(math.radians(current[1]))
    we = -tws * np.sin(np.radians(twd)) - ce
    wn = -tws * np.cos(np.radians(twd)) - cn
    water_dir = np.degrees(np.arctan2(-we, -wn)) % 360.0
    target = 42.0 if upwind else 150.0
    heading = np.zeros(n)
    side = 1.0 if rng.uniform() < 0.5 else -1.0
    next_turn = rng.uniform(*tack_every)
    turning_until, turn_from = -1.0, 0.0
    lag = 5
    for i in range(n):
        wind = water_dir[max(0, i - lag)]  # the helmsman steers by the wind of a while ago
        if i >= next_turn and turning_until < 0:
            turn_from, side = heading[i - 1], -side
            turning_until = i + 8.0
            next_turn = i + rng.uniform(*tack_every)
        want = (wind - side * target) % 360.0
        if turning_until >= 0:  # the turn through the wind, over eight seconds
            f = 1.0 - (turning_until - i) / 8.0
            d = ((want - turn_from + 180.0) % 360.0) - 180.0
            heading[i] = (turn_from + f * d) % 360.0
            if i >= turning_until:
                turning_until = -1.0
        else:
            heading[i] = (want + rng.normal(0, 1.5)) % 360.0
    # The boat's speed through the water: a polar of sorts, slow to follow the wind.
    twa = ((water_dir - heading + 180.0) % 360.0) - 180.0
    polar = 0.55 * tws * np.sin(np.radians(np.clip(np.abs(twa), 20, 160))) ** 0.6
    bsp = np.zeros(n)
    bsp[0] = polar[0]
    for i in range(1, n):
        bsp[i] = bsp[i - 1] + (polar[i] - bsp[i - 1]) / 8.0
    # Motion over the ground: through the water along the heading and a leeway (to leeward,
    # by default three degrees upwind, one downwind), plus the current.
    heel = None
    if leeway_k is None:
        slip = -np.sign(twa) * np.where(np.abs(twa) < 90, leeway[0], leeway[1])
    else:
        # Heeled to leeward (the starboard rail down with the wind from port), more in more
        # wind upwind, a little downwind.
        heel = -np.sign(twa) * np.where(np.abs(twa) < 90, np.clip(tws - 1.0, 3.0, 28.0), 4.0)
        slip = np.clip(leeway_k * heel / np.maximum(bsp, 1.0) ** 2, -10.0, 10.0)
    track = np.radians(heading + slip)
    ve = bsp * np.sin(track) + ce
    vn = bsp * np.cos(track) + cn
    sog = np.hypot(ve, vn)
    cog = np.degrees(np.arctan2(ve, vn)) % 360.0
    # The apparent wind: the air's motion less the boat's over the ground, in the boat's frame.
    ae = -tws * np.sin(np.radians(twd)) - ve  # the air moves away from where it comes from
    an = -tws * np.cos(np.radians(twd)) - vn
    aws = np.hypot(ae, an)
    from_dir = np.degrees(np.arctan2(-ae, -an)) % 360.0
    awa = ((from_dir - heading + 180.0) % 360.0) - 180.0
    index = pd.date_range("2026-06-01T10:00:00Z", periods=n, freq="1s")
    # What the instruments read: each with its own noise and the errors injected; the GPS
    # with a degree and a tenth of a knot of its own.
    frame = pd.DataFrame({
        "heading": np.round((heading + rng.normal(0, 0.5, n) - compass_offset) % 360.0, 1),
        "stw": np.round(bsp * (1 + rng.normal(0, 0.01, n)) / speed_factor, 2),
        "awa": np.round((awa + np.where(np.abs(awa) < 90, upwash * np.sign(awa), 0.0) +
                         rng.normal(0, 1.0, n) + angle_offset) % 360.0, 1),
        "aws": np.round(aws * (1 + rng.normal(0, 0.02, n)), 2),
        "cog": np.round((cog + rng.normal(0, 1.0, n)) % 360.0, 1),
        "sog": np.round(sog + rng.normal(0, 0.1, n), 2),
    }, index=index).rename_axis("time")
    if heel is not None:
        frame["heel"] = np.round(heel + rng.normal(0, 0.5, n), 1)
    return frame


def nmea_sentence(body):
    """An NMEA 0183 sentence with its checksum: $BODY*hh."""
    x = 0
    for c in body:
        x ^= ord(c)
    return "$%s*%02X" % (body, x)


def write_nmea(frame, path):
    """A simulated sail as an instrument bus logs it, an ISO 8601 stamp before each line:
    heading (HDT), log (VHW), apparent wind (MWV), GPS (VTG) and, where the frame has it, the
    heel (XDR), in that order each second."""
    heel = "heel" in frame
    with open(path, "w", newline="") as f:
        for when, r in frame.iterrows():
            stamp = when.strftime("%Y-%m-%dT%H:%M:%S.%f")[:-4] + "Z"
            bodies = ["IIHDT,%.1f,T" % r.heading, "IIVHW,,T,,M,%.2f,N,,K" % r.stw,
                      "WIMWV,%.1f,R,%.2f,N,A" % (r.awa % 360.0, r.aws),
                      "GPVTG,%.1f,T,,M,%.2f,N,,K,A" % (r.cog, r.sog)]
            if heel:
                bodies.append("IIXDR,A,%.1f,D,HEEL" % r.heel)
            for body in bodies:
                f.write("%s %s\r\n" % (stamp, nmea_sentence(body)))
