"""Each reading's quality flags and sigmas in read_nmea's frame (quality=True), face against
face with the command's --reading-flags on the research ship's files: limits tight enough
that most tests fail somewhere, sensor sigmas of the ship's own."""
import io
import math
import pathlib
import subprocess

import numpy as np
import pandas as pd
import pytest

import quelvarwind as qw

SHIP = pathlib.Path(__file__).resolve().parents[1] / "windspeed" / "fixtures" / "ship"
LOGS = [SHIP / name for name in ("gyro.log", "nav.log", "port.log", "stbd.log")]
LIMITS = ("[quality]\nspeed_max = 5.6\nrate_max = 2\nnavigation_max_age = 0.9\n"
          "[sensor.STBD]\nsectors = [[236, 240]]\nspeed_max = 6\n"
          "[uncertainty]\nheading = 1.5\ncourse = 2\ncorrelations = [[\"course\", \"heading\", 0.4]]\n")
SIGMAS = ["true_dir_sigma", "true_speed_sigma", "ground_dir_sigma", "ground_speed_sigma"]


@pytest.mark.parametrize("unit", ["m/s", "kn"])
def test_the_frames_flags_and_sigmas_are_the_commands_reading_flags(windspeed, tmp_path, unit):
    calibration = tmp_path / "ship.toml"
    calibration.write_text(LIMITS)
    flags = tmp_path / "flags.csv"
    subprocess.run([windspeed, "--nmea", *map(str, LOGS), "--average", "60", "--unit", unit,
                    "--decimals", "9", "--quality", "--calibration", str(calibration),
                    "--reading-flags", str(flags)], capture_output=True, check=True)
    command = pd.read_csv(flags, dtype={"flag": str, "failed": str}, keep_default_na=False)
    frame = qw.read_nmea(LOGS, unit=unit, calibration=calibration, quality=True)
    tested = frame[frame.flag != ""]
    assert len(tested) == len(command)
    # Several letters, so that a flag given to the wrong reading shows.
    assert {"Z", "B", "H", "K", "P"} <= set(command.flag)
    # The command writes each reading once decided (anemometer by anemometer, a few
    # readings late): compared by time and sensor.
    times = tested.index.strftime("%Y-%m-%dT%H:%M:%S.%f").str[:-3] + "Z"
    ours = tested.assign(time=times).set_index(["time", "sensor"]).sort_index()
    theirs = command.set_index(["time", "sensor"]).sort_index()
    assert list(ours.index) == list(theirs.index)
    assert list(ours.flag) == list(theirs.flag)
    assert list(ours.qc) == list(theirs.qc)
    assert list(ours.failed) == list(theirs.failed)
    for name in SIGMAS:
        a = ours[name].to_numpy()
        b = pd.to_numeric(theirs[name], errors="coerce").to_numpy()
        assert np.array_equal(np.isnan(a), np.isnan(b)), name
        both = ~np.isnan(a)
        assert both.any() or name.startswith("true"), name
        assert np.max(np.abs(a[both] - b[both]), initial=0.0) <= 5e-10, name
    # The readings not tested: without a wind (qc 9), nothing else in these logs.
    untested = frame[frame.flag == ""]
    assert (untested.qc == 9).all()
    assert untested[["true_speed", "ground_speed"]].isna().all().all()
    assert untested[SIGMAS].isna().all().all()


def test_the_sigmas_follow_the_unit_and_the_calibrations_uncertainty(tmp_path):
    plain = qw.read_nmea(LOGS, unit="m/s", quality=True)
    knots = qw.read_nmea(LOGS, unit="kn", quality=True)
    ms, kn = plain.ground_speed_sigma.to_numpy(), knots.ground_speed_sigma.to_numpy()
    good = ~np.isnan(ms)
    assert good.any()
    assert np.allclose(kn[good] * 1852.0 / 3600.0, ms[good], rtol=1e-12, atol=0)
    # The library's own sigmas at each reading's inputs (heading, the apparent wind as read,
    # the course and the speed over ground), with the defaults.
    row = plain[good].iloc[10]
    direction, speed = qw.wind_sigma(row.heading, row.awa, row.aws, row.sog, row.cog)
    assert math.isclose(row.ground_dir_sigma, float(direction), rel_tol=1e-12)
    assert math.isclose(row.ground_speed_sigma, float(speed), rel_tol=1e-12)
    calibration = tmp_path / "sigmas.toml"
    calibration.write_text("[uncertainty]\nheading = 3\n")
    wider = qw.read_nmea(LOGS, unit="m/s", quality=True, calibration=calibration)
    assert (wider.ground_dir_sigma[good] > plain.ground_dir_sigma[good]).all()
    assert "flag" not in qw.read_nmea(LOGS, unit="m/s").columns
    wrong = tmp_path / "wrong.toml"
    wrong.write_text("[quality]\nspeed_maxx = 3\n")
    with pytest.raises(ValueError, match="speed_maxx"):
        qw.read_nmea(LOGS, quality=True, calibration=wrong)
