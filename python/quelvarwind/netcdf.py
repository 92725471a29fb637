"""The minute table as oceanographers load it: a CF-netCDF trajectory file, or a Zarr store a
fleet's archive grows by time.

The table is the command's (``windspeed --nmea ... --average 60 --quality``, read with
``pandas.read_csv``): a row per minute and anemometer. In the file each anemometer is a
trajectory (``trajectory``, its name, with ``cf_role = "trajectory_id"``) and each minute an
observation along it (CF's multidimensional array representation of trajectories:
variables on ``(trajectory, obs)``, ``time``, ``lat`` and ``lon`` their coordinates). The
wind over the ground is ``wind_from_direction`` and ``wind_speed``, the ship's heading,
course and speed ``platform_orientation``, ``platform_course`` and
``platform_speed_wrt_ground``, each in the standard name's canonical units; the flags and
standard errors are their ancillary variables. Speeds go out in m/s whatever the table's
unit.
"""
import pathlib
from typing import Mapping, Optional

import numpy as np

from . import _UNITS  # the library's speed units: metres per second in one


def _table(name):
    """One of the tables the command's --netcdf reads too (tab-separated, '#' lines left out):
    its rows after the header, as tuples of text."""
    text = (pathlib.Path(__file__).with_name(name)).read_text(encoding="utf-8")
    rows = [line.split("\t") for line in text.splitlines() if line and not line.startswith("#")]
    return [tuple(row) for row in rows[1:]]


# The table's columns as the file's variables: column, name, standard name (None: none
# applies), units ("speed": the table's speed unit, converted to m/s), long name.
_VARIABLES = [(c, n, s or None, u, long) for c, n, s, u, long in _table("cf_variables.tsv")]
# The research-vessel letters, as the flag variable's values (their character codes), and
# the real-time codes.
LETTER_MEANINGS = {v: m for scheme, v, m in _table("cf_flags.tsv") if scheme == "letter"}
QC_MEANINGS = {int(v): m for scheme, v, m in _table("cf_flags.tsv") if scheme == "qc"}
# The variables of the winds at 10 m, with a scalar height coordinate saying so.
_AT_10M = ("wind_speed_10m", "water_wind_speed_10m")


def read_table(path_or_buffer, units=None):
    """The command's minute table as a pandas DataFrame (empty fields as missing, the flag
    letters as text), with ``attrs["unit"]`` the speeds' unit from the ``--units`` file
    beside it where ``units`` names one."""
    import pandas as pd
    table = pd.read_csv(path_or_buffer, keep_default_na=False, na_values=[""],
                        dtype={"flag": "string", "sensor": "string"})
    if units is not None:
        unit_of = dict(pd.read_csv(units, keep_default_na=False).itertuples(index=False, name=None))
        speed = unit_of.get("ground_speed", unit_of.get("true_speed"))
        if speed not in _UNITS:
            raise ValueError(f"quelvarwind.read_table: {units} gives no speed unit of the table")
        table.attrs["unit"] = speed
    return table


def dataset(table, unit: Optional[str] = None, heights: Optional[Mapping[str, float]] = None,
            calibration: Optional[str] = None, attributes: Optional[Mapping[str, str]] = None):
    """The minute table (a pandas DataFrame of the command's columns) as an xarray Dataset
    laid out as ``to_netcdf`` writes it. ``unit``: the table's speed unit (kn, m/s, km/h,
    mph; ``table.attrs["unit"]`` where not given: the table itself does not say it).
    ``heights``: each anemometer's height above the sea, metres. ``calibration``: the
    calibration file's text, as applied. ``attributes``: more global attributes."""
    import pandas as pd
    import xarray as xr

    import quelvarwind
    unit = unit if unit is not None else table.attrs.get("unit")
    if unit not in _UNITS:
        raise ValueError(f"quelvarwind.to_netcdf: the table's speed unit, one of "
                         f"{', '.join(_UNITS)} (unit=...), not {unit!r}")
    metres = _UNITS[unit]
    times = pd.to_datetime(table["window_start"], utc=True)
    sensors = list(dict.fromkeys(table["sensor"].fillna("").astype(str)))
    minutes = sorted(set(times))
    at_minute = {t: i for i, t in enumerate(minutes)}
    at_sensor = {s: i for i, s in enumerate(sensors)}
    shape = (len(sensors), len(minutes))
    rows = [at_sensor[s] for s in table["sensor"].fillna("").astype(str)]
    cols = [at_minute[t] for t in times]

    def grid(values, fill=np.nan, dtype=np.float64):
        out = np.full(shape, fill, dtype=dtype)
        out[rows, cols] = values
        return out

    variables = {}
    fills = {"wind_flag": np.int8(0)}
    for column, name, standard, units, long_name in _VARIABLES:
        if column not in table:
            continue
        values = pd.to_numeric(table[column], errors="coerce").to_numpy(np.float64)
        if units == "speed":
            values = values * metres
            units = "m s-1"
        attrs = {"long_name": long_name, "units": units}
        if standard is not None:
            attrs["standard_name"] = standard
        if units == "1":  # counts: -1 where a sensor has no row for the minute
            data = grid(np.nan_to_num(values, nan=-1), fill=-1, dtype=np.int32)
            fills[name] = np.int32(-1)
        else:
            data = grid(values)
        variables[name] = (("trajectory", "obs"), data, attrs)
    ancillary = []
    if "qc" in table:
        qc = pd.to_numeric(table["qc"], errors="coerce").fillna(9).to_numpy(np.int8)
        variables["wind_qc"] = (("trajectory", "obs"), grid(qc, fill=9, dtype=np.int8), {
            "long_name": "real-time quality code of the wind in the minute",
            "standard_name": "quality_flag",
            "flag_values": np.array(list(QC_MEANINGS), dtype=np.int8),
            "flag_meanings": " ".join(QC_MEANINGS.values())})
        ancillary.append("wind_qc")
    if "flag" in table:
        letters = table["flag"].astype("string").fillna("").astype(str)
        codes = np.array([ord(x) if x else 0 for x in letters], dtype=np.int8)
        variables["wind_flag"] = (("trajectory", "obs"), grid(codes, fill=0, dtype=np.int8), {
            "long_name": "research-vessel quality letter of the wind in the minute, as its "
                         "character code (0: a minute without readings)",
            "standard_name": "quality_flag",
            "flag_values": np.array([ord(x) for x in LETTER_MEANINGS], dtype=np.int8),
            "flag_meanings": " ".join(LETTER_MEANINGS.values())})
        ancillary.append("wind_flag")
    for name, errors in (("wind_dir", "wind_dir_error"), ("wind_speed", "wind_speed_error")):
        if name in variables:
            extra = [errors] if errors in variables else []
            variables[name][2]["ancillary_variables"] = " ".join(ancillary + extra + ["wind_count"])
    for name in ("lat", "lon"):
        if name in table:
            variables[name] = (("trajectory", "obs"),
                               grid(pd.to_numeric(table[name], errors="coerce").to_numpy(np.float64)),
                               {"standard_name": "latitude" if name == "lat" else "longitude",
                                "units": "degrees_north" if name == "lat" else "degrees_east",
                                "long_name": "last position of the ship in the minute"})
    # Every minute's start for each trajectory (a minute a sensor has no row for is still on
    # the ship's clock: the same for all).
    start = np.array([t.tz_convert(None).to_datetime64() for t in minutes], dtype="datetime64[ns]")
    variables["time"] = (("trajectory", "obs"), np.broadcast_to(start, shape).copy(),
                         {"standard_name": "time", "long_name": "start of the minute",
                          "axis": "T"})
    variables["trajectory"] = (("trajectory",), np.array(sensors, dtype=object),
                               {"cf_role": "trajectory_id", "long_name": "anemometer"})
    at_10m = [name for name in _AT_10M if name in variables]
    data_vars = {k: (d, v, {a: b for a, b in at.items() if a != "coordinates"})
                 for k, (d, v, at) in variables.items() if k != "trajectory"}
    ds = xr.Dataset(data_vars, coords={"trajectory": variables["trajectory"][1]})
    ds["trajectory"].attrs.update(variables["trajectory"][2])
    if at_10m:
        ds["height"] = ((), 10.0, {"standard_name": "height", "units": "m", "positive": "up",
                                   "axis": "Z", "long_name": "height above the sea surface of "
                                   "the winds at 10 m"})
    ds = ds.set_coords([c for c in ("time", "lat", "lon", "height") if c in ds])
    ds["time"].encoding.update({"units": "seconds since 1970-01-01 00:00:00", "calendar": "standard",
                                "dtype": "float64", "_FillValue": None})
    for name in ds.data_vars:
        ds[name].encoding["coordinates"] = (("time lat lon" if "lat" in ds else "time") +
                                            (" height" if name in at_10m else ""))
        if name in fills:
            ds[name].encoding["_FillValue"] = fills[name]
    if heights is None and calibration is not None:
        heights = _calibration_height(calibration, sensors)
    ds.attrs.update({
        "Conventions": "CF-1.8",
        "featureType": "trajectory",
        "title": "True wind by minute and anemometer",
        "source": f"windspeed and quelvarwind {quelvarwind.__version__}",
        "software_version": quelvarwind.__version__,
        "instrument_heights": "; ".join(f"{k}: {v:g} m" for k, v in (heights or {}).items())
                              or "not given",
        "calibration": calibration if calibration is not None else "none given",
        "quality_letters": "research-vessel letters: " + ", ".join(
            f"{k} {v}" for k, v in LETTER_MEANINGS.items()),
    })
    ds.attrs.update(dict(attributes or {}))
    return ds


def _calibration_height(calibration: str, sensors):
    """Each anemometer's height from the calibration's text ([wind] height, the height the
    command takes for every anemometer); None where the text gives none."""
    import tomllib
    try:
        sections = tomllib.loads(calibration)
    except tomllib.TOMLDecodeError:
        return None
    common = sections.get("wind", {}).get("height")
    if not isinstance(common, (int, float)) or isinstance(common, bool) or common <= 0:
        return None
    return {name: float(common) for name in sensors}


def to_netcdf(table, path, unit: Optional[str] = None,
              heights: Optional[Mapping[str, float]] = None, calibration: Optional[str] = None,
              attributes: Optional[Mapping[str, str]] = None) -> None:
    """Writes the minute table to ``path`` as a CF-1.8 trajectory file (netCDF-4), as
    ``dataset`` lays it out."""
    dataset(table, unit, heights, calibration, attributes).to_netcdf(path, engine="netcdf4")


def to_zarr(table, store, unit: Optional[str] = None,
            heights: Optional[Mapping[str, float]] = None, calibration: Optional[str] = None,
            attributes: Optional[Mapping[str, str]] = None) -> None:
    """Appends the minute table to a Zarr store by time (``obs``), making the store where
    there is none; the table's anemometers must be the store's, in its order, and its
    minutes after the store's last."""
    import os

    import xarray as xr
    ds = dataset(table, unit, heights, calibration, attributes)
    if not os.path.exists(store):
        ds.to_zarr(store, mode="w")
        return
    have = xr.open_zarr(store)
    if list(have["trajectory"].values) != list(ds["trajectory"].values):
        raise ValueError(f"quelvarwind.to_zarr: the store's anemometers are "
                         f"{list(have['trajectory'].values)}, the table's "
                         f"{list(ds['trajectory'].values)}")
    last = have["time"].values.max()
    if ds["time"].values.min() <= last:
        raise ValueError(f"quelvarwind.to_zarr: the table begins at {ds['time'].values.min()}, "
                         f"not after the store's last minute {last}")
    for name in ds.variables:
        ds[name].encoding = {}
    ds.drop_vars("trajectory").to_zarr(store, append_dim="obs")
