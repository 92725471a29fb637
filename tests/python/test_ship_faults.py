"""The quality flags on a research ship's raw files with faults planted in them (ship_faults):
every planted fault flagged with its letter and code, by the command's table and
--reading-flags and by read_nmea(quality=True); no good reading or minute flagged; the
minutes without flags equal to the oracle's means to 1e-9."""
import collections
import math
import subprocess

import numpy as np
import pandas as pd
import pytest

import quelvarwind as qw
import ship_faults as sf

VARIANTS = [
    (1, {}),
    (2, dict(empty_fields=True, ending="\n")),
    (3, dict(repeated=True, quiet=True)),
    (4, dict(stbd_knots=True, empty_fields=True, repeated=True, quiet=True, ending="\r")),
    (5, dict(stbd_knots=True)),
    (6, dict(stuck_speed=True, ending="\n")),
    (7, dict(stuck_speed=True, stbd_knots=True, quiet=True)),
    (8, dict(port_ends=True, repeated=True)),
]


def run_command(windspeed, folder, ship):
    paths = ship.write(folder)
    calibration = folder / "ship.toml"
    calibration.write_text(sf.CALIBRATION)
    flags = folder / "flags.csv"
    table_path, units = folder / "table.csv", folder / "units.csv"
    with open(table_path, "wb") as out:
        run = subprocess.run([windspeed, "--nmea", *map(str, paths), "--average", "60",
                              "--unit", "m/s", "--quality", "--decimals", "9",
                              "--calibration", str(calibration), "--reading-flags", str(flags),
                              "--units", str(units)], stdout=out, stderr=subprocess.PIPE,
                             check=True, text=False)
    table = qw.read_table(table_path, units=units)
    readings = pd.read_csv(flags, dtype={"flag": str, "failed": str}, keep_default_na=False)
    return paths, calibration, table, readings, run.stderr.decode()


def planted(ship):
    """The readings with a wind, by (stamp, sensor), in the order they were written."""
    out = collections.defaultdict(list)
    for r in ship.readings:
        if r["wind"]:
            out[(sf.stamp(r["time"]), r["sensor"])].append(r)
    return out


@pytest.mark.parametrize("seed,variant", VARIANTS, ids=[str(v[0]) for v in VARIANTS])
def test_every_planted_fault_is_flagged_and_the_good_minutes_are_the_oracles(
        windspeed, tmp_path, seed, variant):
    ship = sf.Ship(seed, **variant)
    paths, calibration, table, readings, said = run_command(windspeed, tmp_path, ship)

    # Each reading: its letter, code and failed tests as planted (Z, 1 for every other).
    expected = planted(ship)
    assert len(readings) == sum(len(v) for v in expected.values())
    for row in readings.itertuples():
        r = expected[(row.time, row.sensor)].pop(0)
        assert (row.flag, row.qc, row.failed) == (r["flag"], r["qc"], r["failed"]), row
    # Each planted fault is there to be found.
    letters = collections.Counter(readings.flag)
    assert letters["B"] == 4 and letters["S"] == 4 and letters["J"] == 12
    assert letters["K"] > 30 and letters["P"] >= 4

    # Each minute: its letter, code and counts, and where good its means as the oracle's.
    minutes = ship.minutes()
    assert len(table) == len(minutes)
    start = pd.Timestamp(sf.START)
    for row in table.itertuples():
        key = (int((pd.Timestamp(row.window_start) - start).total_seconds()), row.sensor)
        e = minutes[key]
        flag = row.flag if isinstance(row.flag, str) else ""
        assert (flag, row.qc, row.count, row.ground_count, row.rejected) == (
            e["flag"], e["qc"], e["count"], e["ground_count"], e["rejected"]), key
        for letter, name in sf.NAMES.items():
            assert getattr(row, "rejected_" + name) == e["by"][letter], (key, name)
        if e["qc"] != 1:
            continue
        for name in ("ground_dir", "heading"):
            apart = abs(getattr(row, name) - e[name]) % 360.0
            assert min(apart, 360.0 - apart) <= 1e-9, (key, name)
        for name in ("ground_speed", "ground_vector_speed", "sog"):
            assert abs(getattr(row, name) - e[name]) <= 1e-9, (key, name)
    flagged = {k for k, e in minutes.items() if e["qc"] != 1}
    assert {(sf.SOURCE * 60, "PORT"), (sf.DISAGREE * 60, "PORT"), (sf.DISAGREE * 60, "STBD"),
            (sf.EMPTY * 60, "PORT"), (sf.STALE * 60, "STBD")} <= flagged
    ends = 2 if variant.get("port_ends") else 0
    assert len(flagged) == 12 + (2 if variant.get("quiet") else 0) + ends
    empty = 1 + ends
    assert f"{empty} window{'s' if empty > 1 else ''} without readings written with qc 9" in said

    # read_nmea's frame gives each reading the same flags.
    frame = qw.read_nmea(paths, unit="m/s", calibration=calibration, quality=True)
    tested = frame[frame.flag != ""]
    times = tested.index.strftime("%Y-%m-%dT%H:%M:%S.%f").str[:-3] + "Z"
    ours = sorted(zip(times, tested.sensor, tested.flag, tested.qc, tested.failed))
    theirs = sorted(zip(readings.time, readings.sensor, readings.flag, readings.qc,
                        readings.failed))
    assert ours == theirs


@pytest.mark.parametrize("seed,ending", [(1, "\n"), (6, "\r\n")])
@pytest.mark.parametrize("sensor", ["PORT", "STBD"])
def test_a_csv_log_of_one_anemometer_is_flagged_as_its_nmea_readings_are(
        windspeed, tmp_path, seed, ending, sensor):
    ship = sf.Ship(seed)
    log = tmp_path / "ship.csv"
    log.write_bytes(ship.csv(sensor, ending).encode())
    calibration = tmp_path / "ship.toml"
    calibration.write_text(sf.CALIBRATION)
    flags = tmp_path / "flags.csv"
    run = subprocess.run([windspeed, "--csv", "--time", "time", "--heading", "heading", "--course", "cog",
                          "--sog", "sog", "--wind-angle", "awa", "--wind-speed", sensor,
                          "--unit", "kn", "--wind-unit", "m/s", "--average", "60", "--quality",
                          "--decimals", "9", "--calibration", str(calibration),
                          "--reading-flags", str(flags), str(log)],
                         capture_output=True, check=True)
    table = qw.read_table(__import__("io").BytesIO(run.stdout))
    readings = pd.read_csv(flags, dtype={"flag": str, "failed": str}, keep_default_na=False)
    expected = planted(ship)
    assert len(readings) == sum(len(v) for k, v in expected.items() if k[1] == sensor)
    assert set(readings.sensor) == {sensor}
    for row in readings.itertuples():
        r = expected[(row.time, sensor)].pop(0)
        assert (row.flag, row.qc, row.failed) == sf.flags_of(sf.without_navigation(r["expect"])), row
    minutes = {k[0]: e for k, e in ship.minutes(columns=True).items() if k[1] == sensor}
    assert len(table) == len(minutes)
    start = pd.Timestamp(sf.START)
    for row in table.itertuples():
        at = int((pd.Timestamp(row.window_start) - start).total_seconds())
        e = minutes[at]
        flag = row.flag if isinstance(row.flag, str) else ""
        assert (flag, row.qc, row.count, row.ground_count, row.rejected) == (
            e["flag"], e["qc"], e["count"], e["ground_count"], e["rejected"]), at
        for letter, name in sf.NAMES.items():
            assert getattr(row, "rejected_" + name) == e["by"][letter], (at, name)
        if e["qc"] != 1:
            continue
        apart = abs(row.ground_dir - e["ground_dir"]) % 360.0
        assert min(apart, 360.0 - apart) <= 1e-9, at
        for name in ("ground_speed", "ground_vector_speed", "sog"):
            assert abs(getattr(row, name) - e[name]) <= 1e-9, (at, name)
    said = run.stderr.decode()
    assert ("1 window without" if sensor == "PORT" else "0 windows without") in said
