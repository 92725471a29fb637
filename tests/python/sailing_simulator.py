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


def _ou(rng, n, tau, sigma, dt=1.0):
    """An Ornstein-Uhlenbeck series, a value every dt seconds: time scale tau seconds,
    deviation sigma."""
    x = np.zeros(n)
    a = math.exp(-dt / tau)
    b = sigma * math.sqrt(1.0 - a * a)
    for i in range(1, n):
        x[i] = a * x[i - 1] + b * rng.standard_normal()
    return x


def simulate(seed, hours=1.0, angle_offset=0.0, speed_factor=1.0, compass_offset=0.0,
             upwind=True, current=(0.6, 200.0), tack_every=(150, 330), leeway=(3.0, 1.0),
             leeway_k=None, upwash=0.0, *, rate=1, wind=12.0, cups_factor=1.0,
             upwash_table=None, twist=(0.0, 0.0), plan=None, oscillation=(0.0, 600.0, 0.0),
             shifts=()):
    """The log of one simulated sail. Errors as the correction chain names them: the vane
    reads the apparent angle plus `angle_offset`, the cups read the apparent speed divided
    by `cups_factor` (the chain's wind speed factor), the log reads the speed through the
    water divided by `speed_factor`, the compass reads the heading less `compass_offset`.
    `current` is (knots, the direction it sets towards); `leeway` the degrees the boat slips
    to leeward upwind and downwind, or with `leeway_k` the boat heels with the wind (a heel
    column is logged) and slips leeway_k * heel / speed^2 degrees to the side it heels to.
    `upwash` is the degrees the air bent round the sails widens the vane's apparent angle by
    upwind; `upwash_table(tws, |awa|)`, where given, the degrees it widens it by at each
    true wind speed (knots) and apparent angle, in its place. `twist` is (starboard, port):
    the degrees the vane's reading is turned clockwise with the wind from starboard and
    from port at 12 kn of true wind, in proportion to it (a mast that twists as it is
    loaded, each way its own).

    `rate` is readings a second; `wind` the mean true wind speed (knots). `plan`, where
    given, is what the helmsman does, one turn every `tack_every` seconds: "tack" and
    "gybe" (through the wind on the leg being sailed), "round" (bearing away from a beat to
    a run, or up from a run to a beat, on the same side); the log starts upwind when the
    plan's first turn is a tack, and sails on after its last. The turns the helmsman began,
    (seconds from the log's start, what), are in the frame's attrs["turns"].

    `oscillation` is (degrees, period in seconds, phase in radians): the wind swinging to
    and fro about its mean as a lake's wind does; `shifts` (seconds, degrees) steps that
    stay, a new wind filling in. Neither draws from the log's random numbers, so a log
    without them is the same as before."""
    rng = np.random.default_rng(seed)
    dt = 1.0 / rate
    n = int(round(hours * 3600 * rate))
    t = np.arange(n, dtype=np.float64) * dt
    # The wind over the ground: veering slowly, gusts of about 8 degrees and 15 % at ~12 s.
    twd = 225.0 + 10.0 * np.sin(2 * math.pi * t / 5400.0 + rng.uniform(0, 6.3)) + \
        _ou(rng, n, 12.0, 8.0, dt) + _ou(rng, n, 600.0, 4.0, dt)
    if oscillation[0] != 0.0:
        twd = twd + oscillation[0] * np.sin(2 * math.pi * t / oscillation[1] + oscillation[2])
    for at, degrees in shifts:
        twd = twd + np.where(t >= at, degrees, 0.0)
    tws = wind * (1.0 + _ou(rng, n, 12.0, 0.15, dt)) + _ou(rng, n, 900.0, 1.0, dt)
    tws = np.maximum(tws, 4.0)
    # The wind the crew sails by is the wind over the water: the air's motion less the
    # current's.
    ce, cn = current[0] * math.sin(math.radians(current[1])), current[0] * math.cos(math.radians(current[1]))
    we = -tws * np.sin(np.radians(twd)) - ce
    wn = -tws * np.cos(np.radians(twd)) - cn
    water_dir = np.degrees(np.arctan2(-we, -wn)) % 360.0
    if plan is not None:
        upwind = plan[0] != "gybe"
    target = 42.0 if upwind else 150.0
    heading = np.zeros(n)
    side = 1.0 if rng.uniform() < 0.5 else -1.0
    next_turn = rng.uniform(*tack_every)
    turning_until, turn_from = -1.0, 0.0
    lag = int(round(5 * rate))
    turns = []
    events = list(plan) if plan is not None else None
    for i in range(n):
        ti = t[i]
        wind_now = water_dir[max(0, i - lag)]  # the helmsman steers by the wind of a while ago
        if ti >= next_turn and turning_until < 0 and (events is None or events):
            what = events.pop(0) if events is not None else ("tack" if upwind else "gybe")
            turn_from = heading[i - 1]
            if what == "round":
                upwind = not upwind
                target = 42.0 if upwind else 150.0
            else:
                side = -side
            turns.append((ti, what))
            turning_until = ti + 8.0
            next_turn = ti + rng.uniform(*tack_every)
        want = (wind_now - side * target) % 360.0
        if turning_until >= 0:  # the turn through the wind, over eight seconds
            f = 1.0 - (turning_until - ti) / 8.0
            d = ((want - turn_from + 180.0) % 360.0) - 180.0
            heading[i] = (turn_from + f * d) % 360.0
            if ti >= turning_until:
                turning_until = -1.0
        else:
            heading[i] = (want + rng.normal(0, 1.5)) % 360.0
    # The boat's speed through the water: a polar of sorts, slow to follow the wind.
    twa = ((water_dir - heading + 180.0) % 360.0) - 180.0
    polar = 0.55 * tws * np.sin(np.radians(np.clip(np.abs(twa), 20, 160))) ** 0.6
    bsp = np.zeros(n)
    bsp[0] = polar[0]
    follow = dt / 8.0
    for i in range(1, n):
        bsp[i] = bsp[i - 1] + (polar[i] - bsp[i - 1]) * follow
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
    index = pd.date_range("2026-06-01T10:00:00Z", periods=n, freq=pd.Timedelta(seconds=dt))
    # What the vane reads of it: widened by the upwash, turned by the mast's twist.
    if upwash_table is not None:
        bent = upwash_table(tws, np.abs(awa)) * np.sign(awa)
    else:
        bent = np.where(np.abs(awa) < 90, upwash * np.sign(awa), 0.0)
    if twist[0] != 0.0 or twist[1] != 0.0:
        bent = bent + np.where(awa > 0, twist[0], twist[1]) * tws / 12.0
    # What the instruments read: each with its own noise and the errors injected; the GPS
    # with a degree and a tenth of a knot of its own.
    frame = pd.DataFrame({
        "heading": np.round((heading + rng.normal(0, 0.5, n) - compass_offset) % 360.0, 1),
        "stw": np.round(bsp * (1 + rng.normal(0, 0.01, n)) / speed_factor, 2),
        "awa": np.round((awa + bent + rng.normal(0, 1.0, n) + angle_offset) % 360.0, 1),
        "aws": np.round(aws * (1 + rng.normal(0, 0.02, n)) / cups_factor, 2),
        "cog": np.round((cog + rng.normal(0, 1.0, n)) % 360.0, 1),
        "sog": np.round(sog + rng.normal(0, 0.1, n), 2),
    }, index=index).rename_axis("time")
    if heel is not None:
        frame["heel"] = np.round(heel + rng.normal(0, 0.5, n), 1)
    frame.attrs["turns"] = turns
    return frame


# The errors of real boats at real size, as a race's log shows them: a vane off by up to 5
# degrees, cups reading 0.7 to 1.3 times the wind, an upwash of up to 10 degrees that
# changes with the wind and differs upwind and downwind, a mast that twists each way its
# own, a log off by 10 %, a compass by 5 degrees, a current of up to a knot.
def harsh(seed, manoeuvres, rate=1, halves=2):
    """A race's log with real boats' errors drawn at random (seeded): `manoeuvres` turns
    through the wind in each of `halves` parts of the log, sailed the same way (upwind only,
    downwind only, or legs of both with mark roundings between), so that one part can be
    calibrated on and the next judged on. Gives (frame, truth): truth the errors drawn, and
    "split", the seconds between the halves' turns."""
    rng = np.random.default_rng(50_000 + seed)
    truth = dict(angle_offset=rng.uniform(-5, 5), speed_factor=rng.uniform(0.9, 1.1),
                 compass_offset=rng.uniform(-5, 5), cups_factor=rng.uniform(0.7, 1.3),
                 wind=rng.uniform(6.0, 20.0))
    up, up_slope = rng.uniform(0.0, 8.0), rng.uniform(-0.25, 0.25)
    down, down_slope = rng.uniform(-5.0, 5.0), rng.uniform(-0.2, 0.2)
    truth["upwash"] = (up, up_slope, down, down_slope)

    def table(tws, a):
        # Full at the sailing angles, none head to wind and dead downwind.
        upwind = np.clip(up + up_slope * (tws - 12.0), -10.0, 10.0) * np.clip(a / 20.0, 0, 1)
        downwind = np.clip(down + down_slope * (tws - 12.0), -10.0, 10.0) * \
            np.clip((180.0 - a) / 20.0, 0, 1)
        return np.where(a < 90.0, upwind, downwind)
    truth["twist"] = (rng.uniform(-1.5, 1.5), rng.uniform(-1.5, 1.5))
    heeled = rng.uniform() < 0.5
    truth["leeway_k"] = rng.uniform(4, 14) if heeled else None
    truth["current"] = (rng.uniform(0.0, 1.0), rng.uniform(0.0, 360.0))
    course = ("upwind", "downwind", "race")[int(rng.integers(3))]
    one = []
    if course == "race":
        upwind = True
        while len([x for x in one if x != "round"]) < manoeuvres:
            for _ in range(int(rng.integers(2, 6))):
                one.append("tack" if upwind else "gybe")
            one.append("round")
            upwind = not upwind
        while len([x for x in one if x != "round"]) > manoeuvres or one[-1] == "round":
            one.pop()
        if not upwind and one.count("round") % 2 == 1:
            one.append("round")  # each part starts upwind
    else:
        one = ["tack" if course == "upwind" else "gybe"] * manoeuvres
    plan = one * halves
    every = (150.0, 330.0)
    hours = (len(plan) + 1) * 240.0 / 3600.0
    frame = simulate(seed, hours=hours, angle_offset=truth["angle_offset"],
                     speed_factor=truth["speed_factor"], compass_offset=truth["compass_offset"],
                     current=truth["current"], tack_every=every, leeway_k=truth["leeway_k"],
                     rate=rate, wind=truth["wind"], cups_factor=truth["cups_factor"],
                     upwash_table=table, twist=truth["twist"], plan=plan)
    truth["course"] = course
    truth["table"] = table
    turns = frame.attrs["turns"]
    part = len(one)
    truth["split"] = [(turns[k * part - 1][0] + turns[k * part][0]) / 2.0
                      for k in range(1, halves) if k * part < len(turns)]
    return frame, truth


def steady_jump(frame, calibration=None, since=0.0, until=float("inf")):
    """The true direction's jump through each of the helmsman's tacks and gybes begun
    between `since` and `until` seconds (the simulator's own, attrs["turns"], not a
    manoeuvre finder's), as the chain gives it with `calibration` (None: as read): the
    30-second means before the turn and after the boat has settled, each manoeuvre's jump
    signed by the side the wind was on before. Gives (mean, its standard error, count,
    the signed jumps by kind {"tack": [...], "gybe": [...]})."""
    import quelvarwind as qw
    heel = frame["heel"].to_numpy() if "heel" in frame else None
    kwargs = {} if calibration is None else dict(calibration=calibration, heel=heel)
    w = qw.true_wind(frame.heading.to_numpy(), frame.stw.to_numpy(), frame.awa.to_numpy(),
                     frame.aws.to_numpy(), **kwargs)
    seconds = (frame.index - frame.index[0]).total_seconds().to_numpy()
    direction = np.asarray(w.direction)
    awa = ((frame.awa.to_numpy() + 180.0) % 360.0) - 180.0
    turns = frame.attrs["turns"]
    out = {"tack": [], "gybe": []}

    def mean(lo, hi):
        inside = (seconds >= lo) & (seconds < hi) & np.isfinite(direction)
        if not inside.any():
            return float("nan"), awa[inside]
        r = np.radians(direction[inside])
        return math.degrees(math.atan2(np.sin(r).mean(), np.cos(r).mean())), awa[inside]
    for k, (at, what) in enumerate(turns):
        if what == "round" or not since <= at < until:
            continue
        if k + 1 < len(turns) and turns[k + 1][0] < at + 50.0:
            continue
        if k > 0 and turns[k - 1][0] > at - 40.0:
            continue
        before, a = mean(at - 32.0, at - 2.0)
        after, _ = mean(at + 14.0, at + 44.0)
        if math.isnan(before) or math.isnan(after):  # the log ends within the stretch
            continue
        side = 1.0 if np.median(a) > 0 else -1.0
        out[what].append((((after - before) + 180.0) % 360.0 - 180.0) * side)
    jumps = np.array(out["tack"] + out["gybe"])
    if len(jumps) < 2:
        return float("nan"), float("nan"), len(jumps), out
    return (float(jumps.mean()), float(jumps.std(ddof=1) / math.sqrt(len(jumps))), len(jumps),
            out)


def nmea_sentence(body):
    """An NMEA 0183 sentence with its checksum: $BODY*hh."""
    x = 0
    for c in body:
        x ^= ord(c)
    return "$%s*%02X" % (body, x)


def write_nmea(frame, path, magnetic=False):
    """A simulated sail as an instrument bus logs it, an ISO 8601 stamp before each line:
    heading (HDT; with `magnetic`, HDM, the frame's heading as a magnetic compass's and no
    variation anywhere in the log), log (VHW), apparent wind (MWV), GPS (VTG) and, where the
    frame has it, the heel (XDR), in that order each reading."""
    heel = "heel" in frame
    with open(path, "w", newline="") as f:
        for when, r in frame.iterrows():
            stamp = when.strftime("%Y-%m-%dT%H:%M:%S.%f")[:-4] + "Z"
            bodies = [("IIHDM,%.1f,M" if magnetic else "IIHDT,%.1f,T") % r.heading, "IIVHW,,T,,M,%.2f,N,,K" % r.stw,
                      "WIMWV,%.1f,R,%.2f,N,A" % (r.awa % 360.0, r.aws),
                      "GPVTG,%.1f,T,,M,%.2f,N,,K,A" % (r.cog, r.sog)]
            if heel:
                bodies.append("IIXDR,A,%.1f,D,HEEL" % r.heel)
            for body in bodies:
                f.write("%s %s\r\n" % (stamp, nmea_sentence(body)))


def held_out(seed, manoeuvres, rate=1):
    """One run of the held-out judgement: a harsh() log of two parts, calibrated on the
    first with quelvarwind.calibrate and its file (as a sailor would use it), judged on the
    second by steady_jump, as read and with the file. Gives a dict: the truth, the file's
    sections, and "read" and "corrected", each steady_jump's (mean, error, count, by kind);
    "refused" is the calibration's ValueError where it refused the first part."""
    import tomllib

    import quelvarwind as qw
    frame, truth = harsh(seed, manoeuvres, rate)
    split = frame.index[0] + pd.Timedelta(seconds=truth["split"][0])
    first = frame[frame.index < split]
    first.attrs = {}
    out = dict(truth=truth, sections=None, refused=None)
    try:
        found = qw.calibrate(first)
        out["sections"] = tomllib.loads(found.toml("first half"))
        out["found"] = found
    except ValueError as error:
        out["refused"] = str(error)
    since = truth["split"][0]
    out["read"] = steady_jump(frame, None, since=since)
    out["corrected"] = steady_jump(frame, out["sections"], since=since) if out["sections"] \
        else out["read"]
    # The corrected jump's error with the correction's own: the held-out manoeuvres' standard
    # error and what moving the upwash table by its stated deviations moves the jump by.
    out["corrected_error"] = out["corrected"][1]
    if out["sections"] and "upwash" in out["sections"]:
        found = out["found"]
        moved = {k: dict(v) for k, v in out["sections"].items()}
        up = moved["upwash"]
        up["table"] = [[v + _deviation(found, angle, speed) for v, angle in
                        zip(row, up["angles"])] for row, speed in zip(up["table"], up["speeds"])]
        shift = steady_jump(frame, moved, since=since)[0] - out["corrected"][0]
        out["corrected_error"] = math.hypot(out["corrected"][1], shift)
    return out


def _deviation(found, angle, speed):
    """The stated deviation of the upwash table's cell at that column and row."""
    if angle == found.upwash_angle and speed in found.upwash:
        return found.upwash[speed].sd
    if angle != found.upwash_angle and speed in found.upwash_downwind:
        return found.upwash_downwind[speed].sd
    return 0.0
