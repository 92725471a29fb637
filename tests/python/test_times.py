"""Times as logs write them: a date and a time of day in columns of their own, a format of
strftime's fields, a log kept in local time; read_csv against pandas and Python's zoneinfo,
and against the command."""
import subprocess
from datetime import datetime, timezone
from zoneinfo import ZoneInfo

import numpy as np
import pytest

pd = pytest.importorskip("pandas")

import quelvarwind as qw  # noqa: E402
from nmea_lines import sentence  # noqa: E402

# A US-style export in Paris local time, across the spring change (02:00 to 03:00 on
# 2026-03-29): every row the same wind, so only the times differ.
LOG = ("Date,Time,HDG,BSP,AWA,AWS\n"
       "03/28/2026,11:59:59.5 PM,90,5,180,5\n"
       "03/29/2026,01:59:59.250 AM,90,5,180,5\n"
       "03/29/2026,03:00:00.0 AM,90,5,180,5\n"
       "03/29/2026,12:30:00.0 PM,90,5,180,5\n")
FORMAT = "%m/%d/%Y %I:%M:%S.%f %p"


def expected_utc():
    """What zoneinfo makes of each local time."""
    out = []
    for line in LOG.splitlines()[1:]:
        date, time = line.split(",")[:2]
        local = datetime.strptime(f"{date} {time}", FORMAT).replace(tzinfo=ZoneInfo("Europe/Paris"))
        out.append(local.astimezone(timezone.utc))
    return pd.DatetimeIndex(out).tz_convert("UTC")


@pytest.mark.parametrize("time", [("Date", "Time"), "Date,Time"])
def test_a_date_and_a_time_of_day_in_local_time(tmp_path, time):
    path = tmp_path / "local.csv"
    path.write_text(LOG)
    frame = qw.read_csv(path, time=time, time_format=FORMAT, time_zone="Europe/Paris",
                        heading="HDG", speed="BSP", wind_angle="AWA", wind_speed="AWS")
    np.testing.assert_array_equal(frame.index.asi8, expected_utc().asi8)
    assert frame.attrs["notes"] == []
    # An offset: one for the whole log.
    fixed = qw.read_csv(path, time=time, time_format=FORMAT, time_zone="+01:00",
                        heading="HDG", speed="BSP", wind_angle="AWA", wind_speed="AWS")
    local = pd.to_datetime(pd.Series(LOG.splitlines()[1:]).str.split(",").str[:2].str.join(" "),
                           format=FORMAT)
    np.testing.assert_array_equal(fixed.index.asi8,
                                  local.dt.tz_localize("+01:00").dt.tz_convert("UTC").array.asi8)


def test_times_that_do_not_match_are_said_with_their_line(tmp_path):
    path = tmp_path / "bad.csv"
    path.write_text(LOG + "13/29/2026,12:30:00.0 PM,90,5,180,5\n")
    frame = qw.read_csv(path, time=("Date", "Time"), time_format=FORMAT,
                        heading="HDG", speed="BSP", wind_angle="AWA", wind_speed="AWS")
    assert frame.attrs["notes"][0] == (f"{path}:6: columns Date and Time hold no time of the "
                                       f"form {FORMAT}: \"13/29/2026 12:30:00.0 PM\"")
    with pytest.raises(ValueError, match='time_format: "%Q" is not a field read here'):
        qw.read_csv(path, time="Date", time_format="%Q", heading="HDG", speed="BSP",
                    wind_angle="AWA", wind_speed="AWS")
    with pytest.raises(ValueError, match="no zone 'Mars/Olympus'"):
        qw.read_csv(path, time="Date", time_zone="Mars/Olympus", heading="HDG", speed="BSP",
                    wind_angle="AWA", wind_speed="AWS")
    with pytest.raises(ValueError, match="offset .* or a zone's name"):
        qw.read_csv(path, time="Date", time_zone="../../etc/passwd", heading="HDG", speed="BSP",
                    wind_angle="AWA", wind_speed="AWS")


def test_the_command_reads_the_same_times(tmp_path, windspeed):
    path = tmp_path / "local.csv"
    path.write_text(LOG)
    run = subprocess.run([windspeed, "--csv", str(path), "--time", "Date,Time", "--time-format",
                          FORMAT, "--time-zone", "Europe/Paris", "--heading", "HDG", "--speed",
                          "BSP", "--wind-angle", "AWA", "--wind-speed", "AWS", "--average", "1"],
                         capture_output=True, text=True, check=True)
    starts = [line.split(",")[0] for line in run.stdout.splitlines()[1:]]
    want = [t.floor("1s").strftime("%Y-%m-%dT%H:%M:%SZ") for t in expected_utc()]
    assert starts == want


def test_damping_gap_and_clock_jump_are_set_apart_from_max_age(tmp_path, windspeed):
    # A second's readings, 3 s of silence, then the heading and log only every other second
    # and the wind freshening: the gap restarts damping only with a gap under 3 s, the jump
    # forgets the heading held from before it only with a jump under 3 s.
    lines = []
    for t in list(range(10)) + list(range(13, 20)):
        lines.append(sentence(f"GPRMC,1200{t:02d}.00,A,5000.0,N,00100.0,W,6.0,90.0,010626,,,A"))
        if t < 10 or t % 2 == 0:
            lines += [sentence("HEHDT,90.0,T"), sentence("VWVHW,90.0,T,,M,6.00,N,,K")]
        lines.append(sentence(f"WIMWV,45.0,R,{12 + 4 * (t >= 13):.1f},N,A"))
    log = tmp_path / "gap.nmea"
    log.write_text("".join(lines))
    seen = set()
    for options in ({}, {"damping_gap": 2}, {"clock_jump": 2}, {"max_age": 2},
                    {"max_age": 2, "damping_gap": 5, "clock_jump": 5}):
        flags = [f"--{k.replace('_', '-')}={v}" for k, v in options.items()]
        out = subprocess.run([windspeed, "--nmea", str(log), "--damping", "10", "--talker", "WS",
                              *flags], capture_output=True, text=True, check=True).stdout
        said = [",".join(line.split(",")[1:4:2]) for line in out.splitlines()
                if line.startswith("$WSMWV,")]
        frame = qw.read_nmea(log, damping=10, **options)
        got = [f"{a:.1f},{s:.1f}" for a, s in zip(frame.true_angle, frame.true_speed)
               if not np.isnan(s)]
        assert got == said, options
        seen.add(tuple(said))
    assert len(seen) == 4  # the gap, the jump and the max age each change the answers


# Readings at 1 Hz across each of Paris's changes of 2026: the wall clock skips an hour in
# March and goes back one in October; the readings are a second apart all the way.
CHANGES = [datetime(2026, 3, 29, 0, 59, 40, tzinfo=timezone.utc),
           datetime(2026, 10, 25, 0, 59, 40, tzinfo=timezone.utc)]


@pytest.mark.parametrize("start", CHANGES, ids=["spring", "autumn"])
@pytest.mark.parametrize("kind", ["Series", "DatetimeIndex", "to_numpy", "datetimes",
                                  "mixed offsets"])
def test_damp_runs_on_across_a_change_of_daylight_saving_time(start, kind):
    n, tau, rate = 40, 4.0, 0.5
    utc = pd.date_range(start, periods=n, freq="1s")
    local = utc.tz_convert("Europe/Paris")
    assert len(set(local.strftime("%z"))) == 2  # the change is inside
    time = {"Series": lambda: pd.Series(local),
            "DatetimeIndex": lambda: local,
            "to_numpy": lambda: pd.Series(local).to_numpy(),  # Timestamps, as objects
            "datetimes": lambda: [t.to_pydatetime() for t in local],
            "mixed offsets": lambda: pd.to_datetime(list(local.strftime("%Y-%m-%dT%H:%M:%S%z"))),
            }[kind]()
    # A wind freshening steadily from 8: the damped speed of the joined-up readings is
    # x(t) - rate tau (1 - exp(-t / tau)) with t the seconds since the first, in UTC.
    seconds = np.arange(n, dtype=np.float64)
    speed = 8.0 + rate * seconds
    w = qw.damp(time, qw.Wind(np.zeros(n), np.full(n, 200.0), speed), tau)
    want = speed - rate * tau * (1.0 - np.exp(-seconds / tau))
    np.testing.assert_allclose(np.asarray(w.speed, dtype=np.float64), want, rtol=0, atol=1e-9)
    # Times without a zone are UTC: the local wall clock's jump restarts the damper.
    wall = qw.damp(local.tz_localize(None), qw.Wind(np.zeros(n), np.full(n, 200.0), speed), tau)
    assert not np.allclose(np.asarray(wall.speed), want, atol=1e-3)
