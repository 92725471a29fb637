"""Calibration from the boat's own log, measured on simulated sailing (sailing_simulator.py,
a boat of our own with known errors injected), over many seeds."""
import re
from pathlib import Path

import numpy as np
import pytest

pd = pytest.importorskip("pandas")

import quelvarwind as qw  # noqa: E402
from sailing_simulator import simulate, write_nmea  # noqa: E402

FIXTURES = Path(__file__).resolve().parents[1] / "windspeed" / "fixtures"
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
    fixtures = FIXTURES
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


def calibrate_command(windspeed, *args, cwd=None):
    import subprocess
    return subprocess.run([windspeed, "--calibrate", *map(str, args)], capture_output=True,
                          text=True, cwd=cwd)


def test_the_command_writes_what_the_package_finds_and_it_reads_back(windspeed, tmp_path):
    import tomllib
    done = calibrate_command(windspeed, "race.nmea", cwd=FIXTURES)
    assert done.returncode == 0, done.stderr
    found = qw.calibrate(str(FIXTURES / "race.nmea"))
    assert done.stdout == found.toml("race.nmea")
    assert done.stderr == "".join(f"windspeed: {note}\n" for note in found.notes)
    # The truth make_race.py injected, within two of the stated deviations.
    data = tomllib.loads(done.stdout)
    for got, estimate, truth in [(data["wind"]["angle_offset"], found.angle_offset, 2.5),
                                 (data["heading"]["offset"], found.compass_offset, 1.5),
                                 (data["boat_speed"]["factor"], found.boat_speed_factor, 1.04)]:
        assert got == pytest.approx(estimate.value, abs=0.0005 if truth == 1.04 else 0.05)
        assert abs(estimate.value - truth) <= 2 * estimate.sd
    # The manoeuvres listed at its end, each with its time; the held-out ones marked.
    listed = [l for l in done.stdout.splitlines() if l.startswith("#   2026-")]
    assert len(listed) == len(found.manoeuvres)
    assert sum(" tack * " in l for l in listed) == found.held_out
    (tmp_path / "boat.toml").write_text(done.stdout)
    applied = subprocess_run(windspeed, "--nmea", FIXTURES / "race.nmea", "--calibration",
                             tmp_path / "boat.toml")
    assert applied.returncode == 0 and "calibration applied: wind angle offset" in applied.stderr


def test_the_command_and_the_package_agree_on_readings_before_the_first_time(windspeed,
                                                                             tmp_path):
    # A log without stamps, its times in RMC sentences only, the first 40 s of readings
    # before the first of them: both faces take those readings alike, file byte for byte.
    from sailing_simulator import nmea_sentence
    frame = simulate(3, hours=0.6, angle_offset=2.0)
    path = tmp_path / "untimed.nmea"
    with open(path, "w", newline="") as f:
        for k, (when, r) in enumerate(frame.iterrows()):
            if k >= 40:
                f.write(nmea_sentence("GPRMC,%s,A,4730.000,N,00830.000,E,%.2f,%.1f,%s,,,A" % (
                    when.strftime("%H%M%S.00"), r.sog, r.cog, when.strftime("%d%m%y"))) + "\r\n")
            for body in ("IIHDT,%.1f,T" % r.heading, "IIVHW,,T,,M,%.2f,N,,K" % r.stw,
                         "WIMWV,%.1f,R,%.2f,N,A" % (r.awa % 360.0, r.aws),
                         "GPVTG,%.1f,T,,M,%.2f,N,,K,A" % (r.cog, r.sog)):
                f.write(nmea_sentence(body) + "\r\n")
    done = calibrate_command(windspeed, "untimed.nmea", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    found = qw.calibrate(str(path))
    assert done.stdout == found.toml("untimed.nmea")
    assert done.stderr == "".join(f"windspeed: {note}\n" for note in found.notes)
    assert "[wind]" in done.stdout and "[boat_speed]" in done.stdout


def subprocess_run(*args):
    import subprocess
    return subprocess.run([str(a) for a in args], capture_output=True, text=True)


def write_csv(frame, path, times_of_day=False):
    out = frame.copy()
    out["aws_ms"] = (out.pop("aws") * 1852 / 3600).round(3)
    out.index = out.index.strftime("%H:%M:%S" if times_of_day else "%Y-%m-%dT%H:%M:%SZ")
    out.to_csv(path)


COLUMNS = ["--time", "time", "--heading", "heading", "--speed", "stw", "--wind-angle", "awa",
           "--wind-speed", "aws_ms", "--wind-unit", "m/s", "--course", "cog", "--sog", "sog"]


def test_csv_logs_by_their_columns_and_several_at_once(windspeed, tmp_path):
    first = simulate(4, hours=1.0, angle_offset=-3.0, speed_factor=1.05, compass_offset=2.0)
    second = simulate(5, hours=1.0, angle_offset=-3.0, speed_factor=1.05, compass_offset=2.0)
    second.index = second.index + pd.Timedelta(days=1)
    write_csv(first, tmp_path / "a.csv")
    write_csv(second, tmp_path / "b.csv")
    one = calibrate_command(windspeed, *COLUMNS, tmp_path / "a.csv")
    assert one.returncode == 0, one.stderr
    # The package's read_csv of the same log, with the same columns, finds the same.
    frame = qw.read_csv(tmp_path / "a.csv", time="time", heading="heading", speed="stw",
                        wind_angle="awa", wind_speed="aws_ms", wind_unit="m/s", course="cog",
                        sog="sog")
    assert one.stdout == qw.calibrate(frame).toml(str(tmp_path / "a.csv"))
    both = calibrate_command(windspeed, *COLUMNS, tmp_path / "a.csv", tmp_path / "b.csv")
    assert both.returncode == 0, both.stderr
    import tomllib
    alone = [int(r.stdout.split(": ")[1].split()[0]) for r in
             (one, calibrate_command(windspeed, *COLUMNS, tmp_path / "b.csv"))]
    assert both.stdout.startswith(f"# Found from 2 logs: {sum(alone)} manoeuvres used")
    data = tomllib.loads(both.stdout)
    assert abs(data["wind"]["angle_offset"] + 3.0) < 1.0
    assert abs(data["boat_speed"]["factor"] - 1.05) < 0.01
    assert abs(data["heading"]["offset"] - 2.0) < 0.5
    # Times of day: listed as such; a mix with dated logs cannot be put on one timeline.
    write_csv(first, tmp_path / "c.csv", times_of_day=True)
    day = calibrate_command(windspeed, *COLUMNS, tmp_path / "c.csv")
    assert day.returncode == 0, day.stderr
    assert [l[4:12] for l in day.stdout.splitlines() if l.startswith("#   1")] == \
        [l[15:23] for l in one.stdout.splitlines() if l.startswith("#   2026-")]
    mixed = calibrate_command(windspeed, *COLUMNS, tmp_path / "a.csv", tmp_path / "c.csv")
    assert mixed.returncode == 2 and mixed.stdout == ""
    assert "mix dated times with times of day" in mixed.stderr


@pytest.fixture(scope="module")
def heeling():
    """Runs of a boat that heels and slips k heel / STW^2 to leeward, with the errors and
    k injected, and what calibrate found."""
    out = []
    for seed in range(40):
        rng = np.random.default_rng(3000 + seed)
        o, f, c, k = rng.uniform(-5, 5), rng.uniform(0.9, 1.1), rng.uniform(-5, 5), rng.uniform(4, 14)
        log = simulate(seed, hours=1.5, angle_offset=o, speed_factor=f, compass_offset=c,
                       leeway_k=k)
        out.append((o, f, c, k, qw.calibrate(log)))
    return out


def test_with_heel_the_leeway_and_the_rest_around_it(heeling):
    leeway = np.array([r.leeway_k.value - k for *_, k, r in heeling])
    sds = np.array([r.leeway_k.sd for *_, r in heeling])
    assert abs(leeway.mean()) < 0.3 and np.percentile(np.abs(leeway), 95) < 1.0
    assert np.mean(np.abs(leeway) <= 2 * sds) >= 0.85
    # The leeway modelled, the GPS's estimates are the sharper for it.
    factor = np.array([r.boat_speed_factor.value / f - 1 for _, f, _, _, r in heeling])
    compass = np.array([r.compass_offset.value - c for _, _, c, _, r in heeling])
    assert np.percentile(np.abs(factor), 95) < 0.005
    assert np.percentile(np.abs(compass), 95) < 0.2
    # The jump the leeway made on every tack is gone, corrected, on the held-out tacks.
    read = np.array([r.steady_jump[0][0] for *_, r in heeling])
    corrected = np.array([r.steady_jump[1][0] for *_, r in heeling])
    assert read.mean() > 1.0 and abs(corrected.mean()) < 0.3
    text = heeling[0][-1].toml()
    assert "[leeway]\nk = " in text and "min_speed = 2" in text


@pytest.mark.parametrize("seed,upwind", [(0, True), (0, False), (4, False), (5, True),
                                         (5, False)])
def test_the_leeway_by_the_heel_though_the_boat_slowed_below_its_least_speed(seed, upwind):
    """Light air on a beat or a run alone, the boat slowing below the leeway's least speed
    now and then (in a tack, a lull): those stretches lack a heel the leeway can use, yet the
    leeway by the heel is still found on the rest, and the log's factor with it (the sides'
    own rotations cannot follow a leeway that grows as the boat slows; what they leave of it
    went into the current and the factor, 2 to 4 % off)."""
    log = simulate(seed, hours=2.0, speed_factor=1.05, leeway_k=12.0, wind=9.0,
                   tack_every=(400, 900), upwind=upwind)
    assert (log.stw < 2.0).any()  # what the case is about
    found = qw.calibrate(log)
    assert found.leeway_k is not None
    assert abs(found.leeway_k.value - 12.0) < 1.5
    assert abs(found.boat_speed_factor.value / 1.05 - 1.0) < 0.01


def test_heel_from_xdr_and_a_heel_column_faces_agree(windspeed, tmp_path):
    import tomllib
    log = simulate(8, hours=1.0, leeway_k=8.0, speed_factor=0.95)
    write_nmea(log, tmp_path / "heel.nmea")
    done = calibrate_command(windspeed, tmp_path / "heel.nmea")
    assert done.returncode == 0, done.stderr
    assert qw.read_nmea(tmp_path / "heel.nmea")["heel"].iloc[1:].notna().all()  # XDR comes last
    assert done.stdout == qw.calibrate(str(tmp_path / "heel.nmea")).toml(str(tmp_path / "heel.nmea"))
    assert abs(tomllib.loads(done.stdout)["leeway"]["k"] - 8.0) < 1.0
    write_csv(log, tmp_path / "heel.csv")
    csv = calibrate_command(windspeed, *COLUMNS, "--heel", "heel", tmp_path / "heel.csv")
    assert csv.returncode == 0, csv.stderr
    frame = qw.read_csv(tmp_path / "heel.csv", time="time", heading="heading", speed="stw",
                        wind_angle="awa", wind_speed="aws_ms", wind_unit="m/s", course="cog",
                        sog="sog", heel="heel")
    assert csv.stdout == qw.calibrate(frame).toml(str(tmp_path / "heel.csv"))
    assert abs(tomllib.loads(csv.stdout)["leeway"]["k"] - 8.0) < 1.0


@pytest.mark.parametrize("lag", [1, 2])
def test_a_gps_that_lags_the_heading_is_found_and_taken_so(lag):
    # Each reading paired with the GPS of a second or two before (as a log does when the
    # GPS's sentence comes after the wind's): a second's lag while the helmsman steers is
    # a degree, and would move the factor by a percent.
    log = simulate(2, hours=1.5, speed_factor=0.95, compass_offset=1.0)
    late = log.copy()
    late[["cog", "sog"]] = late[["cog", "sog"]].shift(lag)
    on_time, found = qw.calibrate(log), qw.calibrate(late)
    assert abs(found.boat_speed_factor.value - on_time.boat_speed_factor.value) < 0.001
    assert abs(found.compass_offset.value - on_time.compass_offset.value) < 0.05
    assert f"taken as {lag} second{'s' if lag > 1 else ''} behind the heading" in " ".join(found.notes)
    assert not any("behind the heading" in n for n in on_time.notes)


@pytest.mark.parametrize("seed", [0, 1, 2])
def test_upwash_by_wind_band_and_the_factor_from_the_wind(seed, tmp_path):
    import tomllib
    # No leeway: the jump on tacks is the slow log's (the factor from the wind finds it) and,
    # with upwash, the vane's widened angle (the table finds it, the GPS holding the factor).
    kwargs = dict(hours=3, speed_factor=1.05, leeway=(0.0, 0.0), tack_every=(90, 150))
    clean = qw.calibrate(simulate(seed, **kwargs))
    wind = clean.boat_speed_factor_from_wind
    assert abs(wind.value - 1.05) < max(0.03, 2 * wind.sd)
    assert all(abs(e.value) < max(1.0, 2 * e.sd) for e in clean.upwash.values())
    bent = qw.calibrate(simulate(seed, upwash=3.0, **kwargs))
    assert len(bent.upwash) >= 2
    for speed, e in bent.upwash.items():
        assert abs(e.value - 3.0) < max(1.0, 2 * e.sd), (speed, e)
        assert int(e.rests_on.split()[0]) >= 8
    # The factor from the wind now takes the upwash's jump for the log's: far from the GPS's.
    assert bent.boat_speed_factor_from_wind.value < 0.95
    text = bent.toml()
    data = tomllib.loads(text)
    assert data["upwash"]["speeds"] == sorted(bent.upwash)
    assert [row[0] for row in data["upwash"]["table"]] == \
        pytest.approx([e.value for e in bent.upwash.values()], abs=0.05)
    path = tmp_path / "boat.toml"
    path.write_text(text)
    log = simulate(seed, hours=0.2)
    qw.true_wind(log.heading, log.stw, log.awa, log.aws, calibration=str(path))  # reads back
    assert "The factor from the wind instead" in text


def test_a_mark_rounding_is_left_out_and_counted():
    # Legs of two minutes in a steady 12 kn from the north: tacks between 45 and 315, and a
    # bear-away round the mark from 45 through the wind to a run at 210, which crosses the
    # bow like a tack but ends abaft the beam on the other side.
    legs = [45, 315, 45, 315, 45, 315, 45, 210]
    heading = []
    for k, h in enumerate(legs):
        turn_from = legs[k - 1] if k else h
        turn = ((h - turn_from + 180) % 360) - 180
        if k == len(legs) - 1:
            turn = -(360 - (h - turn_from) % 360)  # round to port, through the wind
        for s in range(120):
            heading.append((turn_from + turn * min(1.0, s / 8.0)) % 360)
    heading = np.array(heading)
    stw = np.full(len(heading), 6.0)
    a = qw.apparent_wind(heading, stw, np.zeros(len(heading)), np.full(len(heading), 12.0))
    frame = pd.DataFrame({"heading": heading, "stw": stw, "awa": a.angle, "aws": a.speed},
                         index=pd.date_range("2026-06-01", periods=len(heading), freq="1s",
                                             tz="UTC"))
    found = qw.calibrate(frame)
    assert len(found.manoeuvres) == 6 and set(found.manoeuvres.kind) == {"tack"}
    assert found.left_out == {"a turn from ahead of the beam to abaft it, or back (a mark "
                              "rounding)": 1}
    assert abs(found.angle_offset.value) < 0.05


def test_the_simulator_gives_real_boats_errors_at_real_size():
    from sailing_simulator import harsh, steady_jump
    # A race's log at 10 Hz: the plan's turns sailed, each half the same.
    frame, truth = harsh(3, 6, rate=10)
    turns = [what for _, what in frame.attrs["turns"] if what != "round"]
    assert len(turns) == 12 and len(truth["split"]) == 1
    assert (frame.index[1] - frame.index[0]).total_seconds() == pytest.approx(0.1)
    # The cups read the wind divided by their factor, nothing else moved by it.
    kwargs = dict(hours=0.3, upwash_table=truth["table"], twist=truth["twist"])
    plain = simulate(4, **kwargs)
    cups = simulate(4, cups_factor=1.25, **kwargs)
    assert np.allclose(cups.aws * 1.25, plain.aws, atol=0.03)
    assert cups.drop(columns="aws").equals(plain.drop(columns="aws"))
    # An upwash that widens the vane's angle makes the direction jump on every tack, against
    # the side the wind was on: the simulator's own measure sees it, the truth takes it away.
    bent = simulate(5, hours=1.5, leeway=(0.0, 0.0), upwash_table=lambda tws, a: 0 * a + 6.0)
    read, error, count, _ = steady_jump(bent)
    assert count >= 15 and read < -4 * error
    fixed = steady_jump(bent, {"upwash": {"speeds": [0], "angles": [10, 170],
                                          "table": [[6.0, 6.0]]}})
    assert abs(fixed[0]) < 2 * fixed[1]


@pytest.mark.parametrize("upwind", [True, False])
def test_the_steady_jump_is_taken_away_from_four_of_a_kind(upwind):
    import tomllib
    from sailing_simulator import steady_jump
    # Five tacks (or gybes) and nothing else, the cups reading 20 % light and the air bent
    # by 6 degrees upwind, 3 downwind: the upwind (downwind) column of the table alone is
    # found, and with it the jump as the simulator's own measure sees it is gone.
    log = simulate(11, hours=0.45, upwind=upwind, cups_factor=1.2, leeway=(0.0, 0.0),
                   tack_every=(150, 240),
                   upwash_table=lambda tws, a: np.where(a < 90, 6.0, 3.0) + 0 * tws)
    found = qw.calibrate(log)
    kinds = set(found.manoeuvres.kind)
    assert kinds == {"tack" if upwind else "gybe"} and 4 <= len(found.manoeuvres) <= 6
    mine, other = (found.upwash, found.upwash_downwind) if upwind else \
        (found.upwash_downwind, found.upwash)
    assert len(mine) == 1 and not other
    (estimate,) = mine.values()
    # It rests on every manoeuvre used, and on those left out only for a heading that wandered
    # a little, as the file says.
    wandering = re.search(r"# Of these, (\d+) left out of the rest as not steady", found.toml())
    wandering = int(wandering.group(1)) if wandering else 0
    assert wandering <= found.left_out.get("not steady before and after", 0)
    assert estimate.rests_on == \
        f"{len(found.manoeuvres) + wandering} {'tacks' if upwind else 'gybes'}"
    sections = tomllib.loads(found.toml())
    assert np.allclose(sections["upwash"]["table"], found.sections()["upwash"]["table"],
                       atol=0.05)
    assert sections["upwash"]["angles"] == found.sections()["upwash"]["angles"]
    angles = sections["upwash"]["angles"]
    assert (angles[1] == 90 and angles[0] < 60) if upwind else (angles[0] == 90 and angles[1] > 110)
    read, error, count, _ = steady_jump(log)
    fixed = steady_jump(log, sections)
    assert count >= 4 and abs(read) > 2 * error
    assert abs(fixed[0]) < 2 * fixed[1] and abs(fixed[0]) < abs(read) / 4
    text = found.toml()
    # The head in a sailor's words first: the jump on every tack (gybe) as read, and what is
    # left of it on those held out; the table of manoeuvres with each one's jump.
    kind = "tack" if upwind else "gybe"
    m = found.manoeuvres
    jumps = ((m.direction_after - m.direction_before + 180) % 360 - 180) * np.sign(m.awa_before)
    assert np.allclose(m.jump, jumps)
    assert abs(m.corrected_jump.mean()) < abs(m.jump.mean()) / 3
    assert (m.twa_before * m.twa_after < 0).all()
    held = m[m.held_out]
    assert text.splitlines()[1].startswith(
        f"# The true direction jumped {abs(m.jump.mean()):.1f} degrees on every {kind} "
        f"(steady part, over {len(m)} {kind}s); the")
    # Five: the three not held out are too few for the table the held-out two are judged by.
    assert f"the {len(m) - len(held)} {kind}s not held out are too few to fit on, so the " \
        "corrections are not judged on them." in text.replace("\n# ", " ")
    assert ("Upwind, at " if upwind else "Downwind, at ") in text
    assert "pooled over every wind speed" in text
    assert ("Downwind: none found" if upwind else "Upwind: none found") in text


def test_the_steady_jump_on_held_out_halves_of_harsh_logs():
    # Real boats' errors drawn at random (harsh): calibrated on one half of each log, judged
    # on the other with the simulator's own measure of the jump. bench/calibrate_bench.py
    # --held-out runs many more; docs/calibration.md gives their figures.
    import os
    from sailing_simulator import held_out
    runs = int(os.environ.get("QWS_CALIBRATION_RUNS", "8"))
    within = worse = 0
    read_sizes, corrected_sizes = [], []
    for seed in range(runs):
        r = held_out(seed, 5 + (seed * 7) % 16)
        (read, _, _, _), (corrected, _, _, _) = r["read"], r["corrected"]
        error = r["corrected_error"]
        within += abs(corrected) <= 2 * error
        worse += abs(corrected) > abs(read) + error
        read_sizes.append(abs(read))
        corrected_sizes.append(abs(corrected))
    assert within >= 0.85 * runs and worse <= runs // 20
    assert np.median(corrected_sizes) < 0.6 * np.median(read_sizes)


def test_the_cups_factor_from_the_wind_speed_upwind_against_downwind():
    # A race of upwind and downwind legs with cups reading off (harsh: 0.97 and 1.07 of the
    # wind here): a long log tells the factor closely enough to apply, within two deviations
    # of the truth; a race of 20 manoeuvres only says what it shows, too uncertain to apply.
    import tomllib
    from sailing_simulator import harsh
    for seed, manoeuvres, applied in ((9, 100, True), (38, 100, True), (9, 20, False)):
        frame, truth = harsh(seed, manoeuvres, halves=1)
        frame.attrs = {}
        found = qw.calibrate(frame)
        text = found.toml("race")
        wind = tomllib.loads(text)["wind"]
        if applied:
            e = found.cups_factor
            assert e is not None and e.sd <= 0.05
            assert abs(e.value - truth["cups_factor"]) <= 2 * e.sd
            assert wind["speed_factor"] == pytest.approx(e.value, abs=5e-4)
            assert found.sections()["wind"]["speed_factor"] == e.value
            assert " gybes on " in e.rests_on
        else:
            assert found.cups_factor is None and "speed_factor" not in wind
            assert "is too uncertain to apply" in text.replace("\n# ", " ")


def test_a_magnetic_heading_without_a_variation_is_enough(windspeed, tmp_path):
    import tomllib
    # The compass 2 degrees off and magnetic, 7 degrees east of variation and none in the log:
    # the jumps and the GPS fit need no variation; the offset found takes in the variation.
    log = simulate(3, hours=1.0, compass_offset=2.0, angle_offset=1.5)
    write_nmea(log, tmp_path / "true.nmea")
    magnetic = log.assign(heading=(log.heading - 7.0) % 360.0)
    write_nmea(magnetic, tmp_path / "magnetic.nmea", magnetic=True)
    done = calibrate_command(windspeed, tmp_path / "magnetic.nmea")
    assert done.returncode == 0, done.stderr
    assert done.stdout == qw.calibrate(str(tmp_path / "magnetic.nmea")).toml(
        str(tmp_path / "magnetic.nmea"))
    assert "The headings were magnetic, with no variation" in done.stdout
    assert "the headings are magnetic and the log gives no variation" in done.stderr
    true = tomllib.loads(calibrate_command(windspeed, tmp_path / "true.nmea").stdout)
    found = tomllib.loads(done.stdout)
    assert found["wind"]["angle_offset"] == pytest.approx(true["wind"]["angle_offset"], abs=0.05)
    assert found["heading"]["offset"] == pytest.approx(true["heading"]["offset"] + 7.0, abs=0.1)
    assert abs(found["heading"]["offset"] - 9.0) < 0.5
    # Beside a log with true headings (the day after), the magnetic readings are left out,
    # and said so.
    later = magnetic.copy()
    later.index = later.index + pd.Timedelta(days=1)
    write_nmea(later, tmp_path / "magnetic.nmea", magnetic=True)
    both = calibrate_command(windspeed, tmp_path / "true.nmea", tmp_path / "magnetic.nmea")
    said = "3600 readings with a magnetic heading only, beside true ones elsewhere, left out"
    assert said in both.stderr
    try:
        notes = qw.calibrate([str(tmp_path / "true.nmea"), str(tmp_path / "magnetic.nmea")]).notes
    except ValueError as error:
        notes = [str(error)]
    assert any(said in n for n in notes)


@pytest.mark.parametrize("rate", [1, 10])
def test_every_turn_is_found_or_counted_at_1_and_10_hz(rate):
    # At 10 Hz with a degree of noise the vane crosses the bow several times in one tack:
    # every tack the helmsman made is still one manoeuvre, used or left out and counted.
    for seed in (4, 6):
        log = simulate(seed, hours=1.0, rate=rate)
        found = qw.calibrate(log)
        turns = [at for at, _ in log.attrs["turns"] if 40 <= at <= 3600 - 50]
        seen = len(found.manoeuvres) + sum(found.left_out.values())
        assert seen == len(turns), (seed, found.left_out)
        assert len(found.manoeuvres) >= len(turns) * 2 // 3


def test_what_a_log_cannot_be_trusted_for_is_refused_or_said(windspeed, tmp_path):
    log = simulate(3, hours=1.0, angle_offset=2.0)
    clean = qw.calibrate(log)
    write_nmea(log, tmp_path / "sail.nmea")
    # The same log twice, under two names: every reading twice over.
    import shutil
    shutil.copy(tmp_path / "sail.nmea", tmp_path / "copy.nmea")
    twice = calibrate_command(windspeed, tmp_path / "sail.nmea", tmp_path / "copy.nmea")
    assert twice.returncode == 2 and twice.stdout == ""
    assert "the same log given twice?" in twice.stderr
    # Frames out of time order: taken in order, and said.
    shuffled = pd.concat([log.iloc[:600], log.iloc[900:], log.iloc[600:900]])
    found = qw.calibrate(shuffled)
    assert any("came before the one before in time" in n for n in found.notes)
    assert found.angle_offset.value == clean.angle_offset.value
    # A compass that stopped, and a boat that drifts head to wind: those turns left out.
    at = clean.manoeuvres.time.iloc[2]  # one that was used
    stuck, drift = log.copy(), log.copy()
    around = (log.index > at - pd.Timedelta(seconds=60)) & (log.index < at + pd.Timedelta(seconds=60))
    stuck.loc[around, "heading"] = stuck.heading[around].iloc[0]
    drift.loc[around, "stw"] = 0.4
    for frame, reason in [(stuck, "a compass that stopped"), (drift, "not sailing")]:
        found = qw.calibrate(frame)
        assert [k for k in found.left_out if reason in k], found.left_out
        assert len(found.manoeuvres) == len(clean.manoeuvres) - 1


def test_a_vane_turned_as_the_rig_is_loaded_is_said_not_applied():
    # The vane turned 4 degrees clockwise on both tacks at 12 kn of true wind, in proportion
    # to it (a third of a degree a knot): the offset it reads grows with the wind, which the
    # chain's one angle offset cannot follow; it is said in the notes and the file, and the
    # offset written is the one at the log's wind. Without the twist, nothing is said.
    twisted = qw.calibrate(simulate(1, hours=3, twist=(4.0, 4.0)))
    said = [n for n in twisted.notes if n.startswith("the vane's offset changes with the wind")]
    assert len(said) == 1, twisted.notes
    slope, sd = (float(x) for x in re.search(r": ([-+.0-9]+) \+- ([.0-9]+) degrees a knot",
                                              said[0]).groups())
    assert abs(slope - 4.0 / 12.0) < 2 * sd and abs(slope) > 3 * sd
    assert "# The vane's offset changes with the wind" in twisted.toml()
    assert abs(twisted.angle_offset.value - 4.0) < 0.5  # the offset at about 12 kn
    plain = qw.calibrate(simulate(1, hours=3))
    assert not any("offset changes" in n for n in plain.notes)
    assert "offset changes" not in plain.toml()
