"""Calibration from a log, timed: a 3.5-hour sail at 1 Hz from the tests' simulated boat
(tests/python/sailing_simulator.py: gusty wind, tacks every few minutes, GPS and heel),
written as an NMEA 0183 log, then `windspeed --calibrate` on it beside `windspeed --nmea`
reading the same log (what reading alone costs), and quelvarwind.calibrate on the frame
read_nmea gives. Prints the best of the rounds; asserts nothing about time.

    python3 bench/calibrate_bench.py WINDSPEED [--hours H] [--rounds R]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

import quelvarwind as qw

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "python"))
from sailing_simulator import simulate, write_nmea  # noqa: E402


def best(rounds, run):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("windspeed")
    parser.add_argument("--hours", type=float, default=3.5)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    log = simulate(5, hours=args.hours, angle_offset=2.0, speed_factor=1.04, leeway_k=9.0)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "sail.nmea")
        write_nmea(log, path)
        lines = len(log) * 5

        def command(*options):
            subprocess.run([args.windspeed, *options, path], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        calibrate = best(args.rounds, lambda: command("--calibrate"))
        read = best(args.rounds, lambda: command("--nmea"))
        frame = qw.read_nmea(path)
        package = best(args.rounds, lambda: qw.calibrate(frame))
        print(f"{args.hours:g} h at 1 Hz ({lines} sentences, {len(frame)} readings)")
        print(f"windspeed --calibrate     {calibrate:7.3f} s")
        print(f"windspeed --nmea (reading) {read:6.3f} s")
        print(f"quelvarwind.calibrate     {package:7.3f} s  (on read_nmea's frame)")


if __name__ == "__main__":
    main()
