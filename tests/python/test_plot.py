"""Pictures of a log: the plotted data are the computed data, every panel is there with its
labelled axes or says why it is empty, the three formats are written, and the command's
errors are one message, exit status 2 and no file left behind."""
import math
import os
import pathlib
import re
import subprocess
import sys

import numpy as np
import pytest

import quelvarwind as qw

pytest.importorskip("matplotlib")
pd = pytest.importorskip("pandas")

FIXTURES = pathlib.Path(__file__).resolve().parents[1] / "windspeed" / "fixtures"


def axes_of(figure):
    """The panels by what they show: direction, speed, angle (Cartesian; the heading's axis
    beside the direction's left out); rose, polar."""
    cartesian = [a for a in figure.axes if a.name == "rectilinear"][:3]
    polar = [a for a in figure.axes if a.name == "polar"]
    return cartesian, polar


def heading_axis(figure):
    twins = [a for a in figure.axes if a.name == "rectilinear"][3:]
    return twins[0] if twins else None


def texts(ax):
    return [t.get_text() for t in ax.texts]


def test_the_plotted_data_are_the_computed_data():
    frame = qw.read_nmea(FIXTURES / "passage.nmea")
    figure = qw.plot(frame, damping=10)
    (direction, speed, angle), (rose, polar) = axes_of(figure)
    lines = {l.get_label(): l for l in speed.lines}
    np.testing.assert_array_equal(lines["over the water, raw"].get_ydata(), frame.true_speed)
    damped = qw.damp(frame.index, qw.Wind(frame.true_angle, frame.true_dir, frame.true_speed),
                     10, 50)
    np.testing.assert_array_equal(lines["over the water, damped 10 s"].get_ydata(), damped.speed)
    # Directions unwrapped around their mean: the same directions, 0-360 apart.
    ground = {l.get_label(): l for l in direction.lines}["true wind over the ground, raw"]
    np.testing.assert_allclose(np.asarray(ground.get_ydata()) % 360, frame.ground_dir % 360,
                               atol=1e-9)
    # Angles off the bow 0-180, each reading on its side's line.
    sides = {l.get_label(): np.asarray(l.get_ydata()) for l in angle.lines}
    starboard, port = sides["true, starboard"], sides["true, port"]
    np.testing.assert_allclose(np.fmax(starboard, port), np.abs(frame.true_angle), atol=1e-12)
    assert np.isnan(port[frame.true_angle.to_numpy() >= 0]).all()
    # The rose's bars add up to every reading; the polar's points are |TWA| and the log.
    heights = sum(p.get_height() for p in rose.patches)
    assert heights == pytest.approx(100.0)
    points = polar.lines[0]
    np.testing.assert_allclose(points.get_xdata(), np.radians(np.abs(frame.true_angle)))
    np.testing.assert_array_equal(points.get_ydata(), frame.stw)
    assert "passage.nmea" not in figure._suptitle.get_text()  # no name given
    assert "2026-06-01 12:00:00 to 2026-06-01 12:29:59 UTC" in figure._suptitle.get_text()


def test_each_panel_has_labelled_axes_and_an_empty_one_says_so():
    figure = qw.plot(qw.read_nmea(FIXTURES / "passage.nmea"), name="passage.nmea")
    (direction, speed, angle), (rose, polar) = axes_of(figure)
    assert "degrees" in direction.get_ylabel() and "kn" in speed.get_ylabel()
    assert "degrees" in angle.get_ylabel() and direction.get_xlabel() == "time (UTC)"
    assert "kn" in rose.get_title() and "kn" in polar.get_title()
    assert all(ax.get_legend() is not None for ax in (direction, speed, angle, rose, polar))
    # Speeds in the frame's unit: labels and the rose's bands follow it.
    (_, speed_ms, _), (rose_ms, _) = axes_of(qw.plot(qw.read_nmea(FIXTURES / "passage.nmea"), unit="m/s"))
    assert speed_ms.get_ylabel() == "true wind speed (m/s)" and "(m/s)" in rose_ms.get_title()
    assert rose_ms.get_legend().get_title().get_text() == "m/s"
    # Band edges in knots whole, in m/s to a tenth (4 kn is 2.1 m/s, not 2.06).
    knots = {t.get_text() for t in rose.get_legend().get_texts()}
    assert knots and knots <= {"0-4", "4-7", "7-11", "11-17", "17-22", "22-28", "28+"}
    tenth = r"\d+(\.\d)?"
    assert all(re.fullmatch(f"{tenth}(-{tenth}|\\+)", t.get_text()) for t in rose_ms.get_legend().get_texts())
    # A research ship's log: no speed through the water, so no true wind over the water.
    research = qw.plot(qw.read_nmea(FIXTURES / "research.nmea"))
    (_, _, _), (_, polar) = axes_of(research)
    assert texts(polar) == ["no speed through the water in this log"]
    # A log without a heading: speeds, but no directions.
    frame = qw.read_nmea(FIXTURES / "sailing.nmea")
    frame["true_dir"] = math.nan
    frame["ground_dir"] = math.nan
    (direction, _, _), (rose, _) = axes_of(qw.plot(frame))
    assert texts(direction) == ["no true wind directions in this log (no heading)"]
    assert texts(rose) == ["no true wind directions in this log (no heading)"]


def run(*args, cwd=None):
    return subprocess.run([sys.executable, "-m", "quelvarwind", "plot", *map(str, args)],
                          capture_output=True, text=True, cwd=cwd, env=os.environ.copy())


@pytest.mark.parametrize("extension,magic", [(".png", b"\x89PNG"), (".svg", b"<?xml"),
                                             (".pdf", b"%PDF")])
def test_the_command_writes_each_format(tmp_path, extension, magic):
    out = tmp_path / ("picture" + extension)
    done = run(FIXTURES / "passage.nmea", "-o", out, "--damping", "5", "--title", "A passage")
    assert done.returncode == 0, done.stderr
    assert out.read_bytes().startswith(magic)


def test_the_command_draws_a_csv_log_by_its_columns(tmp_path):
    out = tmp_path / "ship.png"
    done = run(FIXTURES / "underway.csv", "-o", out, "--time", "time", "--heading", "heading",
               "--course", "cog", "--sog", "sog_kn", "--wind-angle", "wind_rel",
               "--wind-speed", "wind_ms", "--wind-unit", "m/s")
    assert done.returncode == 0, done.stderr
    assert out.stat().st_size > 10000


@pytest.mark.parametrize("log,output,message", [
    ("no-such.nmea", "x.png", "cannot read"),
    ("messy.nmea", "x.gif", "must end in .png, .svg or .pdf"),
    ("research.csv", "x.png", "not an NMEA 0183 log"),
])
def test_errors_are_one_message_and_leave_no_file(tmp_path, log, output, message):
    done = run(FIXTURES / log, "-o", tmp_path / output)
    assert done.returncode == 2
    assert message in done.stderr and "Traceback" not in done.stderr
    assert done.stderr.count("\n") == 1
    assert list(tmp_path.iterdir()) == []


def test_a_log_without_wind_readings_is_refused(tmp_path):
    log = tmp_path / "gps.nmea"
    log.write_text("$GPGGA,120000,5000.0,N,00100.0,W,1,08,0.9,5.0,M,,M,,*54\r\n")
    done = run(log, "-o", tmp_path / "x.png")
    assert done.returncode == 2 and "no wind readings to draw" in done.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["gps.nmea"]


def _nmea(body):
    checksum = 0
    for c in body.encode():
        checksum ^= c
    return f"${body}*{checksum:02X}\r\n"


def race_log(path):
    """25 minutes of beating in 12 kn from 270 with a tack every 2 minutes (the heading
    turning between 225 and 315 over 10 s), slow for 15 s after each, and a 5-minute gap
    in the middle; the apparent wind worked out from the true by the library."""
    lines = []
    for i in range(1500):
        if 600 <= i < 900:
            continue
        leg, into = (i // 120) % 2, i % 120
        new, old = (225.0, 315.0) if leg == 0 else (315.0, 225.0)
        heading = new if i < 120 else old + (new - old) * min(into, 10) / 10
        twd = 270.0 + 3 * math.sin(i / 200)
        stw = 6.5 if into > 15 else 4.0
        a = qw.apparent_wind(heading, stw, twd, 12.0)
        t = 36000 + i
        lines.append(_nmea(f"GPRMC,{t // 3600:02d}{t // 60 % 60:02d}{t % 60:02d}.00,A,5000.00,N,"
                           f"00100.00,W,{stw:.1f},{heading % 360:.1f},010626,,,A"))
        lines.append(_nmea(f"HEHDT,{heading % 360:.1f},T"))
        lines.append(_nmea(f"VWVHW,{heading % 360:.1f},T,,M,{stw:.2f},N,,K"))
        lines.append(_nmea(f"WIMWV,{a.angle % 360:.1f},R,{a.speed:.2f},N,A"))
    path.write_text("".join(lines))
    return path


def test_a_race_shows_its_tacks_its_shifts_and_its_gaps(tmp_path):
    frame = qw.read_nmea(race_log(tmp_path / "race.nmea"))
    figure = qw.plot(frame, damping=10)
    (direction, speed, angle), (rose, polar) = axes_of(figure)
    # The direction axis spans the data (267-273), not 0-360, and says directions.
    low, high = direction.get_ylim()
    assert 20 <= high - low <= 40 and low < 267 and high > 273
    labels = [t.get_text() for t in direction.get_yticklabels()]
    assert all(0 <= float(label) < 360 for label in labels if label)
    # The heading drawn beside it, on its own axis.
    assert [l.get_label() for l in heading_axis(figure).lines][:2] == ["heading", "course over ground"]
    # One break in each line at the 5-minute gap, and none elsewhere.
    raw = {l.get_label(): l for l in speed.lines}["over the water, raw"]
    y = np.asarray(raw.get_ydata())
    assert np.isnan(y).sum() == 1 and len(y) == len(frame) + 1
    # The tacks the log holds (each at the turn, in the 10 s it takes and the damping's
    # lag), and none across the gap.
    start = frame.index[0].timestamp()
    marks = sorted(pd.Timestamp(l.get_xdata()[0]).tz_localize("UTC").timestamp() - start
                   for l in direction.lines if l.get_linestyle() == "--")
    tacks = [120, 240, 360, 480, 960, 1080, 1200, 1320, 1440]
    assert len(marks) == len(tacks)
    assert all(0 <= m - t <= 25 for m, t in zip(marks, tacks)), marks
    assert "tacks" in [t.get_text() for t in direction.get_legend().get_texts()]
    # Angles off the bow from 0 to 180, both tacks there.
    assert angle.get_ylim() == (0.0, 180.0)
    sides = {l.get_label(): np.asarray(l.get_ydata()) for l in angle.lines}
    assert np.nanmax(sides["true, port"]) < 60 and np.nanmax(sides["true, starboard"]) < 60
    assert (~np.isnan(sides["true, port"])).sum() > 400 and (~np.isnan(sides["true, starboard"])).sum() > 400
    # The best speed in the wind's band: 6.5 kn when steady, wherever the angle has readings.
    best = {l.get_label(): l for l in polar.lines}["best, 10-14 kn"]
    assert max(best.get_ydata()) == pytest.approx(6.5)


def test_what_a_log_lacks_is_the_panels_reason(tmp_path):
    # A research ship's log, over the ground only: the rose from that wind.
    (_, _, _), (rose, _) = axes_of(qw.plot(qw.read_nmea(FIXTURES / "research.nmea")))
    assert "over the ground" in rose.get_title() and sum(p.get_height() for p in rose.patches) > 99
    # A magnetic heading without a variation: that is the reason.
    log = tmp_path / "magnetic.nmea"
    log.write_text("".join(_nmea(b) for b in ["HCHDM,93.0,M", "VWVHW,,T,,M,5.0,N,,K",
                                               "WIMWV,150.0,R,5.0,N,A"] * 3))
    (direction, _, _), (rose, _) = axes_of(qw.plot(qw.read_nmea(log)))
    assert texts(direction) == ["no true wind directions: no variation for the magnetic heading"]
    assert texts(rose) == texts(direction)
    # And with the variation given, the directions are there.
    (direction, _, _), _ = axes_of(qw.plot(qw.read_nmea(log, variation=-3)))
    assert texts(direction) == [] and direction.get_legend() is not None


def test_times_of_day_make_a_title_without_a_year(tmp_path):
    log = tmp_path / "day.csv"
    log.write_text("t,h,s,a,w\n" + "".join(f"10:00:{i:02d},0,5,40,12\n" for i in range(30)))
    frame = qw.read_csv(log, time="t", heading="h", speed="s", wind_angle="a", wind_speed="w")
    title = qw.plot(frame)._suptitle.get_text()
    assert "10:00:00 to 10:00:29 UTC" in title and "1970" not in title


def test_a_log_kept_in_local_time_is_drawn_in_utc(tmp_path):
    from quelvarwind.__main__ import parser, read
    log = tmp_path / "local.csv"
    log.write_text("t,h,s,a,w\n" + "".join(f"2026-06-01 14:00:{i:02d},0,5,40,12\n" for i in range(30)))
    out = tmp_path / "x.png"
    args = [log, "-o", out, "--time", "t", "--heading", "h", "--speed", "s", "--wind-angle", "a",
            "--wind-speed", "w"]
    assert run(*args, "--time-zone", "Europe/Paris").returncode == 0

    def first(*more):
        return str(read(parser().parse_args(["plot", *map(str, args), *more])).index[0])

    assert first("--time-zone", "Europe/Paris") == "2026-06-01 12:00:00+00:00"
    assert first("--time-zone=-03:30") == "2026-06-01 17:30:00+00:00"
    bad = run(*args, "--time-zone", "Mars/Olympus")
    assert bad.returncode == 2 and "--time-zone: no zone 'Mars/Olympus'" in bad.stderr
    # As the command: the zone of a CSV log's columns; an NMEA 0183 log's times are UTC.
    nmea = run(FIXTURES / "passage.nmea", "-o", out, "--time-zone", "Europe/Paris")
    assert nmea.returncode == 2 and "--time-zone is for a CSV log's time column" in nmea.stderr
    # And the variation for an NMEA log's magnetic heading, as the command's --variation.
    csv = run(*args, "--variation", "3W")
    assert csv.returncode == 2 and "--variation is for an NMEA 0183 log's" in csv.stderr
    for given, said in (("3W", None), ("1E", None), ("1Q", "--variation: degrees east")):
        done = run(FIXTURES / "passage.nmea", "-o", out, "--variation", given)
        assert done.returncode == (2 if said else 0), done.stderr
        assert said is None or said in done.stderr


def test_a_day_month_year_export_is_read_with_the_commands_time_format(tmp_path, windspeed):
    from quelvarwind.__main__ import parser, read
    # Across the change to summer time in Paris (02:00 local becomes 03:00).
    log = tmp_path / "export.csv"
    log.write_text("Date;Time;HDG;BSP;AWA;AWS\n" + "".join(
        f"29/03/26;{h:02d}:{m:02d}:00;90;6;45;12\n" for h, m in ((1, 58), (1, 59), (3, 0), (3, 1))))
    columns = ["--time", "Date,Time", "--heading", "HDG", "--speed", "BSP", "--wind-angle",
               "AWA", "--wind-speed", "AWS"]
    form = ["--time-format", "%d/%m/%y %H:%M:%S", "--time-zone", "Europe/Paris"]
    out = tmp_path / "x.png"
    # Without the form, the picture says why there is nothing to draw: the reader's words.
    bare = run(log, "-o", out, *columns)
    assert bare.returncode == 2 and "hold no time" in bare.stderr and not out.exists()
    done = run(log, "-o", out, *columns, *form)
    assert done.returncode == 0, done.stderr
    frame = read(parser().parse_args(["plot", str(log), "-o", str(out), *columns, *form]))
    assert [str(t) for t in frame.index] == [f"2026-03-29 {t}+00:00" for t in
                                            ("00:58:00", "00:59:00", "01:00:00", "01:01:00")]
    # The command reads them alike.
    said = subprocess.run([windspeed, "--csv", str(log), *columns, *form, "--average", "60"],
                          capture_output=True, text=True, check=True).stdout
    assert [line.split(";")[0] for line in said.splitlines()[1:]] == [
        f"2026-03-29T{t}Z" for t in ("00:58:00", "00:59:00", "01:00:00", "01:01:00")]
    wrong = run(log, "-o", out, *columns, "--time-format", "%d/%m/%y %Q")
    assert wrong.returncode == 2 and '--time-format: "%Q" is not a field read here' in wrong.stderr


def test_a_calibration_that_is_not_a_file_is_blamed_not_the_log(tmp_path):
    done = run(FIXTURES / "passage.nmea", "-o", tmp_path / "x.png", "--calibration", tmp_path)
    assert done.returncode == 2
    assert done.stderr == f"python3 -m quelvarwind plot: {tmp_path}: not a regular file\n"
    assert list(tmp_path.iterdir()) == []
