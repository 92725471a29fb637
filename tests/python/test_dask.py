"""A fleet's logs on dask: a partition per log, the same rows as the pandas readers, and
the same work on a two-worker distributed cluster on this machine."""
import pathlib
import re
import shutil

import numpy as np
import pytest

pd = pytest.importorskip("pandas")
dd = pytest.importorskip("dask.dataframe")

import quelvarwind as qw  # noqa: E402
import quelvarwind.dask as qwd  # noqa: E402

FIXTURES = pathlib.Path(__file__).resolve().parents[1] / "windspeed" / "fixtures"
SHIP = [FIXTURES / "ship" / name for name in ("gyro.log", "nav.log", "port.log", "stbd.log")]


def pandas_form(items, **options):
    """What reading each log with the pandas form and concatenating gives, with the name
    of each log and the columns every partition carries."""
    frames = []
    for item in items:
        frame = qw.read_nmea(item, **options)
        source = " + ".join(map(str, item)) if isinstance(item, list) else str(item)
        frame.insert(0, "source", pd.Series(source, index=frame.index, dtype="string"))
        if "log" in frame:
            frame["log"] = frame["log"].astype("string")
        frames.append(frame)
    return pd.concat(frames)


def test_nmea_partitions_are_the_pandas_readers_rows_bit_for_bit():
    items = [SHIP, FIXTURES / "stamped.nmea", FIXTURES / "tagged.nmea"]
    lazy = qwd.read_nmea(items, damping=2, unit="m/s")
    assert lazy.npartitions == 3
    got = lazy.compute()
    want = pandas_form(items, damping=2, unit="m/s")
    assert list(lazy.columns) == list(got.columns)
    assert {"lat", "lon", "sensor", "source", "log"} <= set(got.columns)
    want = want.reindex(columns=got.columns)
    want["sensor"] = want["sensor"].astype("string")
    want["log"] = want["log"].astype("string")
    pd.testing.assert_frame_equal(got, want, check_exact=True)
    assert (got.dtypes == lazy.dtypes).all()


def test_a_glob_of_csv_logs_one_partition_each(tmp_path):
    for n in range(3):
        shutil.copy(FIXTURES / "research.csv", tmp_path / f"ship{n}.csv")
    options = dict(heading="heading_gyro", course="course_og", sog="speed_og_kn",
                   wind_angle="wind_rel_dir", wind_speed="wind_speed_ms", wind_unit="m/s")
    lazy = qwd.read_csv(str(tmp_path / "ship*.csv"), **options)
    assert lazy.npartitions == 3
    got = lazy.compute()
    assert list(got.source.unique()) == [str(tmp_path / f"ship{n}.csv") for n in range(3)]
    one = qw.read_csv(FIXTURES / "research.csv", **options)
    for n in range(3):
        part = got[got.source == str(tmp_path / f"ship{n}.csv")].drop(columns="source")
        pd.testing.assert_frame_equal(part, one, check_exact=True)
    with pytest.raises(ValueError, match="no logs match"):
        qwd.read_csv(str(tmp_path / "none*.csv"), **options)


def minute_table(frame):
    """Each ship's and sensor's minute means of the wind over the ground."""
    rows = []
    winds = frame.dropna(subset=["ground_speed"])
    for (source, sensor, minute), g in winds.groupby(
            [winds["source"], winds["sensor"].fillna(""), winds.index.floor("1min")]):
        m = qw.mean_wind(g.ground_dir, g.ground_speed)
        rows.append((source, sensor, minute, m.count, m.direction, m.speed))
    return pd.DataFrame(rows, columns=["source", "sensor", "minute", "count", "dir", "speed"])


# Debian's tornado is newer than its distributed: a warning of theirs, not of ours.
@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_a_per_ship_minute_table_on_a_distributed_cluster(tmp_path):
    distributed = pytest.importorskip("distributed")
    # Three ships: the research ship's files under three names.
    fleet = []
    for ship in ("alpha", "bravo", "charlie"):
        folder = tmp_path / ship
        folder.mkdir()
        for path in SHIP:
            shutil.copy(path, folder / path.name)
        fleet.append([folder / path.name for path in SHIP])
    lazy = qwd.read_nmea(fleet, unit="m/s")
    meta = pd.DataFrame({"source": pd.Series(dtype="string"), "sensor": pd.Series(dtype="object"),
                         "minute": pd.Series(dtype="datetime64[ns, UTC]"),
                         "count": pd.Series(dtype="int64"), "dir": pd.Series(dtype="float64"),
                         "speed": pd.Series(dtype="float64")})
    table = lazy.map_partitions(minute_table, meta=meta)
    # Every server on the loopback: the scheduler's and the workers' HTTP servers too
    # (dashboard_address=None would put them on every interface).
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, host="127.0.0.1",
                                  dashboard_address="127.0.0.1:0",
                                  worker_dashboard_address="127.0.0.1:0",
                                  processes=True) as cluster, \
            distributed.Client(cluster, timeout=60) as client:
        assert len(client.scheduler_info(n_workers=-1)["workers"]) == 2
        got = client.compute(table).result(timeout=120)
    want = minute_table(pandas_form(fleet, unit="m/s"))
    got = got.reset_index(drop=True)
    assert len(got) == 3 * 2 * 3  # ships, sensors, minutes
    pd.testing.assert_frame_equal(got, want, check_exact=True)
    np.testing.assert_allclose(got.speed, np.tile(want.speed[:6], 3), rtol=0)


def test_the_fleet_minute_table_is_the_pandas_recipes_whatever_the_batches():
    """The table reduced on the workers, a log's minutes as arrays, against each log grouped
    with pandas: every log kept (one without an anemometer's name too), in the fleet's order,
    each minute's mean bit for bit, however the logs are batched into tasks."""
    fleet = [SHIP, FIXTURES / "passage.nmea", FIXTURES / "race.nmea", SHIP[:3]]
    def one(log):
        frame = pandas_form([log], unit="m/s", damping=2)
        return minute_table(frame.assign(sensor=frame.get("sensor", pd.NA)))

    want = pd.concat([one(log) for log in fleet], ignore_index=True)
    want["source"] = want["source"].astype("string")
    want["sensor"] = want["sensor"].replace("", pd.NA).astype("string")
    want = want.rename(columns={"dir": "ground_dir", "speed": "ground_speed"})
    assert want.source.nunique() == 4 and want.sensor.isna().any()
    for tasks in (1, 3, 4, 0):
        got = qwd.minute_table(fleet, unit="m/s", damping=2, tasks=tasks)
        assert list(got.columns) == ["source", "sensor", "minute", "ground_dir",
                                     "ground_speed", "count"]
        pd.testing.assert_frame_equal(got, want[got.columns], check_exact=True)
    # A partition's table is the same reduction.
    parts = qwd.read_nmea(fleet, unit="m/s", damping=2).map_partitions(
        qwd.minute_means, meta=got.iloc[:0]).compute().reset_index(drop=True)
    pd.testing.assert_frame_equal(parts, got, check_exact=True)
    with pytest.raises(TypeError, match="minute_table: .*arguments of quelvarwind.read_nmea"):
        qwd.minute_table(fleet, units="m/s")
    with pytest.raises(ValueError, match="sailing.nmea has no times, so no minutes"):
        qwd.minute_table([FIXTURES / "sailing.nmea"])


def test_the_minute_table_leaves_flagged_readings_out_of_its_means_and_counts_them():
    """With quality=True a reading flagged suspect or failed (here over a gross range of 7 m/s)
    is out of its minute's mean and counted; a minute of flagged readings only is written
    with count 0 and NaN, not left out."""
    options = dict(unit="m/s", quality=True, calibration={"quality": {"speed_max": 7.0}})
    log = FIXTURES / "passage.nmea"
    frame = qw.read_nmea(log, **options).dropna(subset=["ground_speed"])
    minute = frame.index.floor("1min")
    bad = frame.qc.isin([3, 4])
    rows = []
    for key, g in frame.groupby(minute):
        good = g[~g.qc.isin([3, 4])]
        m = qw.mean_wind(good.ground_dir, good.ground_speed)
        rows.append((key, m.direction, m.speed, m.count, int(g.qc.isin([3, 4]).sum())))
    want = pd.DataFrame(rows, columns=["minute", "ground_dir", "ground_speed", "count",
                                       "flagged"])
    got = qwd.minute_table([log], **options)
    pd.testing.assert_frame_equal(got.drop(columns=["source", "sensor"]), want,
                                  check_exact=True)
    assert got.flagged.sum() == bad.sum() > 0 and (got["count"] + got.flagged == 60).all()
    assert ((got["count"] == 0) & got.ground_speed.isna()).any()  # a minute all flagged
    assert "flagged" not in qwd.minute_table([log], unit="m/s").columns


@pytest.mark.parametrize("ship,said", [
    ("empty", r"empty is a folder without \*\.log files"),
    ("nowhere.log", "No such file or directory: '.*nowhere.log'"),
    (str(FIXTURES / "sailing.nmea"), "sailing.nmea has no times, so no minutes"),
])
def test_the_script_says_why_it_has_no_table(ship, said, tmp_path, capsys, monkeypatch):
    (tmp_path / "empty").mkdir()
    monkeypatch.chdir(tmp_path)
    assert qwd._main([str(FIXTURES / "passage.nmea"), ship]) == 2
    out, err = capsys.readouterr()
    assert out == "" and re.search(said, err), err
