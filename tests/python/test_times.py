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
