"""What the package says when it refuses an argument: its function's name, the keyword as
the caller wrote it, what was wrong, and nothing else: no "None:" where no file was named,
no binding's own error, no line of a text the caller never wrote."""
import io
import math
import subprocess

import numpy as np
import pytest

import quelvarwind as qw
from nmea_lines import sentence

CSV = "HDG,BSP,AWA,AWS,T\n90,6,45,12,2026-06-01T10:00:00Z\n"
COLUMNS = dict(heading="HDG", speed="BSP", wind_angle="AWA", wind_speed="AWS", time="T")


def csv(**options):
    return qw.read_csv(io.StringIO(CSV), **COLUMNS, **options)


def nmea(**options):
    return qw.read_nmea(io.BytesIO(b""), **options)


@pytest.mark.parametrize("call,kind,message", [
    # A time format or zone the reader refuses, with no calibration given.
    (lambda: csv(time_format="%Q"), ValueError,
     "quelvarwind.read_csv: time_format: \"%Q\" is not a field read here"),
    (lambda: csv(time_format="%d/%m/%y %Q"), ValueError,
     "quelvarwind.read_csv: time_format: \"%Q\" is not a field read here"),
    # A calibration as a dict: its section and key, never a line number.
    (lambda: csv(calibration={"wind": {"angle_offset": 50}}), ValueError,
     "quelvarwind.read_csv: calibration: wind.angle_offset: a number from -45 to 45"),
    (lambda: nmea(calibration={"wind": {"angle_offset": 1}, "leeway": {"k": -1}}), ValueError,
     "quelvarwind.read_nmea: calibration: leeway.k: a number from 0 to 100"),
    (lambda: qw.true_wind(0, 5, 40, 10, calibration={"heading": {"deviation": [[0, 1], [90]]}}),
     ValueError, "quelvarwind.true_wind: calibration: heading.deviation: pairs of [compass "
                 "heading, deviation]"),
    (lambda: nmea(calibration={"wind": {"angle offset": 1}}), ValueError,
     "quelvarwind.read_nmea: calibration: wind.angle offset: not a key of a calibration file"),
    (lambda: nmea(calibration=5), TypeError,
     "quelvarwind.read_nmea: calibration must be a calibration file's path or a dict of its "
     "sections, not int"),
    # Text keywords given something else: the package's TypeError, not the binding's.
    (lambda: nmea(anemometer=5), TypeError,
     "quelvarwind.read_nmea: anemometer must be text, not int"),
    (lambda: csv(time_format=5), TypeError,
     "quelvarwind.read_csv: time_format must be text, not int"),
    (lambda: csv(time_zone=b"UTC"), TypeError,
     "quelvarwind.read_csv: time_zone must be text, not bytes"),
    (lambda: csv(unit=5), TypeError, "quelvarwind.read_csv: unit must be text, not int"),
    (lambda: nmea(unit=None), TypeError, "quelvarwind.read_nmea: unit must be text, not NoneType"),
    (lambda: csv(wind_unit="parsec"), ValueError,
     "quelvarwind.read_csv: unknown wind_unit 'parsec' (kn, m/s, km/h, mph)"),
    # The variation as the command takes it, and what it refuses.
    (lambda: nmea(variation="1.5EW"), ValueError,
     "quelvarwind.read_nmea: variation must be degrees east (negative west, or with E or W), "
     "not '1.5EW'"),
    (lambda: nmea(variation="-1E"), ValueError,
     "quelvarwind.read_nmea: variation must be degrees east (negative west, or with E or W), "
     "not '-1E'"),
    # A number is no log (open() would read the process's file descriptor of that number).
    (lambda: qw.read_csv(0, **COLUMNS), TypeError,
     "quelvarwind.read_csv: a log is a path or a file object, not int"),
    (lambda: qw.read_nmea(["a.log", 3]), TypeError,
     "quelvarwind.read_nmea: a log is a path or a file object, not int"),
    (lambda: nmea(damping_gap=-1), ValueError,
     "quelvarwind.read_nmea: damping_gap must be a number from 0 to 86400, not -1"),
    (lambda: nmea(clock_jump=math.nan), ValueError,
     "quelvarwind.read_nmea: clock_jump must be a number from 0 to 86400, not nan"),
])
def test_each_refusal_says_what_and_where_once(call, kind, message):
    with pytest.raises(kind) as refused:
        call()
    assert str(refused.value) == message
    assert type(refused.value) is kind


def test_a_calibration_files_own_line_is_named(tmp_path):
    bad = tmp_path / "boat.toml"
    bad.write_text("# the boat\n[wind]\nangle_offset = 99\n")
    for given in (bad, str(bad)):
        with pytest.raises(ValueError) as refused:
            qw.true_wind(0, 5, 40, 10, calibration=given)
        assert str(refused.value) == (f"quelvarwind.true_wind: {bad}:3: wind.angle_offset: "
                                      "a number from -45 to 45")


def test_a_variation_is_read_as_the_command_reads_it(windspeed, tmp_path):
    # A magnetic heading of 93 and the wind from dead astern at twice the boat's speed: a
    # true wind from 93 + 180 - 3 = 270 with 3 degrees west.
    log = tmp_path / "magnetic.nmea"
    log.write_text("".join(sentence(b) for b in ["HCHDM,93.0,M", "VWVHW,,T,93.0,M,5.0,N,,K",
                                                  "WIMWV,180.0,R,10.0,N,A"] * 2))
    for given, want in (("3W", 270.0), ("3.0W", 270.0), ("-3", 270.0), ("1.5E", 274.5),
                        ("+1.5", 274.5), ("0.5e1W", 268.0)):
        out = subprocess.run([windspeed, "--nmea", str(log), "--talker", "WS", "--variation",
                              given], capture_output=True, text=True)
        frame = qw.read_nmea(log, variation=given)
        if out.returncode == 0:
            said = [line.split(",")[1] for line in out.stdout.splitlines()
                    if line.startswith("$WSMWD,")]
            assert said == [f"{want:.1f}"] * 2, given
            assert frame.true_dir.tolist() == pytest.approx([want] * 2, abs=1e-9), given
        else:  # a form the command refuses, refused alike
            assert False, (given, out.stderr)
    for refused in ("3X", "W", "", "-3W", "3 W", "200"):
        out = subprocess.run([windspeed, "--nmea", str(log), "--variation", refused],
                             capture_output=True, text=True)
        assert out.returncode != 0 and "--variation" in out.stderr, refused
        with pytest.raises(ValueError, match="variation must be"):
            qw.read_nmea(log, variation=refused)
