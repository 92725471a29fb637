"""The minute table as a CF-netCDF trajectory file and a Zarr store: the CF rules the file
uses, checked here (no CF checker is packaged): each standard name with the canonical units
of the CF standard name table, the flags' values and meanings consistent with the data, the
ancillary variables and coordinates there, the trajectory feature type; read back by xarray's
CF decoding it equals the table, and ncdump reads its header."""
import io
import pathlib
import shutil
import subprocess

import netCDF4
import numpy as np
import pandas as pd
import pytest
import xarray as xr

import quelvarwind as qw

SHIP = pathlib.Path(__file__).resolve().parents[1] / "windspeed" / "fixtures" / "ship"
LOGS = [str(SHIP / name) for name in ("gyro.log", "nav.log", "port.log", "stbd.log")]
# The canonical units of the standard names the file uses, from the CF standard name table
# (a modifier's: standard_error in the name's own units, number_of_observations in 1).
CANONICAL = {"wind_from_direction": "degree", "wind_speed": "m s-1", "platform_course": "degree",
             "platform_orientation": "degree", "platform_speed_wrt_ground": "m s-1",
             "platform_speed_wrt_sea_water": "m s-1", "latitude": "degrees_north",
             "longitude": "degrees_east", "height": "m"}
UNITLESS = {"quality_flag"}


def table(windspeed, unit="m/s", extra=()):
    run = subprocess.run([windspeed, "--nmea", *LOGS, "--average", "60", "--unit", unit,
                          "--quality", *extra], capture_output=True, check=True, text=True)
    return pd.read_csv(io.StringIO(run.stdout), keep_default_na=False, na_values=[""])


def check_cf(path):
    """The CF rules the file uses."""
    f = netCDF4.Dataset(path)
    try:
        assert f.Conventions == "CF-1.8" and f.featureType == "trajectory"
        ids = [v for v in f.variables.values() if getattr(v, "cf_role", None) == "trajectory_id"]
        assert len(ids) == 1 and ids[0].dimensions == ("trajectory",)
        for name, v in f.variables.items():
            attrs = v.ncattrs()
            if "standard_name" in attrs:
                base, _, modifier = v.standard_name.partition(" ")
                if base == "time":
                    assert " since " in v.units, name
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
                data = np.ma.filled(v[:], fill_value=getattr(v, "_FillValue", -128))
                seen = set(np.unique(data)) - {getattr(v, "_FillValue", None)}
                assert seen <= set(values), (name, seen)
            for ancillary in getattr(v, "ancillary_variables", "").split():
                assert ancillary in f.variables, (name, ancillary)
            for coordinate in getattr(v, "coordinates", "").split():
                assert coordinate in f.variables, (name, coordinate)
            if v.dimensions == ("trajectory", "obs") and name not in ("time", "lat", "lon"):
                # The winds at 10 m say their height by a scalar coordinate.
                at_10m = {"height"} if name.endswith("_10m") else set()
                assert set(v.coordinates.split()) == {"time", "lat", "lon"} | at_10m, name
            if name == "height":
                assert (v.dimensions, v.standard_name, v.units, v.positive) == ((), "height", "m", "up")
                assert float(v[:]) == 10.0
        assert f.variables["time"].standard_name == "time"
        assert "software_version" in f.ncattrs() and "instrument_heights" in f.ncattrs()
    finally:
        f.close()


def test_a_cf_trajectory_file_that_reads_back_as_the_table(windspeed, tmp_path):
    minutes = table(windspeed)
    path = tmp_path / "ship.nc"
    qw.to_netcdf(minutes, path, unit="m/s", heights={"PORT": 21.5, "STBD": 21.5},
                 calibration="[quality]\nnavigation_max_age = 2\n")
    check_cf(path)
    header = subprocess.run(["ncdump", "-h", str(path)], capture_output=True, check=True,
                            text=True).stdout
    for said in (':featureType = "trajectory" ;', 'wind_dir:standard_name = "wind_from_direction" ;',
                 'wind_speed:ancillary_variables = "wind_qc wind_flag wind_speed_error wind_count" ;',
                 'instrument_heights = "PORT: 21.5 m; STBD: 21.5 m" ;'):
        assert said in header, said
    ds = xr.open_dataset(path)
    assert list(ds["trajectory"].values) == ["PORT", "STBD"]
    for _, row in minutes.iterrows():
        at = dict(trajectory=list(ds["trajectory"].values).index(row.sensor),
                  obs=list(pd.to_datetime(ds["time"].values[0], utc=True)).index(
                      pd.Timestamp(row.window_start)))
        cell = ds.isel(at)
        for column, name in (("ground_dir", "wind_dir"), ("ground_speed", "wind_speed"),
                             ("ground_dir_sigma", "wind_dir_error"), ("heading", "heading"),
                             ("course", "course"), ("sog", "sog"), ("lat", "lat"), ("lon", "lon"),
                             ("ground_count", "wind_count"), ("rejected", "rejected")):
            assert float(cell[name]) == pytest.approx(float(row[column]), abs=0), (row.sensor, column)
        assert int(cell["wind_qc"]) == row.qc
        assert chr(int(cell["wind_flag"])) == row.flag
    assert pd.Timestamp(ds["time"].values[1, 2]).tz_localize("UTC") == pd.Timestamp("2026-06-01T12:02:00Z")


def test_the_wind_at_10_m_its_height_the_calibration_and_the_version(windspeed, tmp_path):
    calibration = "[wind]\nheight = 20\n[quality]\nspeed_max = 50\n"
    (tmp_path / "ship.toml").write_text(calibration)
    minutes = table(windspeed, extra=("--calibration", str(tmp_path / "ship.toml"), "--decimals", "9"))
    path = tmp_path / "ship.nc"
    qw.to_netcdf(minutes, path, unit="m/s", calibration=calibration)
    check_cf(path)
    header = subprocess.run(["ncdump", "-h", str(path)], capture_output=True, check=True,
                            text=True).stdout
    for said in ('wind_speed_10m:standard_name = "wind_speed" ;',
                 'wind_speed_10m:coordinates = "time lat lon height" ;',
                 'wind_speed:coordinates = "time lat lon" ;', 'height:positive = "up" ;',
                 'instrument_heights = "PORT: 20 m; STBD: 20 m" ;',
                 f':software_version = "{qw.__version__}" ;'):
        assert said in header, said
    ds = xr.open_dataset(path)
    assert float(ds["height"]) == 10.0 and "height" in ds["wind_speed_10m"].coords
    # (xarray gives a scalar coordinate to every variable; the file's own coordinates
    # attributes, above, say which variables it is of.)
    assert ds.attrs["calibration"] == calibration
    # The logarithmic profile over the open sea (z0 = 0.0002 m) from 20 m to 10 m, worked
    # out here: the mean speed times one factor.
    factor = np.log(10 / 0.0002) / np.log(20 / 0.0002)
    ordered = minutes.sort_values(["sensor", "window_start"])
    np.testing.assert_allclose(ds["wind_speed_10m"].values.ravel(), ordered.ground_speed * factor,
                               rtol=0, atol=2e-9)
    np.testing.assert_allclose(ds["wind_speed_10m"].values.ravel(), ordered.ground_speed_10m,
                               rtol=0, atol=0)
    # Without a height: no variable at 10 m and no height coordinate.
    plain = qw.netcdf.dataset(table(windspeed), unit="m/s")
    assert "wind_speed_10m" not in plain and "height" not in plain.coords


def test_the_table_and_its_units_file_read_without_glue(windspeed, tmp_path):
    run = subprocess.run([windspeed, "--nmea", *LOGS, "--average", "60", "--unit", "kn",
                          "--quality", "--units", str(tmp_path / "units.csv")],
                         capture_output=True, check=True)
    (tmp_path / "table.csv").write_bytes(run.stdout)
    minutes = qw.read_table(tmp_path / "table.csv", units=tmp_path / "units.csv")
    assert minutes.attrs["unit"] == "kn"
    qw.to_netcdf(minutes, tmp_path / "ship.nc")  # the unit from the units file
    ds = xr.open_dataset(tmp_path / "ship.nc")
    knots = minutes.sort_values(["sensor", "window_start"]).ground_speed.to_numpy()
    np.testing.assert_allclose(ds["wind_speed"].values.ravel(), knots * 1852 / 3600, rtol=1e-15)
    assert [chr(int(c)) for c in ds["wind_flag"].values.ravel()] == ["Z", "P", "Z"] * 2


def test_speeds_go_out_in_metres_per_second_and_the_unit_must_be_said(windspeed, tmp_path):
    knots = table(windspeed, unit="kn", extra=("--decimals", "8"))
    ds = qw.netcdf.dataset(knots, unit="kn")
    metres = table(windspeed, extra=("--decimals", "8"))
    for name, column in (("wind_speed", "ground_speed"), ("sog", "sog"), ("wind_speed_error", "ground_speed_sigma")):
        np.testing.assert_allclose(ds[name].values.ravel(order="C"),
                                   metres.sort_values(["sensor", "window_start"])[column], atol=1e-7)
    with pytest.raises(ValueError, match="the table's speed unit"):
        qw.to_netcdf(knots, tmp_path / "x.nc")


def test_an_empty_minute_is_missing_and_a_zarr_store_grows_by_time(windspeed, tmp_path):
    minutes = table(windspeed)
    # A minute without readings: counts 0, qc 9, no letter.
    row = {c: np.nan for c in minutes.columns}
    row.update({c: 0 for c in minutes.columns if c == "count" or c.endswith("count")
                or c.startswith("rejected")})
    row.update(window_start="2026-06-01T12:03:00Z", qc=9)
    later = pd.DataFrame([dict(row, sensor="PORT"), dict(row, sensor="STBD")])
    store = tmp_path / "fleet.zarr"
    qw.to_zarr(minutes, store, unit="m/s")
    qw.to_zarr(later, store, unit="m/s")
    grown = xr.open_zarr(store)
    assert grown.sizes["obs"] == 4
    assert list(grown["wind_qc"].values[:, 3]) == [9, 9]
    assert np.isnan(grown["wind_dir"].values[:, 3]).all()
    np.testing.assert_array_equal(grown["wind_dir"].values[:, :3],
                                  qw.netcdf.dataset(minutes, unit="m/s")["wind_dir"].values)
    with pytest.raises(ValueError, match="not after the store's last minute"):
        qw.to_zarr(minutes, store, unit="m/s")
    shutil.rmtree(store)
