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
    """The panels by what they show: direction, speed, angle (Cartesian); rose, polar."""
    cartesian = [a for a in figure.axes if a.name == "rectilinear"]
    polar = [a for a in figure.axes if a.name == "polar"]
    return cartesian, polar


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
    ground = {l.get_label(): l for l in direction.lines}["true wind over the ground, raw"]
    np.testing.assert_array_equal(ground.get_ydata(), frame.ground_dir)
    true_angle = {l.get_label(): l for l in angle.lines}["true"]
    np.testing.assert_array_equal(true_angle.get_ydata(), frame.true_angle)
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
    assert texts(rose) == ["no true wind directions in this log"]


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
