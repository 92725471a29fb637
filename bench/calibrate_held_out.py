"""The calibration judged as a sailor would: logs of the simulated boat with real boats'
errors drawn at random (tests/python/sailing_simulator.py's harsh(): a vane off by up to 5
degrees, cups reading 0.7 to 1.3 times the wind, an upwash of up to 10 degrees changing
with the wind and differing upwind and downwind, a mast twisting each way its own, a log
off by 10 %, a compass by 5 degrees, leeway with or without heel, a current), each of two
parts of 5 to 20 manoeuvres sailed alike; quelvarwind.calibrate on the first part, its file
applied to the second, and the steady jump there (each of the helmsman's own turns' jump
of the true direction, signed by the side the wind was on before, averaged) as read and
corrected. Prints a line a run and the summary docs/calibration.md reports.

    python3 bench/calibrate_held_out.py [--runs N] [--rate HZ] [--coverage [--long N]]

With --coverage, the upwash values' deviations instead: each run's first part calibrated,
and the same boat's errors sailed for 100 manoeuvres more (--long N: N; harsh() with the
same seed), whose values are taken as the truth the short log's are judged against.
"""
import argparse
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "python"))
from sailing_simulator import harsh, held_out  # noqa: E402


def coverage(runs, rate, sailed=100):
    import pandas as pd

    import quelvarwind as qw
    held, fair, total = 0, 0, 0
    for seed in range(runs):
        manoeuvres = 5 + (seed * 7) % 16
        frame, truth = harsh(seed, manoeuvres, rate)
        first = frame[frame.index < frame.index[0] + pd.Timedelta(seconds=truth["split"][0])]
        first.attrs = {}
        long, _ = harsh(seed, sailed, rate, halves=1)
        long.attrs = {}
        try:
            short, full = qw.calibrate(first), qw.calibrate(long)
        except ValueError:
            continue
        for name in ("upwash", "upwash_downwind"):
            mine, theirs = getattr(short, name), getattr(full, name)
            if not mine or not theirs:
                continue  # not found in one of them
            # The long log's table at the short log's rows (it may be banded where the short
            # one is pooled), as the chain reads it: linear between rows, held at the ends.
            speeds = sorted(theirs)
            for speed, e in mine.items():
                t = float(np.interp(speed, speeds, [theirs[v].value for v in speeds]))
                t_sd = float(np.interp(speed, speeds, [theirs[v].sd for v in speeds]))
                total += 1
                inside = abs(e.value - t) <= 2 * e.sd
                held += inside
                fair += abs(e.value - t) <= 2 * math.hypot(e.sd, t_sd)
                print(f"{seed:4d} {name:16s} {speed:4.0f} kn {e.value:+6.1f} +- {e.sd:4.1f} "
                      f"({e.rests_on}); from {sailed} {t:+6.1f} +- {t_sd:4.1f}"
                      f"{'' if inside else '  outside'}", flush=True)
    print(f"{total} values (the long log of {sailed} manoeuvres): the long log's within 2 stated deviations of the short log's in "
          f"{held} ({100 * held / max(total, 1):.0f} %); within 2 of the two's deviations "
          f"together in {fair} ({100 * fair / max(total, 1):.0f} %)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--rate", type=int, default=1)
    parser.add_argument("--coverage", action="store_true")
    parser.add_argument("--long", type=int, default=100,
                        help="with --coverage, the manoeuvres of the long log taken as the truth")
    args = parser.parse_args()
    if args.coverage:
        coverage(args.runs, args.rate, args.long)
        return
    within = within_all = worse = refused = 0
    read_sizes, corrected_sizes = [], []
    for seed in range(args.runs):
        manoeuvres = 5 + (seed * 7) % 16
        r = held_out(seed, manoeuvres, args.rate)
        (read, read_error, count, _), (corrected, error, _, _) = r["read"], r["corrected"]
        both = r["corrected_error"]
        within += abs(corrected) <= 2 * error
        within_all += abs(corrected) <= 2 * both
        bad = abs(corrected) > abs(read) + both
        worse += bad
        refused += r["refused"] is not None
        if count >= 2:
            read_sizes.append(abs(read))
            corrected_sizes.append(abs(corrected))
        print(f"{seed:4d} {manoeuvres:3d} {r['truth']['course']:8s} held out {count:3d}  read "
              f"{read:+6.1f} +- {read_error:4.1f}  corrected {corrected:+6.1f} +- {error:4.1f} "
              f"(+- {both:4.1f} with the correction's own){'  worse' if bad else ''}"
              f"{'  refused' if r['refused'] else ''}", flush=True)
    n = args.runs
    print(f"{n} runs at {args.rate} Hz: the held-out steady jump within 2 standard errors of none "
          f"in {within} ({100 * within / n:.0f} %), within 2 of its error with the "
          f"correction's own in {within_all} ({100 * within_all / n:.0f} %); worse than as "
          f"read by more than that error in {worse}; refused {refused}; median size "
          f"{np.median(read_sizes):.1f} as read, {np.median(corrected_sizes):.1f} corrected")


if __name__ == "__main__":
    main()
