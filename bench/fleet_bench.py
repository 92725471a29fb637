"""A fleet's logs to per-ship minute tables: files per second with quelvarwind.dask on a
distributed cluster of 1 and of 2 worker processes on this machine, beside the loop a user
would write without it (the pandas form over each file in turn, in one process). The logs
are generated: an hour each (--hours) at 1 Hz of a research ship's instruments (gyro, GPS, sonic
anemometer), ISO-stamped, in one file per ship. Prints the best of the rounds; asserts
nothing about time.

    python3 bench/fleet_bench.py [--ships N] [--hours H] [--rounds R] [--workers 1,8]
"""
import argparse
import math
import os
import tempfile
import time
from datetime import datetime, timedelta, timezone

import quelvarwind as qw
import quelvarwind.dask as qwd


def nmea(body):
    x = 0
    for c in body:
        x ^= ord(c)
    return "$%s*%02X" % (body, x)


def write_ship(path, seed, seconds=3600):
    start = datetime(2026, 6, 1, tzinfo=timezone.utc)
    with open(path, "w", newline="") as f:
        for t in range(seconds):
            when = start + timedelta(seconds=t)
            stamp = when.strftime("%Y-%m-%dT%H:%M:%S")
            heading = (seed * 37 + 10 * math.sin(t / 300.0)) % 360
            f.write("%s.05Z %s\r\n" % (stamp, nmea("HEHDT,%.1f,T" % heading)))
            f.write("%s.30Z %s\r\n" % (stamp, nmea("GPRMC,%s.30,A,5010.0000,N,00405.0000,W,10.0,"
                                                  "%.1f,010626,,,A" % (when.strftime("%H%M%S"),
                                                                       heading + 3))))
            body = "A,%03d,%06.2f,M,+344.00,+020.63,00," % ((200 + t % 7) % 360, 9 + (t % 5) * 0.1)
            x = 0
            for c in body:
                x ^= ord(c)
            f.write("%s.50Z PORT,\x02%s\x03%02X\r\n" % (stamp, body, x))


def minute_table(frame):
    rows = []
    winds = frame.dropna(subset=["ground_speed"])
    for minute, g in winds.groupby(winds.index.floor("1min")):
        m = qw.mean_wind(g.ground_dir, g.ground_speed)
        rows.append((minute, m.count, m.direction, m.speed))
    return rows


def best(work, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ships", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--hours", type=float, default=1.0)
    parser.add_argument("--workers", default="1,2",
                        help="the clusters' numbers of worker processes, comma-separated")
    args = parser.parse_args()
    import distributed
    import pandas as pd
    with tempfile.TemporaryDirectory() as folder:
        logs = [os.path.join(folder, "ship%02d.log" % n) for n in range(args.ships)]
        for n, path in enumerate(logs):
            write_ship(path, n, int(args.hours * 3600))
        lines = 3 * int(args.hours * 3600)
        print(f"{args.ships} logs of {lines} lines ({os.path.getsize(logs[0]) / 1e6:.1f} MB each)")

        def serial():
            for path in logs:
                minute_table(qw.read_nmea(path))

        seconds = best(serial, args.rounds)
        print(f"  pandas form, one file after another: {args.ships / seconds:6.2f} files/s")
        meta = pd.DataFrame({"minute": pd.Series(dtype="datetime64[ns, UTC]"),
                             "count": pd.Series(dtype="int64"), "dir": pd.Series(dtype="float64"),
                             "speed": pd.Series(dtype="float64")})
        print(f"  (the machine's load before: {' '.join(f'{x:.1f}' for x in os.getloadavg())}, "
              f"{os.cpu_count()} processors)")
        for workers in [int(w) for w in args.workers.split(",")]:
            with distributed.LocalCluster(n_workers=workers, threads_per_worker=1,
                                          host="127.0.0.1", dashboard_address=None) as cluster, \
                    distributed.Client(cluster) as client:
                def tables():  # a new graph each round: nothing is taken from the last
                    return qwd.read_nmea(logs).map_partitions(
                        lambda p: pd.DataFrame(minute_table(p), columns=meta.columns), meta=meta)

                seconds = best(lambda: client.compute(tables()).result(), args.rounds)
            print(f"  quelvarwind.dask, {workers} worker{'s' if workers > 1 else ' '}:           "
                  f"{args.ships / seconds:6.2f} files/s")


if __name__ == "__main__":
    main()
