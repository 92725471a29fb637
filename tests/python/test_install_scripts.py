"""The install scripts' apt-get (scripts/lib.sh, qws_apt) while another package manager
holds Debian's package lock, as on a machine that updates itself: they wait for it, saying
so, bounded; then run apt-get, or give up saying who holds it. A lock file of the test's
own stands for dpkg's, and a stand-in apt-get records how it was called."""
import os
import pathlib
import subprocess
import sys
import time

import pytest

LIB = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "lib.sh"

HOLD = """
import fcntl, sys, time
f = open(sys.argv[1], "w")
fcntl.lockf(f, fcntl.LOCK_EX)  # as apt and dpkg take theirs
print("held", flush=True)
time.sleep(float(sys.argv[2]))
"""


@pytest.fixture
def apt(tmp_path):
    if not os.path.exists("/proc/locks"):
        pytest.skip("no /proc/locks")
    (tmp_path / "bin").mkdir()
    fake = tmp_path / "bin" / "apt-get"
    fake.write_text(f'#!/bin/sh\necho "$(date +%s.%N) $*" >> {tmp_path / "calls"}\n')
    fake.chmod(0o755)
    lock = tmp_path / "lock-frontend"
    lock.touch()

    def run(hold: float, wait: int):
        holder = None
        if hold:
            holder = subprocess.Popen([sys.executable, "-c", HOLD, str(lock), str(hold)],
                                      stdout=subprocess.PIPE, text=True)
            assert holder.stdout.readline() == "held\n"
            name = pathlib.Path(f"/proc/{holder.pid}/comm").read_text().strip()
        released = time.time() + hold
        env = dict(os.environ, PATH=f"{tmp_path / 'bin'}:{os.environ['PATH']}",
                   QWS_APT_LOCKS=f"{tmp_path / 'absent'} {lock}", QWS_APT_WAIT=str(wait))
        done = subprocess.run(["bash", "-c", f'set -euo pipefail; source "{LIB}"; '
                               'qws_apt install -y cmake'], env=env, capture_output=True,
                              text=True, timeout=wait + 30)
        if holder is not None:
            holder.kill()
            holder.wait()
        calls = (tmp_path / "calls").read_text().splitlines() if (tmp_path / "calls").exists() else []
        who = None
        if holder is not None:
            who = f"{holder.pid} ({name})"
        return done, released, who, calls

    return run


def test_apt_get_waits_for_the_lock_and_says_so(apt):
    done, released, who, calls = apt(hold=3, wait=60)
    assert done.returncode == 0, done.stderr
    assert f"another package manager, process {who}, holds Debian's package lock: " \
           "waiting up to 60 s" in done.stderr
    assert len(calls) == 1
    at, args = calls[0].split(" ", 1)
    assert float(at) >= released - 0.5  # not before the lock was let go
    timeout, rest = args.split(" ", 1)
    assert timeout == "-o" and rest.startswith("DPkg::Lock::Timeout=")
    assert 0 < int(rest.split()[0].split("=")[1]) <= 60 and rest.endswith("install -y cmake")


def test_apt_get_gives_up_after_the_wait_saying_who_holds_the_lock(apt):
    done, _, who, calls = apt(hold=30, wait=2)
    assert done.returncode == 1
    assert f"process {who} still holds Debian's package lock after 2 s" in done.stderr
    assert calls == []


def test_apt_get_runs_at_once_when_no_lock_is_held(apt):
    done, _, _, calls = apt(hold=0, wait=60)
    assert done.returncode == 0 and "waiting" not in done.stderr
    assert len(calls) == 1
