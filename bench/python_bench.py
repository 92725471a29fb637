"""A million readings through quelvarwind.true_wind and ground_wind, with each array kernel
the processor runs, beside the same vector sums written in plain NumPy, in the same run; and a million-row instrument export read by
quelvarwind.read_csv beside pandas.read_csv followed by true_wind. Prints the best of
several rounds of each, and the peak memory each takes beyond its inputs (tracemalloc sees
NumPy's allocations) against the size of the three results; asserts nothing about time.

    python3 bench/python_bench.py [--readings N] [--rounds R]
"""
import argparse
import os
import sys
import sysconfig
import tempfile
import time
import tracemalloc

import numpy as np

import quelvarwind as qw
from quelvarwind import _core


def plain_wind(heading, x, y):
    """The wind whose FROM vector in the boat's frame is (x, y): angle, direction, speed."""
    angle = np.degrees(np.arctan2(y, x))
    return angle, np.mod(heading + angle, 360.0), np.hypot(x, y)


def plain_numpy(heading, boat_speed, apparent_angle, apparent_speed):
    """The true wind by vector sums in the boat's frame (x forward, y to starboard)."""
    a = np.radians(apparent_angle)
    return plain_wind(heading, apparent_speed * np.cos(a) - boat_speed, apparent_speed * np.sin(a))


def plain_numpy_ground(heading, course, speed_over_ground, apparent_angle, apparent_speed):
    """The wind over the ground: the boat's motion along its course, not its heading."""
    a = np.radians(apparent_angle)
    c = np.radians(course - heading)
    return plain_wind(heading, apparent_speed * np.cos(a) - speed_over_ground * np.cos(c),
                      apparent_speed * np.sin(a) - speed_over_ground * np.sin(c))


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


def write_export(path, rng, n):
    """An instrument export of n rows and 12 columns, tab-separated, as the fixtures' are:
    time of day, position, heading, boat speed, course and speed over ground, the apparent
    wind, depth, water temperature."""
    heading, stw, awa, aws = log_like(rng, n)
    seconds = np.arange(n) % 86400
    clock = [f"{s // 3600:02d}:{s // 60 % 60:02d}:{s % 60:02d}" for s in seconds]
    with open(path, "w") as f:
        f.write("Time\tLat\tLon\tHDG\tBSP\tCOG\tSOG\tAWA\tAWS\tDepth\tTemp\tLog\n")
        for i in range(n):
            f.write(f"{clock[i]}\t50.{i % 9999:04d}\t-1.{i % 7777:04d}\t{heading[i]:.1f}\t"
                    f"{stw[i]:.2f}\t{(heading[i] + 3) % 360:.1f}\t{stw[i] + 0.3:.2f}\t"
                    f"{awa[i]:.0f}\t{aws[i]:.1f}\t12.{i % 10}\t14.5\t{i / 3600:.2f}\n")


def with_pandas(path):
    """What a user writes without this package: pandas reads, the ufunc solves."""
    import pandas as pd
    frame = pd.read_csv(path, sep="\t")
    wind = qw.true_wind(frame["HDG"], frame["BSP"], frame["AWA"], frame["AWS"])
    frame["true_angle"], frame["true_dir"], frame["true_speed"] = wind
    return frame


def with_read_csv(path):
    return qw.read_csv(path, heading="HDG", speed="BSP", wind_angle="AWA", wind_speed="AWS")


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
    log = log_like(rng, n)
    # Over the ground: a course a few degrees off the heading, the speed a little more.
    log_ground = (log[0], (log[0] + rng.normal(3, 2, n)) % 360, log[1] + rng.normal(0.3, 0.1, n),
                  log[2], log[3])
    uniform_ground = (uniform[0], rng.uniform(0, 360, n), uniform[1], uniform[2], uniform[3])
    kernels, default = _core.kernels(), _core.kernel()
    print(f"Python {sys.executable} (extensions of its own at {sysconfig.get_config_var('OPT')}); "
          f"kernels {', '.join(kernels)}; {default} by default")
    for kind, args, ground in (("a log", log, log_ground),
                               ("uniform random", uniform, uniform_ground)):
        print(f"{kind}:")
        for name, ours_function, plain_function, inputs in (
                ("true_wind", qw.true_wind, plain_numpy, args),
                ("ground_wind", qw.ground_wind, plain_numpy_ground, ground)):
            plain = best(plain_function, inputs, options.rounds)
            print(f"  plain NumPy {name:12}        {plain * 1e3:8.2f} ms  "
                  f"{n / plain / 1e6:6.1f} M readings/s")
            # Each kernel; and the same into arrays given with out=: what the arithmetic
            # costs without the fresh results' first touch of their pages (a few ms a
            # million, and the part that wanders most from one machine or run to the next).
            given = tuple(np.empty(n) for _ in range(3))
            for kernel in kernels:
                _core.use_kernel(kernel)
                ours = best(ours_function, inputs, options.rounds)
                into = best(lambda *a: ours_function(*a, out=given), inputs, options.rounds)
                print(f"  quelvarwind.{name:12} {kernel:7} {ours * 1e3:8.2f} ms  "
                      f"{n / ours / 1e6:6.1f} M readings/s  {plain / ours:5.2f}x plain NumPy; "
                      f"into given arrays {into * 1e3:6.2f} ms, {plain / into:5.2f}x")
            _core.use_kernel(default)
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
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "export.tsv")
        write_export(path, rng, n)
        print(f"a {n}-row, 12-column export ({os.path.getsize(path) / 1e6:.0f} MB):")
        ours = best(with_read_csv, (path,), options.rounds)
        plain = best(with_pandas, (path,), options.rounds)
        print(f"  quelvarwind.read_csv            {ours:7.3f} s  {n / ours / 1e6:5.2f} M rows/s")
        print(f"  pandas.read_csv + true_wind     {plain:7.3f} s  {n / plain / 1e6:5.2f} M rows/s")
        print(f"  pandas / quelvarwind: {plain / ours:.2f}x")


if __name__ == "__main__":
    main()
