"""A fleet on a real dask cluster: `dask scheduler` and `dask worker` started as processes of
their own on 127.0.0.1 (each bounded in time and stopped at the end), the recipe run as a
script against them giving the single process's table byte for byte, and a worker that
lacks the package or a path said at once instead of a client that waits."""
import json
import math
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import pandas as pd
import pytest

import quelvarwind as qw
import quelvarwind.dask as qwd
from nmea_lines import sentence

distributed = pytest.importorskip("distributed")

SHIP = pathlib.Path(__file__).resolve().parents[1] / "windspeed" / "fixtures" / "ship"
PACKAGE = str(pathlib.Path(qw.__file__).resolve().parents[1])  # the folder holding quelvarwind
LIMIT = 300  # seconds any process of a cluster may live: a bound, should the test not stop it
START = 120  # seconds the scheduler, its port and the workers may take to come up under load


class Cluster:
    """A scheduler and a worker process with `workers` workers, on 127.0.0.1. Each waits for
    what the next one needs: the scheduler's file read whole (it is written in pieces), its
    port taking connections, the workers registered; a process that ends first, or a wait
    beyond START seconds, fails with what the processes said."""

    def __init__(self, folder, workers=2, package=True):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="cluster", dir=folder))
        self.file = str(self.folder / "scheduler.json")
        self.processes = []
        env = dict(os.environ)
        if package:
            env["PYTHONPATH"] = os.pathsep.join(filter(None, [PACKAGE, env.get("PYTHONPATH")]))
        try:
            self.start("scheduler", ["--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                                     "--scheduler-file", self.file], dict(os.environ))
            host, port = self.scheduler_address()
            self.wait_for("the scheduler's port", lambda: self.accepts(host, port))
            self.start("worker", ["--scheduler-file", self.file, "--host", "127.0.0.1",
                                  "--nworkers", str(workers), "--nthreads", "1",
                                  "--no-dashboard"],
                       env if package else self.without_package(env))
            with self.client() as client:
                try:
                    client.wait_for_workers(workers, timeout=START)
                except (TimeoutError, OSError) as error:
                    self.fail(f"the workers did not come up ({error})")
        except BaseException:
            self.stop()
            raise

    def start(self, role, arguments, env):
        # In a folder of its own: `python -m` puts the working folder on the path, and a build
        # folder holds the package. What it says goes to a file (an unread pipe would fill,
        # and stop a process that logs much).
        said = open(self.folder / f"{role}.txt", "wb")
        self.processes.append((role, said, subprocess.Popen(
            ["timeout", str(LIMIT), sys.executable, "-m", "dask", role, *arguments], env=env,
            cwd=self.folder, stdout=subprocess.DEVNULL, stderr=said)))

    def fail(self, what):
        said = "".join(f"\n--- {role} (exit {p.poll()}):\n" +
                       (self.folder / f"{role}.txt").read_text(errors="replace")[-3000:]
                       for role, _, p in self.processes)
        pytest.fail(what + said)

    def wait_for(self, what, ready):
        deadline = time.monotonic() + START
        while True:
            found = ready()
            if found:
                return found
            for role, _, p in self.processes:
                if p.poll() is not None:
                    self.fail(f"the {role} ended while waiting for {what}")
            if time.monotonic() > deadline:
                self.fail(f"no {what} after {START} s")
            time.sleep(0.1)

    def scheduler_address(self):
        def address():
            try:
                with open(self.file) as f:
                    return json.load(f)["address"]
            except (OSError, ValueError, KeyError):  # not yet written, or written in part
                return None
        address = self.wait_for("scheduler file", address)
        assert address.startswith("tcp://127.0.0.1:"), address  # the loopback only
        host, port = address[len("tcp://"):].rsplit(":", 1)
        return host, int(port)

    @staticmethod
    def accepts(host, port):
        try:
            socket.create_connection((host, port), timeout=5).close()
            return True
        except OSError:
            return False

    def client(self):
        """A client of the cluster, connecting again a bounded number of times: a scheduler
        that takes connections can still refuse one under a heavy load."""
        for attempt in range(5):
            try:
                return distributed.Client(scheduler_file=self.file, timeout=30)
            except (OSError, TimeoutError) as error:
                last = error
                time.sleep(1 + attempt)
        self.fail(f"no client could connect ({last})")

    @staticmethod
    def without_package(env):
        """The environment of a worker on a machine without the package: its folder off the
        path (skipped where the interpreter finds it anyway, installed for the system)."""
        env = dict(env)
        env["PYTHONPATH"] = os.pathsep.join(p for p in env.get("PYTHONPATH", "").split(os.pathsep)
                                            if p and os.path.realpath(p) != os.path.realpath(PACKAGE))
        found = subprocess.run([sys.executable, "-m", "quelvarwind.dask", "--help"], env=env,
                               cwd="/", capture_output=True).returncode == 0
        if found:
            pytest.skip("the package is installed where a worker without it was to run")
        return env

    def stop(self):
        for _, _, p in reversed(self.processes):
            p.terminate()
        for _, said, p in self.processes:
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
            said.close()


def short_log(path, seed, minutes=4):
    """A ship's 1 Hz ISO-stamped log of gyro, GPS and an anemometer: a sonic one named PORT
    on even seeds, an MWV (no name) on odd ones; the heading and wind its own."""
    with open(path, "w", newline="") as f:
        for t in range(60 * minutes):
            stamp = "2026-06-01T%02d:%02d:%02d" % (10 + t // 3600, t // 60 % 60, t % 60)
            heading = (seed * 37 + 10 * math.sin(t / 30.0)) % 360
            f.write(f"{stamp}.05Z {sentence('HEHDT,%.1f,T' % heading)}")
            f.write(f"{stamp}.30Z " + sentence(
                "GPRMC,%02d%02d%02d.30,A,5010.0000,N,00405.0000,W,%.1f,%.1f,010626,,,A"
                % (10 + t // 3600, t // 60 % 60, t % 60, 8 + seed % 5, heading + 3)))
            angle, speed = (200 + 7 * seed + t % 7) % 360, 9 + (t % 5) * 0.1 + seed * 0.01
            if seed % 2:
                f.write(f"{stamp}.50Z {sentence('IIMWV,%.1f,R,%.2f,M,A' % (angle, speed))}")
            else:
                body = "A,%03d,%06.2f,M,+344.00,+020.63,00," % (angle, speed)
                check = 0
                for c in body.encode():
                    check ^= c
                f.write(f"{stamp}.50Z PORT,\x02{body}\x03{check:02X}\r\n")


@pytest.fixture
def fleet(tmp_path):
    """Three ships with the fixture's instruments, each a folder of its logs."""
    ships = []
    for name in ("one", "two", "three"):
        folder = tmp_path / name
        shutil.copytree(SHIP, folder)
        ships.append(str(folder))
    return ships


def recipe(ships, *cluster):
    run = subprocess.run([sys.executable, "-m", "quelvarwind.dask", *cluster, *ships],
                         capture_output=True, timeout=LIMIT, cwd="/",
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(
                             filter(None, [PACKAGE, os.environ.get("PYTHONPATH")]))))
    return run


def test_a_cluster_of_processes_gives_the_single_process_table(fleet, tmp_path):
    """Forty short logs of ships of their own (some with a named anemometer, some not) and
    the fixture's ships of four files each: many logs a worker, in several tasks each."""
    logs = tmp_path / "logs"
    logs.mkdir()
    for n in range(40):
        short_log(logs / f"ship{n:02d}.log", n)
    fleet = fleet + [str(logs / f"ship{n:02d}.log") for n in range(40)]
    alone = recipe(fleet)
    assert alone.returncode == 0, alone.stderr.decode()
    lines = alone.stdout.decode().splitlines()
    assert len(lines) == 1 + 3 * 6 + 40 * 4  # each ship's minutes, each anemometer's
    assert len({line.split(",")[0] for line in lines[1:]}) == 43  # every log in the table
    cluster = Cluster(tmp_path, workers=2)
    try:
        together = recipe(fleet, "--scheduler-file", cluster.file)
        assert together.returncode == 0, together.stderr.decode()
        assert together.stdout == alone.stdout  # every digit
        # And the readings themselves, frame for frame.
        items = [sorted(str(p) for p in pathlib.Path(s).glob("*.log")) if os.path.isdir(s) else s
                 for s in fleet]
        with cluster.client():
            frame = qwd.read_nmea(items, unit="m/s").compute()
        single = qwd.read_nmea(items, unit="m/s").compute(scheduler="synchronous")
        pd.testing.assert_frame_equal(frame, single, check_exact=True)
    finally:
        cluster.stop()


def test_a_worker_without_the_package_or_a_path_is_said_at_once(fleet, tmp_path):
    cluster = Cluster(tmp_path, workers=1, package=False)
    try:
        started = time.monotonic()
        run = recipe(fleet, "--scheduler-file", cluster.file)
        assert run.returncode == 2
        said = run.stderr.decode()
        assert "has no quelvarwind package (install it where the workers run" in said, said
        assert time.monotonic() - started < 60
    finally:
        cluster.stop()
    cluster = Cluster(tmp_path, workers=1)
    try:
        with cluster.client():
            with pytest.raises(RuntimeError, match="cannot read /nowhere/gyro.log .each worker reads"):
                qwd.read_nmea([["/nowhere/gyro.log", fleet[0] + "/nav.log"]])
    finally:
        cluster.stop()
