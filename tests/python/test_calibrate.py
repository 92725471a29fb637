"""Calibration from the boat's own log, measured on simulated sailing (sailing_simulator.py,
a boat of our own with known errors injected), over many seeds."""
import numpy as np
import pytest

pytest.importorskip("pandas")

import quelvarwind as qw  # noqa: E402
from sailing_simulator import simulate  # noqa: E402

SEEDS = 120  # the runs docs/calibration.md reports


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
    assert np.mean(np.abs(compass) <= 2 * sds) >= 0.9  # the deviations are honest
    sds = np.array([r.boat_speed_factor.sd / f for _, f, _, r in runs])
    assert np.mean(np.abs(factor) <= 2 * sds) >= 0.9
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


@pytest.mark.parametrize("seed", [0, 1])
def test_the_jump_on_tacks_shrinks_on_the_manoeuvres_not_fitted(seed):
    # A log reading 20 % fast and no leeway: the direction jumps the same way on every tack
    # from one side to the other (a few degrees), under gusts that jump it either way.
    found = qw.calibrate(simulate(seed, hours=3, speed_factor=0.8, leeway=(0.0, 0.0),
                                  tack_every=(90, 150)))
    (raw, raw_error), (fixed, fixed_error) = found.steady_jump
    assert found.held_out == len(found.manoeuvres) // 2 >= 30
    assert abs(raw) > 4 * raw_error and abs(fixed) < 2.5 * fixed_error
    assert found.jump[1] < found.jump[0]
    held = found.manoeuvres[found.manoeuvres.held_out]
    corrected = held.corrected_direction_after - held.corrected_direction_before
    assert np.median(np.abs((corrected + 180) % 360 - 180)) < found.jump[0]
    text = found.toml()
    assert f"on the {found.held_out} not used to fit" in text
    assert f"median {found.jump[0]:.1f} and {found.jump[1]:.1f} degrees" in text


def test_the_picture_shows_each_manoeuvre_as_read_and_corrected(tmp_path):
    log = simulate(2, hours=1.5, angle_offset=3.0, speed_factor=1.06)
    found = qw.calibrate(log)
    figure = qw.plot_calibration(log, found, name="sim.log")
    read, corrected = figure.axes
    for ax, jump in zip((read, corrected), found.jump):
        assert len(ax.get_lines()) == len(found.manoeuvres) + 1  # and the zero line
        assert ax.get_title().endswith(f"median jump {jump:.1f}°")
    assert "sim.log: the true direction through" in figure._suptitle.get_text()


def run(*args):
    import os
    import subprocess
    import sys
    return subprocess.run([sys.executable, "-m", "quelvarwind", "plot", *map(str, args)],
                          capture_output=True, text=True, env=os.environ.copy())


def test_the_command_draws_the_calibration_report(tmp_path):
    from pathlib import Path
    fixtures = Path(__file__).resolve().parents[1] / "windspeed" / "fixtures"
    out = tmp_path / "race.png"
    done = run(fixtures / "race.nmea", "-o", out, "--calibration-report")
    assert done.returncode == 0, done.stderr
    assert out.read_bytes().startswith(b"\x89PNG")
    for args, message in [
            ((fixtures / "passage.nmea",), "usable manoeuvres"),
            ((fixtures / "race.nmea", "--calibration", tmp_path / "boat.toml"),
             "it takes no --calibration")]:
        done = run(*args, "-o", tmp_path / "x.png", "--calibration-report")
        assert done.returncode == 2 and message in done.stderr, done.stderr
        assert done.stderr.count("\n") == 1 and not (tmp_path / "x.png").exists()
