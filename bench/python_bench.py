"""A million readings through quelvarwind.true_wind beside the same vector sums written in
plain NumPy, in the same run. Prints the best of several rounds of each, and the peak
memory each takes beyond its inputs (tracemalloc sees NumPy's allocations) against the
size of the three results; asserts nothing about time.

    python3 bench/python_bench.py [--readings N] [--rounds R]
"""
import argparse
import time
import tracemalloc

import numpy as np

import quelvarwind as qw


def plain_numpy(heading, boat_speed, apparent_angle, apparent_speed):
    """The true wind by vector sums in the boat's frame (x forward, y to starboard)."""
    a = np.radians(apparent_angle)
    x = apparent_speed * np.cos(a) - boat_speed
    y = apparent_speed * np.sin(a)
    speed = np.hypot(x, y)
    angle = np.degrees(np.arctan2(y, x))
    direction = np.mod(heading + angle, 360.0)
    return angle, direction, speed


def best(function, args, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        function(*args)
        times.append(time.perf_counter() - start)
    return min(times)


def log_like(rng, n):
    """A log's million readings: heading, speeds and wind wandering from one second to the
    next, as instruments record them."""
    heading = np.cumsum(rng.normal(0, 0.5, n)) % 360
    stw = np.clip(6 + np.cumsum(rng.normal(0, 0.01, n)), 0, 15)
    awa = (np.cumsum(rng.normal(0, 1.0, n)) + 220) % 360 - 180
    aws = np.clip(12 + np.cumsum(rng.normal(0, 0.02, n)), 0, 40)
    return heading, stw, awa, aws


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readings", type=int, default=1_000_000)
    parser.add_argument("--rounds", type=int, default=7)
    options = parser.parse_args()
    rng = np.random.default_rng(1)
    n = options.readings
    print(f"{n} readings, best of {options.rounds} rounds")
    # A log, and readings drawn at random anywhere (which defeat the processor's branch
    # prediction in every implementation: the worst case, not what a log looks like).
    uniform = (rng.uniform(0, 360, n), rng.uniform(0, 30, n), rng.uniform(-180, 180, n),
               rng.uniform(0, 30, n))
    for kind, args in (("a log", log_like(rng, n)), ("uniform random", uniform)):
        ours = best(qw.true_wind, args, options.rounds)
        plain = best(plain_numpy, args, options.rounds)
        print(f"{kind}:")
        print(f"  quelvarwind.true_wind  {ours * 1e3:8.2f} ms  {n / ours / 1e6:6.1f} M readings/s")
        print(f"  plain NumPy            {plain * 1e3:8.2f} ms  {n / plain / 1e6:6.1f} M readings/s")
        print(f"  plain NumPy / quelvarwind: {plain / ours:.2f}x")
    args = uniform
    # One column and three scalars, as a log with a fixed boat speed and wind gives them.
    results = 3 * n * 8
    for name, function in (("quelvarwind.true_wind", qw.true_wind), ("plain NumPy", plain_numpy)):
        tracemalloc.start()
        kept = function(args[0], 6.0, -45.0, 12.0)
        _, peak = tracemalloc.get_traced_memory()
        tracemalloc.stop()
        del kept
        print(f"{name:22} peak {peak / 1e6:7.1f} MB, {peak / results:.2f} x the results")


if __name__ == "__main__":
    main()
