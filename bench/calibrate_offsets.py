"""The calibration's three static errors judged against the truth on race-like logs: the
vane's angle offset, the log's speed factor and the compass offset, as quelvarwind.calibrate
finds them on logs of the simulated boat (tests/python/sailing_simulator.py's simulate())
with the errors of real boats drawn at random as harsh() draws them (a vane off by up to 5
degrees, a log by 10 %, a compass by 5 degrees, cups reading 0.7 to 1.3 times the wind, an
upwash of up to 10 degrees changing with the wind and differing upwind and downwind, a mast
twisting each way its own, leeway with or without heel, a current of up to a knot), in a
wind as a race's: gusts, shifts that wander and shifts that stay, and an oscillation of 3
to 10 degrees over 5 to 20 minutes; 1 to 4 hours, 8 to 23 manoeuvres (upwind only,
downwind only, or a race's legs of both with the mark roundings between).

Each run's heading is given both ways: as a true heading (a variation given) and as a
magnetic compass's only, with a variation of up to 15 degrees and none given; the compass
offset found without one is to magnetic north, so it is judged against the compass's own
error and the variation together.

The truth is the simulator's (what it injected), never the estimator's own figures.
Prints a line a run and the figures against what a sailor is promised:

    the vane's offset within 1 degree on average and 95 % of runs within 3 degrees,
    the log's factor 95 % within 1 %, the compass 95 % within 0.5 degrees.

    python3 bench/calibrate_offsets.py [--runs N] [--rate HZ] [--jobs J]
"""
import argparse
import math
import os
import sys
from concurrent.futures import ProcessPoolExecutor

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "python"))
from sailing_simulator import simulate  # noqa: E402


def race(seed, rate):
    """One race-like log and the errors injected: (frame, truth)."""
    rng = np.random.default_rng(70_000 + seed)
    truth = dict(angle_offset=rng.uniform(-5, 5), speed_factor=rng.uniform(0.9, 1.1),
                 compass_offset=rng.uniform(-5, 5), cups_factor=rng.uniform(0.7, 1.3),
                 wind=rng.uniform(6.0, 20.0), variation=rng.uniform(-15.0, 15.0))
    up, up_slope = rng.uniform(0.0, 8.0), rng.uniform(-0.25, 0.25)
    down, down_slope = rng.uniform(-5.0, 5.0), rng.uniform(-0.2, 0.2)

    def table(tws, a):
        upwind = np.clip(up + up_slope * (tws - 12.0), -10.0, 10.0) * np.clip(a / 20.0, 0, 1)
        downwind = np.clip(down + down_slope * (tws - 12.0), -10.0, 10.0) * \
            np.clip((180.0 - a) / 20.0, 0, 1)
        return np.where(a < 90.0, upwind, downwind)
    twist = (rng.uniform(-1.5, 1.5), rng.uniform(-1.5, 1.5))
    leeway_k = rng.uniform(4, 14) if rng.uniform() < 0.5 else None
    current = (rng.uniform(0.0, 1.0), rng.uniform(0.0, 360.0))
    hours = rng.uniform(1.0, 4.0)
    manoeuvres = int(rng.integers(8, 24))
    course = ("upwind", "downwind", "race")[int(rng.integers(3))]
    if course == "race":
        plan, upwind = [], True
        while len([x for x in plan if x != "round"]) < manoeuvres:
            for _ in range(int(rng.integers(2, 6))):
                plan.append("tack" if upwind else "gybe")
            plan.append("round")
            upwind = not upwind
        while len([x for x in plan if x != "round"]) > manoeuvres or plan[-1] == "round":
            plan.pop()
    else:
        plan = ["tack" if course == "upwind" else "gybe"] * manoeuvres
    gap = hours * 3600.0 / (len(plan) + 1)
    oscillation = (rng.uniform(3.0, 10.0), rng.uniform(300.0, 1200.0), rng.uniform(0, 6.3))
    shifts = [(rng.uniform(0.0, hours * 3600.0), rng.uniform(-15.0, 15.0))
              for _ in range(int(rng.integers(0, 4)))]
    frame = simulate(seed, hours=hours, angle_offset=truth["angle_offset"],
                     speed_factor=truth["speed_factor"],
                     compass_offset=truth["compass_offset"], current=current,
                     tack_every=(0.6 * gap, 1.4 * gap), leeway_k=leeway_k, rate=rate,
                     wind=truth["wind"], cups_factor=truth["cups_factor"], upwash_table=table,
                     twist=twist, plan=plan, oscillation=oscillation, shifts=shifts)
    truth.update(hours=hours, manoeuvres=manoeuvres, course=course)
    return frame, truth


def one(args):
    seed, rate = args
    import quelvarwind as qw
    frame, truth = race(seed, rate)
    frame.attrs = {}
    out = dict(seed=seed, truth=truth)
    # The heading as a magnetic compass gives it (magnetic = true - variation east), none
    # given: the offset found is then to magnetic north, the variation in it.
    magnetic = frame.assign(magnetic_heading=(frame["heading"] - truth["variation"]) % 360.0)
    magnetic = magnetic.drop(columns=["heading"])
    for name, log, north in (("true", frame, 0.0), ("magnetic", magnetic, truth["variation"])):
        try:
            found = qw.calibrate(log)
        except ValueError as error:
            out[name] = dict(refused=str(error).splitlines()[0])
            continue
        r = dict(refused=None, used=len(found.manoeuvres))
        r["angle"] = found.angle_offset.value - truth["angle_offset"] \
            if found.angle_offset is not None else float("nan")
        r["factor"] = found.boat_speed_factor.value / truth["speed_factor"] - 1.0 \
            if found.boat_speed_factor is not None else float("nan")
        r["compass"] = (found.compass_offset.value - truth["compass_offset"] - north
                        + 180.0) % 360.0 - 180.0 if found.compass_offset is not None \
            else float("nan")
        out[name] = r
    return out


def summary(results, name, rate):
    got = [r[name] for r in results]
    refused = sum(g["refused"] is not None for g in got)
    ok = [g for g in got if g["refused"] is None]
    n = len(got)

    def col(key):
        return np.array([g[key] for g in ok], dtype=np.float64)
    angle, factor, compass = col("angle"), col("factor"), col("compass")
    missing = {k: int(np.isnan(v).sum()) for k, v in
               (("angle", angle), ("factor", factor), ("compass", compass))}

    def p95(v):
        v = np.abs(v[np.isfinite(v)])
        return float(np.percentile(v, 95)) if len(v) else float("nan")

    def share(v, limit):
        v = np.abs(v)
        return 100.0 * float(np.mean(np.where(np.isfinite(v), v <= limit, False))) \
            if len(v) else float("nan")
    a = angle[np.isfinite(angle)]
    heading = "a true heading (a variation given)" if name == "true" else \
        "a magnetic heading only (no variation given)"
    print(f"{n} runs at {rate} Hz, {heading}: refused {refused}; not found: {missing}")
    print(f"  vane offset: mean error {a.mean():+.2f} deg, mean size {np.abs(a).mean():.2f} "
          f"(target 1); within 3 deg in {share(angle, 3.0):.0f} % (target 95), 95th "
          f"percentile {p95(angle):.2f}")
    print(f"  log factor: within 1 % in {share(factor, 0.01):.0f} % (target 95), 95th "
          f"percentile {100 * p95(factor):.2f} %")
    print(f"  compass: within 0.5 deg in {share(compass, 0.5):.0f} % (target 95), 95th "
          f"percentile {p95(compass):.2f} deg")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--rate", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    with ProcessPoolExecutor(args.jobs) as pool:
        results = list(pool.map(one, [(s, args.rate) for s in range(args.runs)]))
    for r in results:
        t = r["truth"]
        line = f"{r['seed']:4d} {t['hours']:4.1f} h {t['manoeuvres']:3d} {t['course']:8s}"
        for name in ("true", "magnetic"):
            g = r[name]
            if g["refused"]:
                line += f"  {name}: refused ({g['refused'][:60]})"
            else:
                line += (f"  {name}: used {g['used']:3d} vane {g['angle']:+6.2f} log "
                         f"{100 * g['factor']:+6.2f} % compass {g['compass']:+6.2f}")
        print(line)
    for name in ("true", "magnetic"):
        summary(results, name, args.rate)


if __name__ == "__main__":
    main()
