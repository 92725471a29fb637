"""The command's --netcdf: the table of window means as a CF trajectory file written by the
command itself (no netCDF library in it), read here by netCDF4, by xarray's CF decoding and
by ncdump, on the research ship's files with faults planted: an anemometer's minute
missing, readings out of range with valid checksums, and a superstructure sector that
flags the other anemometer's readings. The file must pass the CF rules it uses,
equal the command's own CSV table of the same run row by row (values to the table's
decimals, flags and codes exactly, an empty minute as the fill and qc 9), and carry the
Python package's names and attributes for the same table."""
import io
import os
import pathlib
import subprocess

import netCDF4
import numpy as np
import pandas as pd
import pytest
import xarray as xr

import quelvarwind as qw
from test_netcdf import CANONICAL, UNITLESS

FIXTURES = pathlib.Path(__file__).resolve().parents[1] / "windspeed" / "fixtures"
SHIP = FIXTURES / "ship"
KNOT = 1852.0 / 3600.0
LIMITS = "[wind]\nheight = 20\n[quality]\nspeed_max = 12\n[sensor.STBD]\nsectors = [[236, 240]]\n"


def sonic_line(line, speed):
    """A sonic anemometer's line with its speed replaced, its checksum made right."""
    name, rest = line.split(",\x02", 1)
    body = rest.split("\x03", 1)[0].split(",")
    body[2] = f"{speed:06.2f}"
    body = ",".join(body)
    checksum = 0
    for c in body:
        checksum ^= ord(c)
    return f"{name},\x02{body}\x03{checksum:02X}"


def planted_logs(tmp_path):
    """The ship's four files, the port anemometer's with its 12:01 minute gone and 40 and
    18 m/s (above the limit of 12, below the instrument's own 75) at 12:00:20.5 and
    12:02:31.5."""
    lines = (SHIP / "port.log").read_text(encoding="latin-1").splitlines()
    port = []
    for line in lines:
        if line.startswith("2026-06-01T12:01:"):
            continue
        if line.startswith("2026-06-01T12:00:20.5"):
            line = sonic_line(line, 40.0)
        if line.startswith("2026-06-01T12:02:31.5"):
            line = sonic_line(line, 18.0)
        port.append(line)
    (tmp_path / "port.log").write_text("\r\n".join(port) + "\r\n", encoding="latin-1")
    logs = [str(SHIP / "gyro.log"), str(SHIP / "nav.log"), str(tmp_path / "port.log"),
            str(SHIP / "stbd.log")]
    (tmp_path / "ship.toml").write_text(LIMITS)
    return logs


def run(windspeed, args):
    done = subprocess.run([windspeed, *args], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return pd.read_csv(io.StringIO(done.stdout), keep_default_na=False, na_values=[""],
                       dtype={"flag": "string", "sensor": "string"})


def check_cf(path):
    """The CF rules the file uses: each standard name with its canonical units, the flags'
    values and meanings consistent with the data, the ancillary variables and coordinates
    there, the trajectory feature type as an indexed ragged array."""
    f = netCDF4.Dataset(path)
    try:
        assert f.data_model == "NETCDF3_64BIT_OFFSET"
        assert f.Conventions == "CF-1.8" and f.featureType == "trajectory"
        ids = [v for v in f.variables.values() if getattr(v, "cf_role", None) == "trajectory_id"]
        assert len(ids) == 1 and ids[0].dimensions[0] == "trajectory"
        index = f.variables["trajectory_index"]
        assert index.instance_dimension == "trajectory" and index.dimensions == ("obs",)
        assert f.dimensions["obs"].isunlimited()
        used = set(np.unique(index[:]))
        assert used == set(range(f.dimensions["trajectory"].size))
        for name, v in f.variables.items():
            attrs = v.ncattrs()
            if "standard_name" in attrs:
                base, _, modifier = v.standard_name.partition(" ")
                if base == "time":
                    assert v.units == "seconds since 1970-01-01 00:00:00", name
                elif modifier == "number_of_observations":
                    assert v.units == "1", name
                elif base in UNITLESS:
                    assert "units" not in attrs, name
                else:
                    assert modifier in ("", "standard_error"), name
                    assert v.units == CANONICAL[base], (name, v.units)
            if "flag_values" in attrs:
                values, meanings = list(v.flag_values), v.flag_meanings.split(" ")
                assert len(values) == len(meanings) and len(set(values)) == len(values), name
                v.set_auto_mask(False)
                seen = set(np.unique(v[:])) - {getattr(v, "_FillValue", None)}
                assert seen and seen <= set(values), (name, seen)
            for ancillary in getattr(v, "ancillary_variables", "").split():
                assert ancillary in f.variables, (name, ancillary)
                assert f.variables[ancillary].dimensions == v.dimensions, (name, ancillary)
            for coordinate in getattr(v, "coordinates", "").split():
                assert coordinate in f.variables, (name, coordinate)
            if v.dimensions == ("obs",) and name not in ("time", "lat", "lon", "trajectory_index"):
                at_10m = {"height"} if name.endswith("_10m") else set()
                coordinates = {"time", "lat", "lon"} if "lat" in f.variables else {"time"}
                assert set(v.coordinates.split()) == coordinates | at_10m, name
    finally:
        f.close()


def check_equals_table(path, table, metres, sensors=None):
    """The file, read back with xarray's CF decoding, is the CSV table row by row."""
    ds = xr.open_dataset(path)
    assert ds.sizes["obs"] == len(table)
    names = [str(n) for n in ds["trajectory"].values]
    if sensors is not None:
        assert names == sensors
    rows = [names[i] for i in ds["trajectory_index"].values]
    if "sensor" in table:
        assert rows == list(table["sensor"])
    times = pd.to_datetime(ds["time"].values).tz_localize("UTC")
    assert list(times) == list(pd.to_datetime(table["window_start"], utc=True))
    compared = 0
    for column, name, _, units, _ in qw.netcdf._VARIABLES + [("lat", "lat", 0, "", 0),
                                                            ("lon", "lon", 0, "", 0)]:
        if column not in table:
            assert name not in ds, name
            continue
        ours = ds[name].values.astype(float) / (metres if units == "speed" else 1.0)
        theirs = pd.to_numeric(table[column], errors="coerce").to_numpy(float)
        assert np.array_equal(np.isnan(ours), np.isnan(theirs)), column
        decimals = 6 if column in ("lat", "lon") else (0 if units == "1" else None)
        if decimals is None:
            # The table's decimals: 1 for angles, 2 for speeds (the defaults).
            decimals = 2 if units == "speed" else 1
        both = ~np.isnan(ours)
        assert np.max(np.abs(ours[both] - theirs[both]), initial=0) <= 0.5 * 10.0 ** -decimals + 1e-9, column
        compared += 1
    assert compared >= 10
    if "qc" in table:
        assert list(ds["wind_qc"].values) == list(table["qc"])
        letters = ["" if np.isnan(c) else chr(int(c)) for c in ds["wind_flag"].values]
        assert letters == list(table["flag"].fillna(""))
    ds.close()


def test_the_nmea_tables_file_passes_the_cf_rules_and_is_the_table(windspeed, tmp_path):
    logs = planted_logs(tmp_path)
    path = tmp_path / "ship.nc"
    common = ["--nmea", *logs, "--average", "60", "--quality", "--unit", "kn",
              "--calibration", str(tmp_path / "ship.toml")]
    table = run(windspeed, common + ["--netcdf", str(path)])
    # The planted faults are in the table: a minute without readings (counts 0, qc 9, no
    # letter), readings rejected on both anemometers, minutes flagged.
    empty = table[(table["count"] == 0)]
    assert list(empty["sensor"]) == ["PORT"] and list(empty["qc"]) == [9]
    assert empty["flag"].isna().all() and empty["ground_dir"].isna().all()
    assert (table.groupby("sensor")["rejected"].sum() > 0).all()
    assert set(table["qc"]) == {3, 9} and set(table["flag"].dropna()) == {"B", "K"}
    check_cf(path)
    check_equals_table(path, table, KNOT, sensors=["PORT", "STBD"])
    # The same run with every decimal: the file's values are the means, not the rounded text.
    precise = run(windspeed, common + ["--decimals", "9", "--netcdf", str(tmp_path / "precise.nc")])
    ds = xr.open_dataset(path)
    np.testing.assert_allclose(ds["wind_speed"].values / KNOT, precise["ground_speed"], rtol=0, atol=5e-10)
    np.testing.assert_allclose(ds["wind_dir"].values, precise["ground_dir"], rtol=0, atol=5e-10)
    np.testing.assert_allclose(ds["wind_speed_10m"].values / KNOT, precise["ground_speed_10m"],
                               rtol=0, atol=5e-10)
    assert float(ds["height"]) == 10.0 and ds["height"].attrs["positive"] == "up"
    assert ds.attrs["calibration"] == LIMITS
    assert ds.attrs["instrument_heights"] == "PORT: 20 m; STBD: 20 m"
    assert ds.attrs["software_version"] == qw.__version__
    ds.close()
    # The same names, standard names, units and flags as the Python package's file of the
    # same table (its layout is (trajectory, obs); the command's streams rows: obs).
    python = qw.netcdf.dataset(table, unit="kn", calibration=LIMITS)
    theirs = xr.open_dataset(path)
    skip = {"trajectory", "trajectory_index"}
    assert set(python.variables) - skip == set(theirs.variables) - skip
    for name in set(python.variables) - skip:
        for attr in ("standard_name", "units", "long_name", "flag_meanings", "ancillary_variables",
                     "positive", "axis"):
            assert python[name].attrs.get(attr) == theirs[name].attrs.get(attr), (name, attr)
        if "flag_values" in python[name].attrs:
            assert list(python[name].attrs["flag_values"]) == list(theirs[name].attrs["flag_values"])
        assert python[name].encoding.get("coordinates") == theirs[name].encoding.get("coordinates"), name
    for attr in ("Conventions", "featureType", "title", "software_version", "instrument_heights",
                 "calibration", "quality_letters"):
        assert python.attrs[attr] == theirs.attrs[attr], attr
    theirs.close()
    header = subprocess.run(["ncdump", "-h", str(path)], capture_output=True, check=True,
                            text=True).stdout
    for said in ("obs = UNLIMITED ; // (6 currently)", "trajectory = 2 ;",
                 ':featureType = "trajectory" ;', 'trajectory:cf_role = "trajectory_id" ;',
                 'trajectory_index:instance_dimension = "trajectory" ;',
                 'wind_dir:standard_name = "wind_from_direction" ;', 'wind_speed:units = "m s-1" ;',
                 'wind_speed:ancillary_variables = "wind_qc wind_flag wind_speed_error wind_count" ;',
                 'wind_speed_error:standard_name = "wind_speed standard_error" ;',
                 'heading:standard_name = "platform_orientation" ;',
                 'wind_qc:flag_values = 1b, 2b, 3b, 4b, 9b ;'):
        assert said in header, said
    kind = subprocess.run(["ncdump", "-k", str(path)], capture_output=True, check=True, text=True)
    assert kind.stdout.strip() == "64-bit offset"


def test_the_column_tables_file_is_the_table(windspeed, tmp_path):
    path = tmp_path / "research.nc"
    table = run(windspeed, ["--csv", str(FIXTURES / "research.csv"), "--heading", "heading_gyro",
                            "--course", "course_og", "--sog", "speed_og_kn", "--wind-angle",
                            "wind_rel_dir", "--wind-speed", "wind_speed_ms", "--wind-unit", "kn",
                            "--time", "time_utc", "--lat", "latitude", "--lon", "longitude",
                            "--average", "120", "--netcdf", str(path)])
    assert len(table) == 3
    check_cf(path)
    check_equals_table(path, table, KNOT, sensors=["anemometer"])
    header = subprocess.run(["ncdump", "-h", str(path)], capture_output=True, check=True,
                            text=True).stdout
    assert "wind_qc" not in header and ':instrument_heights = "not given" ;' in header


def test_a_file_that_cannot_be_written_is_said_and_the_run_fails(windspeed, tmp_path):
    logs = planted_logs(tmp_path)
    args = ["--nmea", *logs, "--average", "60", "--quality"]
    targets = [(tmp_path, "a directory")]
    if os.path.exists("/dev/full"):
        targets.append(("/dev/full", "No space left on device"))
    for target, why in targets:
        done = subprocess.run([windspeed, *args, "--netcdf", str(target)], capture_output=True,
                              text=True)
        assert done.returncode == 2, target
        assert str(target) in done.stderr and why in done.stderr, done.stderr
    # A run that fails (a log that cannot be read) leaves no file, not even one from before.
    path = tmp_path / "old.nc"
    path.write_bytes(b"CDF\x02 an older file")
    done = subprocess.run([windspeed, "--nmea", logs[0], str(tmp_path / "missing.log"),
                           "--average", "60", "--quality", "--netcdf", str(path)],
                          capture_output=True, text=True)
    assert done.returncode == 2
    assert f"{path}: not written" in done.stderr
    assert not path.exists()
    # Times of day without a date: the table is written, the file cannot be (its times
    # need a date), said.
    clock = tmp_path / "clock.csv"
    clock.write_text("time,heading,sog,cog,awa,aws\n12:00:00,45,5,45,30,10\n"
                     "12:00:30,45,5,45,31,10\n12:01:10,45,5,45,32,11\n")
    undated = subprocess.run([windspeed, "--csv", str(clock), "--heading", "heading", "--course",
                              "cog", "--sog", "sog", "--wind-angle", "awa", "--wind-speed", "aws",
                              "--time", "time", "--average", "60", "--netcdf",
                              str(tmp_path / "clock.nc")], capture_output=True, text=True)
    assert undated.returncode == 2 and undated.stdout.count("\n") == 3
    assert "clock.nc: not written: the log's times have no date" in undated.stderr
    assert not (tmp_path / "clock.nc").exists()
