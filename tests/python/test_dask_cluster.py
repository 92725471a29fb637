"""A fleet on a real dask cluster: `dask scheduler` and `dask worker` started as processes of
their own on 127.0.0.1 (each bounded in time and stopped at the end), the recipe run as a
script against them giving the single process's table byte for byte, and a worker that
lacks the package or a path said at once instead of a client that waits."""
import os
import pathlib
import shutil
import subprocess
import sys
import time

import pandas as pd
import pytest

import quelvarwind as qw
import quelvarwind.dask as qwd

distributed = pytest.importorskip("distributed")

SHIP = pathlib.Path(__file__).resolve().parents[1] / "windspeed" / "fixtures" / "ship"
PACKAGE = str(pathlib.Path(qw.__file__).resolve().parents[1])  # the folder holding quelvarwind
LIMIT = 120  # seconds any process of a cluster may live


def start(arguments, env, folder):
    # In a folder of its own: `python -m` puts the working folder on the path, and a build
    # folder holds the package.
    return subprocess.Popen(["timeout", str(LIMIT), sys.executable, "-m", "dask", *arguments],
                            env=env, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


class Cluster:
    """A scheduler and a worker process with `workers` workers, on 127.0.0.1."""

    def __init__(self, folder, workers=2, package=True):
        self.file = str(folder / "scheduler.json")
        env = dict(os.environ)
        if package:
            env["PYTHONPATH"] = os.pathsep.join(filter(None, [PACKAGE, env.get("PYTHONPATH")]))
        self.processes = [start(["scheduler", "--host", "127.0.0.1", "--port", "0",
                                 "--no-dashboard", "--scheduler-file", self.file], dict(os.environ),
                                folder)]
        deadline = time.monotonic() + 30
        while not os.path.exists(self.file):
            assert time.monotonic() < deadline, "the scheduler did not start"
            time.sleep(0.1)
        worker_env = env if package else self.without_package(env)
        self.processes.append(start(["worker", "--scheduler-file", self.file, "--host", "127.0.0.1",
                                     "--nworkers", str(workers), "--nthreads", "1",
                                     "--no-dashboard"], worker_env, folder))
        with distributed.Client(scheduler_file=self.file, timeout=30) as client:
            client.wait_for_workers(workers, timeout=60)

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
        for p in reversed(self.processes):
            p.terminate()
        for p in self.processes:
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


@pytest.fixture
def fleet(tmp_path):
    """Three ships: the fixture's and two copies of it, each a folder of its logs."""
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
    alone = recipe(fleet)
    assert alone.returncode == 0, alone.stderr.decode()
    cluster = Cluster(tmp_path, workers=2)
    try:
        together = recipe(fleet, "--scheduler-file", cluster.file)
        assert together.returncode == 0, together.stderr.decode()
        assert together.stdout == alone.stdout  # every digit
        assert len(alone.stdout.decode().splitlines()) == 1 + 3 * 6  # three ships' minutes
        # And the readings themselves, frame for frame.
        logs = [sorted(str(p) for p in pathlib.Path(s).glob("*.log")) for s in fleet]
        with distributed.Client(scheduler_file=cluster.file, timeout=30):
            frame = qwd.read_nmea(logs, unit="m/s").compute()
        single = qwd.read_nmea(logs, unit="m/s").compute(scheduler="synchronous")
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
        with distributed.Client(scheduler_file=cluster.file, timeout=30):
            with pytest.raises(RuntimeError, match="cannot read /nowhere/gyro.log .each worker reads"):
                qwd.read_nmea([["/nowhere/gyro.log", fleet[0] + "/nav.log"]])
    finally:
        cluster.stop()
