"""A research ship's raw files (each instrument in its own ISO-stamped file, two sonic
anemometers) read as one stream by read_nmea, against the command on the same files."""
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


def test_merged_logs_resampled_per_sensor_give_the_commands_minute_table(windspeed):
    frame = qw.read_nmea(LOGS, unit="m/s")
    assert frame.attrs["unit"] == "m/s"
    assert list(frame["sensor"].unique()) == ["PORT", "STBD"]
    assert set(frame["log"].unique()) == {str(SHIP / "port.log"), str(SHIP / "stbd.log")}
    run = subprocess.run([windspeed, "--nmea", *map(str, LOGS), "--average", "60", "--unit", "m/s"],
                         capture_output=True, check=True, text=True)
    table = pd.read_csv(io.StringIO(run.stdout))
    ours = frame.dropna(subset=["ground_speed"])
    for _, row in table.iterrows():
        start = pd.Timestamp(row.window_start)
        got = ours[(ours.sensor == row.sensor) & (ours.index >= start) &
                   (ours.index < start + pd.Timedelta("1min"))]
        mean = qw.mean_wind(got.ground_dir, got.ground_speed)
        assert mean.count == row.ground_count
        assert math.isclose(mean.direction, row.ground_dir, abs_tol=0.05)
        assert math.isclose(mean.speed, row.ground_speed, abs_tol=0.005)
        assert math.isclose(mean.vector_speed, row.ground_vector_speed, abs_tol=0.005)
        assert math.isclose(mean.direction_sd, row.ground_dir_sd, abs_tol=0.05)
        assert math.isclose(got.sog.mean(), row.sog, abs_tol=0.005)
        assert math.isclose(got.lat.iloc[-1], row.lat, abs_tol=5e-7)
        assert math.isclose(got.lon.iloc[-1], row.lon, abs_tol=5e-7)
    # Resampled per sensor, as a notebook would.
    minutes = ours.groupby("sensor").resample("1min").apply(
        lambda g: qw.mean_wind(g.ground_dir, g.ground_speed).direction)
    assert minutes.shape == (2, 3)
    np.testing.assert_allclose(minutes.to_numpy().ravel(),
                               table.sort_values(["sensor", "window_start"]).ground_dir, atol=0.05)


def test_units_scale_every_speed_and_nothing_else():
    knots = qw.read_nmea(LOGS)
    metres = qw.read_nmea(LOGS, unit="m/s")
    for name in ("aws", "sog", "ground_speed"):
        np.testing.assert_allclose(metres[name], knots[name] * 1852 / 3600, rtol=1e-15)
    for name in ("awa", "cog", "heading", "ground_dir", "lat"):
        np.testing.assert_array_equal(metres[name], knots[name])
    with pytest.raises(ValueError, match="unknown unit 'furlongs'"):
        qw.read_nmea(LOGS, unit="furlongs")


def test_one_anemometer_chosen_and_logs_that_cannot_be_merged():
    port = qw.read_nmea(LOGS, anemometer="PORT")
    assert len(port) == 180 and "sensor" in port and (port.sensor == "PORT").all()
    assert any("179 readings of other anemometers (\"STBD\")" in n for n in port.attrs["notes"])
    sailing = SHIP.parent / "sailing.nmea"
    with pytest.raises(ValueError, match="sailing.nmea: no per-line time stamps"):
        qw.read_nmea([LOGS[0], sailing])
    # File objects merge as paths do.
    with open(LOGS[0], "rb") as gyro, open(LOGS[2], "rb") as wind:
        objects = qw.read_nmea([gyro, wind])
    paths = qw.read_nmea([LOGS[0], LOGS[2]])
    pd.testing.assert_frame_equal(objects.drop(columns="log"), paths.drop(columns="log"))


def test_each_anemometer_takes_its_own_calibration_section(tmp_path, windspeed):
    # The starboard sonic sits 2 degrees off and reads 3 % fast (make_ship.py plants both):
    # [sensor.STBD] corrects its readings and leaves the port one's as they were.
    calibration = tmp_path / "ship.toml"
    calibration.write_text("[sensor.STBD]\nangle_offset = 2\nspeed_factor = 0.970873786\n"
                           "[sensor.PORT]\nspeed_max = 50\n")
    plain = qw.read_nmea(LOGS, unit="m/s")
    own = qw.read_nmea(LOGS, unit="m/s", calibration=calibration)
    port = plain.sensor == "PORT"
    pd.testing.assert_frame_equal(own[port], plain[port])
    stbd = own[(own.sensor == "STBD") & own.ground_speed.notna()]
    # The wind over the ground from the corrected apparent wind, worked out here.
    knot = 1852 / 3600
    toward = np.radians(stbd.heading + stbd.awa - 2)
    aws = stbd.aws * 0.970873786
    x = -aws * np.sin(toward) + stbd.sog * np.sin(np.radians(stbd.cog))
    y = -aws * np.cos(toward) + stbd.sog * np.cos(np.radians(stbd.cog))
    np.testing.assert_allclose(stbd.ground_speed, np.hypot(x, y), rtol=1e-12)
    direction = np.degrees(np.arctan2(-x, -y)) % 360
    apart = np.abs(stbd.ground_dir - direction) % 360
    assert np.minimum(apart, 360 - apart).max() < 1e-9
    before = plain[(plain.sensor == "STBD") & plain.ground_speed.notna()]
    assert (stbd.ground_dir.to_numpy() != before.ground_dir.to_numpy()).all()
    run = subprocess.run([windspeed, "--nmea", *map(str, LOGS), "--average", "60", "--unit", "m/s",
                          "--calibration", str(calibration)], capture_output=True, check=True, text=True)
    assert "calibration applied: STBD: wind angle offset 2, wind speed factor 0.970874\n" in run.stderr
    bad = tmp_path / "bad.toml"
    bad.write_text("[sensor.STBD]\nangle_ofset = 2\n")
    with pytest.raises(ValueError, match="sensor.STBD.angle_ofset: not a key"):
        qw.read_nmea(LOGS, calibration=bad)
