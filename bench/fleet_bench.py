"""A fleet's logs to one minute table on a dask cluster of processes of its own (`dask
scheduler` and `dask worker`, on 127.0.0.1), beside the loop a user would write without it
(the pandas form over each file in turn, grouped by minute with pandas, in one process).
The logs are generated: a research ship's instruments (gyro, GPS, sonic anemometer) at
1 Hz for --hours, ISO-stamped, one file per ship. Each cluster's table is checked against
the loop's, bit for bit. Prints every round's time with the machine's load beside it (the
load average of the last minute before it, as `uptime` says it, which counts this bench's
own processes) and the processors the machine's other work kept busy during it (its busy
time less this bench's and its cluster's), and each cluster's median time against the
first cluster's; asserts nothing about time.

    python3 bench/fleet_bench.py [--ships 300] [--hours 1] [--rounds 3] [--workers 1,8]
                                 [--logs DIR] [--frames]

--logs keeps the generated logs in DIR (made if missing, reused when it holds them);
--frames also times, a round a cluster, a task a log: quelvarwind.dask.read_nmea's
partitions reduced by map_partitions(quelvarwind.dask.minute_means).
"""
import argparse
import json
import math
import os
import pathlib
import socket
import statistics
import subprocess
import sys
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


def pandas_minutes(frame, source):
    """One log's minute means over the ground by anemometer, grouped with pandas: the recipe
    of docs/python.md, and the oracle of every cluster's table."""
    import pandas as pd
    winds = frame.dropna(subset=["ground_speed"])
    rows = []
    for (sensor, minute), g in winds.groupby([winds["sensor"], winds.index.floor("1min")]):
        m = qw.mean_wind(g.ground_dir, g.ground_speed)
        rows.append((source, sensor, minute, m.direction, m.speed, m.count))
    return pd.DataFrame(rows, columns=["source", "sensor", "minute", "ground_dir",
                                       "ground_speed", "count"])


def loop(logs):
    import pandas as pd
    table = pd.concat([pandas_minutes(qw.read_nmea(path), path) for path in logs],
                      ignore_index=True)
    return table.astype({"source": "string", "sensor": "string"})


class Cluster:
    """`dask scheduler` and `dask worker --nworkers N` as processes of their own on
    127.0.0.1, each bounded in time, stopped by stop()."""

    def __init__(self, folder, workers, limit=3600):
        package = str(pathlib.Path(qw.__file__).resolve().parents[1])
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(
            filter(None, [package, os.environ.get("PYTHONPATH")])))
        self.file = os.path.join(folder, "scheduler-%d.json" % workers)
        self.processes = []

        def start(*arguments):
            self.processes.append(subprocess.Popen(
                ["timeout", str(limit), sys.executable, "-m", "dask", *arguments], env=env,
                cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

        start("scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
              "--scheduler-file", self.file)
        address = None
        deadline = time.monotonic() + 120
        while address is None:  # the file is written in pieces: until it reads whole
            if time.monotonic() > deadline or self.processes[0].poll() is not None:
                self.stop()
                raise RuntimeError("the scheduler did not start")
            try:
                with open(self.file) as f:
                    address = json.load(f)["address"]
            except (OSError, ValueError, KeyError):
                time.sleep(0.1)
        start("worker", "--scheduler-file", self.file, "--host", "127.0.0.1", "--nworkers",
              str(workers), "--nthreads", "1", "--no-dashboard")
        import distributed
        self.client = distributed.Client(scheduler_file=self.file, timeout=120)
        self.client.wait_for_workers(workers, timeout=300)

    def stop(self):
        if getattr(self, "client", None) is not None:
            self.client.close()
        for p in reversed(self.processes):
            p.terminate()
        for p in self.processes:
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def load():
    return os.getloadavg()[0]


def cpu_seconds():
    """The machine's busy processor seconds, and this bench's own (it and its cluster's
    processes): the others' work is the difference."""
    import psutil
    t = psutil.cpu_times()
    busy = sum(t) - t.idle - getattr(t, "iowait", 0.0)
    own = 0.0
    me = psutil.Process()
    for p in [me] + me.children(recursive=True):
        try:
            c = p.cpu_times()
            own += c.user + c.system
        except psutil.Error:  # ended meanwhile
            pass
    return busy, own


def rounds(work, count):
    """Each round's seconds, the load of the last minute before it, and the processors the
    machine's other work kept busy during it (on average)."""
    out = []
    for _ in range(count):
        before = load()
        busy, own = cpu_seconds()
        start = time.perf_counter()
        result = work()
        seconds = time.perf_counter() - start
        busy_after, own_after = cpu_seconds()
        others = max(0.0, (busy_after - busy) - (own_after - own)) / seconds
        out.append((seconds, before, others))
    return out, result


def spread(times):
    seconds = sorted(t[0] for t in times)
    return seconds[0], statistics.median(seconds), seconds[-1]


def say(what, ships, times):
    each = "  ".join(f"{t:6.2f} s (load {x:4.1f}, others {o:4.1f})" for t, x, o in times)
    best, median, worst = spread(times)
    print(f"  {what:34s} {ships / median:7.1f} files/s   rounds: {each}")
    return median


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ships", type=int, default=300)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--hours", type=float, default=1.0)
    parser.add_argument("--workers", default="1,8",
                        help="the clusters' numbers of worker processes, comma-separated")
    parser.add_argument("--logs", help="a folder to keep the generated logs in, and reuse")
    parser.add_argument("--frames", action="store_true")
    args = parser.parse_args()
    import pandas as pd
    with tempfile.TemporaryDirectory() as scratch:
        folder = args.logs or scratch
        os.makedirs(folder, exist_ok=True)
        seconds = int(args.hours * 3600)
        logs = [os.path.join(folder, "ship%03d-%ds.log" % (n, seconds)) for n in range(args.ships)]
        for n, path in enumerate(logs):
            if not os.path.exists(path):
                write_ship(path + ".part", n, seconds)
                os.replace(path + ".part", path)
        print(f"{args.ships} logs of {3 * seconds} lines ({os.path.getsize(logs[0]) / 1e6:.1f} MB "
              f"each), {os.cpu_count()} processors. Beside each round: the load of the last minute "
              f"before it (the bench's own processes counted), and the processors other work "
              f"kept busy during it")
        times, want = rounds(lambda: loop(logs), args.rounds)
        say("pandas form, one file after another", args.ships, times)
        times, got = rounds(lambda: qwd.minute_table(logs), 1)
        pd.testing.assert_frame_equal(got, want, check_exact=True)
        say("minute_table, dask's local threads", args.ships, times)
        first = None
        for workers in [int(w) for w in args.workers.split(",")]:
            cluster = Cluster(scratch, workers)
            try:
                times, got = rounds(lambda: qwd.minute_table(logs), args.rounds)
                pd.testing.assert_frame_equal(got, want, check_exact=True)  # every bit
                median = say(f"minute_table, {workers} worker process{'es' if workers > 1 else ''}",
                             args.ships, times)
                if args.frames:
                    frames, got = rounds(lambda: qwd.read_nmea(logs).map_partitions(
                        qwd.minute_means, meta=want.iloc[:0]).compute(), 1)
                    pd.testing.assert_frame_equal(got.reset_index(drop=True), want,
                                                  check_exact=True)
                    say("  read_nmea, map_partitions", args.ships, frames)
            finally:
                cluster.stop()
            if first is None:
                first = (workers, median, spread(times)[0])
            else:
                print(f"    {workers} workers take {median / first[1]:.3f} of {first[0]} "
                      f"{'workers' if first[0] > 1 else 'worker'}'s time (medians; the best rounds "
                      f"{spread(times)[0] / first[2]:.3f})")
        print(f"  (the load after: {load():.1f})")


if __name__ == "__main__":
    main()
