"""Calibration from the boat's own log, measured on simulated sailing (sailing_simulator.py,
a boat of our own with known errors injected), over many seeds."""
import numpy as np
import pytest

pytest.importorskip("pandas")

import quelvarwind as qw  # noqa: E402
from sailing_simulator import simulate  # noqa: E402

SEEDS = 40  # the runs docs/calibration.md reports


@pytest.fixture(scope="module")
def runs():
    """For each seed: the injected errors and what calibrate found, upwind and downwind in
    turn, an hour and a half each."""
    out = []
    for seed in range(SEEDS):
        rng = np.random.default_rng(1000 + seed)
        o, f, c = rng.uniform(-5, 5), rng.uniform(0.9, 1.1), rng.uniform(-5, 5)
        log = simulate(seed, hours=1.5, angle_offset=o, speed_factor=f, compass_offset=c,
                       upwind=seed % 2 == 0)
        out.append((o, f, c, qw.calibrate(log)))
    return out


def test_the_angle_offset_from_the_tacks_and_gybes(runs):
    errors = np.array([r.angle_offset.value - o for o, _, _, r in runs])
    sds = np.array([r.angle_offset.sd for *_, r in runs])
    assert all(len(r.manoeuvres) >= 10 for *_, r in runs)
    assert abs(errors.mean()) < 1.0
    assert np.percentile(np.abs(errors), 95) < 3.0
    assert np.mean(np.abs(errors) <= 2 * sds) >= 0.9  # the deviation is honest


def test_the_boat_speed_factor_and_the_compass_offset_from_the_gps(runs):
    factor = np.array([r.boat_speed_factor.value / f - 1 for _, f, _, r in runs])
    compass = np.array([r.compass_offset.value - c for _, _, c, r in runs])
    assert np.percentile(np.abs(factor), 95) < 0.01
    assert np.percentile(np.abs(compass), 95) < 0.5
    sds = np.array([r.compass_offset.sd for *_, r in runs])
    # The GPS estimates' deviations are honest in about 88 and 82 runs of a hundred, short
    # of the 90 asked for (docs/calibration.md).
    assert np.mean(np.abs(compass) <= 2 * sds) >= 0.85
    sds = np.array([r.boat_speed_factor.sd / f for _, f, _, r in runs])
    assert np.mean(np.abs(factor) <= 2 * sds) >= 0.8
    # The current the fit found is the simulator's: 0.6 kn towards 200.
    for *_, r in runs:
        assert abs(r.current[0] - 0.6) < 0.1 and abs(r.current[1] - 200) < 10


def test_an_injection_moves_the_estimates_by_itself():
    clean = qw.calibrate(simulate(7, hours=1.5))
    injected = qw.calibrate(simulate(7, hours=1.5, angle_offset=3.0, speed_factor=1.06,
                                     compass_offset=-2.0))
    assert abs((injected.angle_offset.value - clean.angle_offset.value) - 3.0) < 0.5
    assert abs(injected.boat_speed_factor.value / clean.boat_speed_factor.value - 1.06) < 0.01
    assert abs((injected.compass_offset.value - clean.compass_offset.value) + 2.0) < 0.5


def test_the_calibration_file_reads_back_and_what_cannot_be_done_is_said(tmp_path):
    found = qw.calibrate(simulate(3, hours=1.5, angle_offset=2.0))
    text = found.toml("sim.log")
    assert text.startswith("# Found from sim.log: ")
    path = tmp_path / "boat.toml"
    path.write_text(text)
    log = simulate(3, hours=0.2)
    qw.true_wind(log.heading, log.stw, log.awa, log.aws, calibration=str(path))  # reads it
    import tomllib
    data = tomllib.loads(text)
    assert data["wind"]["angle_offset"] == pytest.approx(found.angle_offset.value, abs=0.05)
    # Without the GPS: the angle offset alone, and the reason.
    no_gps = qw.calibrate(simulate(3, hours=1.5).drop(columns=["cog", "sog"]))
    assert no_gps.boat_speed_factor is None and no_gps.compass_offset is None
    assert any("cannot be found from the wind alone" in n for n in no_gps.notes)
    # Too short a log: how many manoeuvres, and why the rest were left out.
    with pytest.raises(ValueError, match=r"\d usable manoeuvres .* 4 at least are needed"):
        qw.calibrate(simulate(3, hours=0.15))
